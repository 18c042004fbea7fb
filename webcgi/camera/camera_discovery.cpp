// Finding cameras, changing their network addresses and testing accounts.
// Nothing here touches the store; camera passwords go to the core service
// only and are never written to a reply or a log.
#include "camera_common.h"
#include "camera_records.h"

#include "kxstd.h"

#include <algorithm>
#include <cstdio>

namespace {
// N is the size of the fixed char field, taken from its array type, so json_field_text gets the
// field rather than a pointer.
template <size_t N> void add_field(json_object *o, const char *key, const char (&field)[N]) {
    json_object_object_add(o, key, json_field_text(field));
}

// Maps one found camera to one JSON object. Names, addresses and versions are passed through as
// text, and ports, protocol, model id and active status as ints.
json_object *search_result_json(const ipc_search_result &r) {
    json_object *o = json_object_new_object();
    add_field(o, "ipAddr", r.ipAddr);
    json_add_int(o, "managePort", r.managePort);
    json_add_int(o, "protocol", r.protocol);
    add_field(o, "macAddr", r.macAddr);
    add_field(o, "vendor", r.vendor);
    add_field(o, "sn", r.sn);
    add_field(o, "fwVersion", r.fwVersion);
    add_field(o, "model", r.model);
    json_add_int(o, "modelId", r.modelId);
    add_field(o, "netmask", r.netmask);
    add_field(o, "dns", r.dns);
    add_field(o, "gateway", r.gateway);
    add_field(o, "netif", r.netif);
    json_add_int(o, "active_status", r.active_status);
    // Any byte of 0x80 or above in the name blanks the whole name in the reply. Names in pure
    // ASCII are passed through unchanged.
    size_t name_len = field_text(r.name).size();
    if (has_non_ascii_char(r.name, int(name_len)))
        json_add_text(o, "name", "");
    else
        add_field(o, "name", r.name);
    add_field(o, "snReal", r.snReal);
    return o;
}

// Fills the address change from the same keys the single and the batch route use. The password is
// read with an IPC_PASSWORD_MAX limit and "netif" with a limit of 5, while the other texts use
// body_text's default.
void fill_addr_change(ipc_addr_change &c, json_object *o) {
    body_text(c.macAddr, o, "macAddr");
    body_text(c.oldIpcAddr, o, "oldIpcAddr");
    body_text(c.newIpcAddr, o, "newIpcAddr");
    body_text(c.netmask, o, "netmask");
    body_text(c.gateway, o, "gateway");
    body_text(c.primaryDNS, o, "primaryDNS");
    c.port = json_int_or(o, "port", 0);
    body_text(c.username, o, "username");
    body_text(c.password, o, "password", IPC_PASSWORD_MAX);
    c.protocol = json_int_or(o, "protocol", 0);
    body_text(c.netif, o, "netif", 5);
}

// The connection tests share their keys; the check request carries them at
// other offsets and never a port below 80.
template <class Rec> Rec connect_request(json_object *o) {
    // Value-initialised, so any member of Rec that this function does not set is sent as zero.
    Rec r{};
    body_text(r.ipAddr, o, "ipAddr");
    r.managePort = json_int_or(o, "managePort", 0);
    body_text(r.userName, o, "userName");
    body_text(r.password, o, "password", IPC_PASSWORD_MAX);
    r.camProtocol = json_int_or(o, "camProtocol", 0);
    return r;
}

// Checks only that the key exists, so an empty string passes, and so does a value of another type.
bool text_present(json_object *o, const char *key) { return json_has(o, key); }
} // namespace

// A null text gives 0. Otherwise it scans exactly n bytes, reading bytes as unsigned so that
// 0x80..0xFF count as non-ASCII.
int has_non_ascii_char(const char *text, int n) {
    for (int i = 0; text && i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return 1;
    return 0;
}

// Returns -1 at the first failed rule: "ipAddr" must be non-empty text, "managePort" in
// 0..INT32_MAX, and "camProtocol" in 0..7.
int check_ipc_connect_info(json_object *o) {
    if (!camera_text_not_empty(o, "ipAddr") || !json_int_in(o, "managePort", 0, INT32_MAX) || !json_int_in(o, "camProtocol", 0, 7))
        return -1;
    return 0;
}

// All six address keys must be present, "port" in 0..65535, "username" and "password" present, and
// "protocol" in 0..7. It returns -1 at the first failure, and 0 otherwise.
int check_modify_ipc_ip_info(json_object *o) {
    for (const char *key : {"macAddr", "oldIpcAddr", "newIpcAddr", "netmask", "gateway", "primaryDNS"})
        if (!text_present(o, key))
            return -1;
    if (!json_int_in(o, "port", 0, 65535) || !text_present(o, "username") || !text_present(o, "password") ||
        !json_int_in(o, "protocol", 0, 7))
        return -1;
    return 0;
}

int on_search_ipc(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    // An absent "protocol" searches with 0. A value outside 0..7 returns -1 with no reply and no
    // search.
    int32_t protocol = json_int_or(o.get(), "protocol", 0);
    if (protocol < 0 || protocol > 7)
        return -1;
    return camera_ask(REQUEST_SEARCH_IPC, &protocol, sizeof protocol, CGI_REPLY_JSON);
}

// A reply without a whole record is a search that found nothing.
int on_search_ipc_cb(int count, const void *data) {
    if (!data)
        count = 0;
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "resultString", count >= 1 ? "OK" : "NO");
    json_object *list = json_object_new_array();
    // Each found camera is record i of the reply, turned into its own JSON object.
    for (int i = 0; i < count; ++i)
        json_object_array_add(list, search_result_json(reply_record<ipc_search_result>(data, i)));
    json_object_object_add(reply.get(), "IPC", list);
    return camera_reply_json(reply.get());
}

int on_modify_ipc_ip(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_modify_ipc_ip_info(o.get()) != 0)
        return -1;
    ipc_addr_change c{};
    fill_addr_change(c, o.get());
    return camera_ask(REQUEST_MODIFY_IPC_IP, &c, sizeof c, CGI_REPLY_JSON);
}

int on_modify_ipc_ip_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    // Results 0..4 index this table, for example 2 gives "INVALID_USER", and any other value gives
    // "ERROR".
    static const char *const texts[] = {"OK", "NETWORK_ERR", "INVALID_USER", "UNKNOWN_ERR", "PROTO_NOT_SUPPORT"};
    int32_t result = reply_record<int32_t>(data);
    const char *text = result >= 0 && result < 5 ? texts[result] : "ERROR";
    char reply[64];
    // The longest text, "PROTO_NOT_SUPPORT", with its wrapper fits well within 64 bytes.
    snprintf(reply, sizeof reply, "{\"resultString\":\"%s\"}", text);
    cgi_writeback_webserver(CGI_REPLY_JSON, reply);
    // This callback writes its reply itself and then sets g_callback_done with release order. A
    // reader that loads it with acquire order then sees the reply already written.
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// The batch result holds 64 entries, so no more than 64 changes are sent.
int on_modify_ipc_ip_batch(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *list = json_member(o.get(), "oIPCAddr");
    int cnt = json_key_or(o.get(), "cnt", 0);
    // For example, cnt 100 with 10 list elements sends 10 changes. The count is never more than
    // IPC_ADDR_CHANGE_RESULTS.
    size_t n = std::min({size_t(std::max(cnt, 0)), json_array_len(list), size_t(IPC_ADDR_CHANGE_RESULTS)});
    // A channel of another type names no camera: the body is refused before
    // any change is sent.
    for (size_t i = 0; i < n; ++i)
        if (json_key_or(json_array_at(list, i), "channelId", 0) == kNoKey)
            return -1;
    for (size_t i = 0; i < n; ++i) {
        json_object *e = json_array_at(list, i);
        // Each change goes in its own notify, with the element's "channelId" and "modifynum"
        // beside the address fields. The route answers "OK" without waiting for results, which
        // on_get_modify_ipc_ip_result asks for later.
        ipc_addr_change_batch b{};
        fill_addr_change(b.change, e);
        b.channelId = json_key_or(e, "channelId", 0);
        b.modifynum = json_int_or(e, "modifynum", 0);
        camera_notify(REQUEST_MODIFY_IPC_IP_BATCH, &b, sizeof b);
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_modify_ipc_ip_result(const char *) {
    // The request carries no payload, and the body is ignored.
    return camera_ask(REQUEST_GET_MODIFY_IPC_IP_RESULT, nullptr, 0, CGI_REPLY_JSON);
}

int on_get_modify_ipc_ip_result_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto r = reply_record<ipc_addr_change_results>(data);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    // Clamps the camera's count to the entry array, so a count of 100 reads only
    // IPC_ADDR_CHANGE_RESULTS entries.
    for (int i = 0; i < std::min(r.count, IPC_ADDR_CHANGE_RESULTS); ++i) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "mac", json_field_text(r.entry[i].mac));
        json_add_int(e, "result", r.entry[i].result);
        json_object_array_add(list, e);
    }
    json_object_object_add(reply.get(), "IPC", list);
    return camera_reply_json(reply.get());
}

int on_test_ipc_connect(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ipc_connect_info(o.get()) != 0)
        return -1;
    // Waits for a text reply, answered by on_test_ipc_connect_cb.
    auto r = connect_request<ipc_connect_test>(o.get());
    return camera_ask(REQUEST_TEST_IPC_CONNECT, &r, sizeof r, CGI_REPLY_TEXT);
}

int on_test_ipc_connect_ex(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ipc_connect_info(o.get()) != 0)
        return -1;
    auto r = connect_request<ipc_connect_check>(o.get());
    // For example, port 0 or 79 is sent as 80, while 8000 is sent unchanged.
    r.managePort = std::max(r.managePort, 80);
    return camera_ask(REQUEST_CHECK_IPC_CONNECT, &r, sizeof r, CGI_REPLY_TEXT);
}

// "UNKOWNERROR" is the text the pages test for.
int on_test_ipc_connect_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    // Results 0 and 4 both answer "OK", and result 3 falls to the default text with every other
    // value.
    switch (reply_record<int32_t>(data)) {
    case 0:
    case 4: return camera_reply_text("OK", 2);
    case 1: return camera_reply_text("NETWORKERROR");
    case 2: return camera_reply_text("USERERROR");
    case 5: return camera_reply_text("BANDWIDTHERROR");
    default: return camera_reply_text("UNKOWNERROR");
    }
}

// Writes the result of net_is_haveipv6 as decimal text, with no request to the camera.
int on_get_have_ipv6(const char *) {
    char text[16];
    snprintf(text, sizeof text, "%d", net_is_haveipv6());
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text);
}
