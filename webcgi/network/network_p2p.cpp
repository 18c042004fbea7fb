// P2P cloud access: switching it through the core service, its status, the
// unbinding from the cloud account and the registration test against the
// P2P server.
#include "network_module.h"
#include "network_store.h"

#include "cgi_reply.h"
#include "crypto.h"
#include "net_utils.h"
#include "nvr_path.h"
#include "p2p_client.h"
#include "web_utils.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

#define P2P_HOST_SIZE 256
#define P2P_REG_KIND 2
#define P2P_REG_VERSION 1
// The whole exchange with the P2P server, key exchange to last reply (scaled
// by NVR_TIME_SCALE); each receive of the client has its own shorter limit,
// which a server sending a byte now and then never reaches.
#define P2P_EXCHANGE_MS 30000

namespace {
const char *enable_p2p_text(int32_t word) {
    static const struct {
        int32_t word;
        const char *text;
    } texts[] = {{0, "ERR_OK"},         {2, "ERR_NOTFOUND"},    {3, "ERR_NETWORK"},
                 {5, "ERR_MAC_FORMAT"}, {6, "ERR_AUTH_FAILED"}, {7, "ERR_NO_UUID"}};
    for (const auto &t : texts)
        if (t.word == word)
            return t.text;
    return "ERR_UNKNOWN";
}

// The P2P server's first IPv4 address from the setting `p2p_server_host`.
bool server_address(char (&text)[INET_ADDRSTRLEN]) {
    char host[P2P_HOST_SIZE] = "";
    get_param_value(VODAVED_DB, "p2p_server_host", host, sizeof host, "");
    if (!*host)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return false;
    const auto *in = reinterpret_cast<const sockaddr_in *>(list->ai_addr);
    bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(list);
    return ok;
}

// Ends the exchange on a socket at its deadline: shutting the socket down
// wakes whatever call of the client waits on it (send or receive), and that
// call fails. The watch stops, and is joined, before the socket is
// closed, so it never touches a descriptor that was reused.
class ExchangeDeadline {
public:
    ExchangeDeadline(int sock, std::chrono::duration<double, std::milli> after)
        : watch_([this, sock, until = std::chrono::steady_clock::now() + after] {
              std::unique_lock lock(m_);
              if (!wake_.wait_until(lock, until, [this] { return stopped_; })) {
                  passed_ = true;
                  ::shutdown(sock, SHUT_RDWR);
              }
          }) {}
    ~ExchangeDeadline() { stop(); }
    ExchangeDeadline(const ExchangeDeadline &) = delete;
    ExchangeDeadline &operator=(const ExchangeDeadline &) = delete;

    // Stops the watch; true when the deadline had passed.
    bool stop() {
        {
            std::lock_guard lock(m_);
            stopped_ = true;
        }
        wake_.notify_one();
        if (watch_.joinable())
            watch_.join();
        return passed_;
    }

private:
    std::mutex m_;
    std::condition_variable wake_;
    bool stopped_ = false, passed_ = false;
    std::thread watch_; // last: starts once the rest is set
};

// The exchange with the server after the key file is made: the test's
// result, and for a registration the server's text (at most 127 characters).
int exchange_on(int sock, const p2p_reg_body &body, char (&text)[P2P_REG_TEXT_SIZE]) {
    if (p2p_cli_switch_keyfile(sock) != 0)
        return P2P_TEST_KEYS;
    p2p_reg_header header{};
    header.kind = P2P_REG_KIND;
    header.body_size = rsa_cal_ensize(sizeof body);
    header.version = P2P_REG_VERSION;
    unsigned char work[P2P_WORK_SIZE], out[P2P_WORK_SIZE];
    if (p2p_send(sock, &header, sizeof header, work, sizeof work) < 0 ||
        p2p_send(sock, &body, sizeof body, work, sizeof work) < 0)
        return P2P_TEST_NETWORK;
    int n = p2p_recv(sock, work, rsa_cal_ensize(sizeof header), out, sizeof out);
    if (n < int(sizeof header))
        return P2P_TEST_NETWORK;
    std::memcpy(&header, out, sizeof header);
    // A result other than 0 and 2 is no registration: it is answered as a
    // refusal, never as the success the result started from.
    if (header.result != P2P_TEST_REGISTERED)
        return P2P_TEST_REFUSED;
    n = p2p_recv(sock, work, sizeof work, out, sizeof out);
    if (n < 0)
        return P2P_TEST_NETWORK;
    std::memcpy(text, out, size_t(n) < sizeof text - 1 ? size_t(n) : sizeof text - 1);
    return P2P_TEST_REGISTERED;
}

// One registration on a connected socket (the connection has its own limit
// in the client). The deadline holds everything that waits on the server;
// making the key pair is this recorder's own work and stays outside it.
int register_on(int sock, const p2p_reg_body &body, char (&text)[P2P_REG_TEXT_SIZE]) {
    p2p_create_keyfile();
    ExchangeDeadline deadline(sock, std::chrono::duration<double, std::milli>(P2P_EXCHANGE_MS * nvr_time_scale()));
    int result = exchange_on(sock, body, text);
    // A registration whose last reply the deadline cut short is none; a step
    // that failed on the cut keeps its own result.
    if (deadline.stop() && result == P2P_TEST_REGISTERED)
        result = P2P_TEST_NETWORK;
    return result;
}
} // namespace

int on_get_p2p_info(const char *) {
    if (!network_request(REQUEST_GET_P2P_STATUS, nullptr, 0))
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_p2p_status_info_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    p2p_status s;
    std::memcpy(&s, data, sizeof s);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_object *b = o.get();
    json_add_int(b, "enable", s.enable);
    json_object_object_add(b, "company", json_field_text(s.company));
    json_object_object_add(b, "email", json_field_text(s.email));
    json_add_int(b, "p2pstatus", s.p2pstatus);
    json_object_object_add(b, "cloudAccount", json_field_text(s.cloudAccount));
    json_object_object_add(b, "registerCode", json_field_text(s.registerCode));
    json_object_object_add(b, "dealer", json_field_text(s.dealer));
    json_object_object_add(b, "model", json_field_text(s.model));
    json_object_object_add(b, "ipc", json_field_text(s.ipc));
    json_object_object_add(b, "cloudServer", json_field_text(s.cloudServer));
    json_add_int(b, "region", s.region);
    cgi_reply_json(b);
    g_callback_done = 1;
    return 0;
}

int on_set_p2p_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int enable = json_int_or(o.get(), "enableP2P", 0);
    int region = json_int_or(o.get(), "region", 0);
    bool answered;
    if (enable) {
        // Switching on stores nothing: the core service reports the outcome.
        p2p_info rec{};
        rec.enable = enable;
        rec.region = region;
        answered = network_request(REQUEST_ENABLE_P2P, &rec, sizeof rec);
    } else {
        p2p_info sent{};
        if (edit_p2p_info([&](p2p_info &rec) {
            rec.enable = 0;
            rec.region = region;
            sent = rec;
            return true;
        }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        answered = network_request(REQUEST_DISABLE_P2P, &sent, sizeof sent);
    }
    if (!answered)
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_enable_p2p_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, enable_p2p_text(reply_word(data)));
    g_callback_done = 1;
    return 0;
}

int on_disable_p2p_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, reply_word(data) == 0 ? "OK" : "ERR");
    g_callback_done = 1;
    return 0;
}

int on_test_p2p(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    p2p_reg_body reg{};
    json_take_text(o.get(), "sn", reg.sn);
    json_take_text(o.get(), "deviceName", reg.deviceName);
    p2p_info info{};
    read_p2p_info(VODAVED_DB, &info);
    char mac[32] = "";
    get_mac_addr(mac, nullptr);
    std::snprintf(reg.mac, sizeof reg.mac, "%s", mac);
    std::memcpy(reg.reg_text1, info.reg_text1, sizeof reg.reg_text1);
    std::memcpy(reg.reg_text2, info.reg_text2, sizeof reg.reg_text2);
    std::memcpy(reg.reg_text3, info.reg_text3, sizeof reg.reg_text3);
    std::memcpy(reg.reg_text4, info.reg_text4, sizeof reg.reg_text4);

    int result = P2P_TEST_NETWORK;
    int sock = -1;
    char address[INET_ADDRSTRLEN] = "";
    char reg_text[P2P_REG_TEXT_SIZE] = {};
    if (socket_create(2, 1, 0, &sock) == 0 && server_address(address) &&
        socket_connect(sock, address, P2P_SERVER_PORT) == 0)
        result = register_on(sock, reg, reg_text);
    if (sock >= 0)
        socket_destroy(sock);
    // The result is this route's reply; it is written before the text goes to
    // the core service, whose answer to that notice (8700) must not take the
    // place of the result.
    char text[16];
    std::snprintf(text, sizeof text, "%d", result);
    cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    if (result == P2P_TEST_REGISTERED)
        network_notify(REQUEST_ENABLE_P2P, reg_text, int(std::strlen(reg_text)));
    cgi_stop_ipc();
    return 0;
}

int on_cgi_p2p_unbind_device(const char *) {
    if (!network_request(REQUEST_P2P_UNBIND_DEVICE, nullptr, 0))
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_cgi_p2p_unbind_device_cb(int count, const void *data) { return network_reply_json_word(count, data, "res"); }
