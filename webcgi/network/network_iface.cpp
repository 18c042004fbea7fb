// The wired interfaces (two cards or one bonded interface), the default
// route, restart and mode of the network, eth0's MAC address, the IP
// conflict test and the multicast address.
#include "network_module.h"
#include "network_store.h"

#include "cgi_reply.h"
#include "net_utils.h"
#include "web_utils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#define RESTART_NETWORK_PAYLOAD 32
#define IP_CONFLICT_PAYLOAD 20
#define IP6_TYPE_NO_GATEWAY 2 // an IPv6 type whose gateway the request never sets

namespace {
// One interface of the network record: where its fields lie and the JSON
// keys the pages use for them.
struct Card {
    // Used only for the live IPv6 address and gateway queries.
    const char *ifname;
    // Pointers to members pick this interface's fields out of one network record, so the same read
    // and write code serves bond0, eth0 and eth1.
    network_ipv4 network::*v4;
    network_ipv6 network::*v6;
    int32_t network::*v6_type; // its IPv6 addressing type
    const char *enable, *type, *ipAddr, *netmask, *gateway, *dns1, *dns2, *mtu;
    const char *ip6type, *ip6Addr, *ip6netmask, *ip6gateway;
};

// bond0 uses the same JSON keys as eth0 but its own IPv6 type field. Both readers and writers pick
// either the bond card or the two cards, never both, so the keys never clash in one body.
const Card bond_card = {"bond0", &network::bond, &network::bond_v6,
                        &network::bond_ip6networkType, "enableNetwork1", "networkType", "ipAddr",
                        "netmask", "gateway", "DNS1", "DNS2", "mtu", "ip6networkType", "ip6Addr", "ip6netmask",
                        "ip6gateway"};
const Card card1 = {"eth0", &network::card1, &network::card1_v6,
                    &network::ip6networkType, "enableNetwork1", "networkType", "ipAddr", "netmask",
                    "gateway", "DNS1", "DNS2", "mtu", "ip6networkType", "ip6Addr", "ip6netmask", "ip6gateway"};
const Card card2 = {"eth1", &network::card2, &network::card2_v6,
                    &network::ip6networkType2, "enableNetwork2", "networkType2", "ipAddr2", "netmask2",
                    "gateway2", "DNS12", "DNS22", "mtu2", "ip6networkType2", "ip6Addr2", "ip6netmask2",
                    "ip6gateway2"};

network_ipv4 &v4_of(network &rec, const Card &c) { return rec.*c.v4; }
network_ipv6 &v6_of(network &rec, const Card &c) { return rec.*c.v6; }
int32_t &v6_type_of(network &rec, const Card &c) { return rec.*c.v6_type; }

void add_v4_head(json_object *o, network &rec, const Card &c) {
    network_ipv4 &n = v4_of(rec, c);
    json_add_int(o, c.enable, n.enable);
    json_add_int(o, c.type, n.networkType);
    json_object_object_add(o, c.ipAddr, json_field_text(n.ipAddr));
    json_object_object_add(o, c.netmask, json_field_text(n.netmask));
    json_object_object_add(o, c.gateway, json_field_text(n.gateway));
}

void add_v4_tail(json_object *o, network &rec, const Card &c) {
    network_ipv4 &n = v4_of(rec, c);
    json_object_object_add(o, c.dns1, json_field_text(n.DNS1));
    json_object_object_add(o, c.dns2, json_field_text(n.DNS2));
    json_add_int(o, c.mtu, n.mtu);
}

// The IPv6 keys: the stored values for a static address, otherwise what the
// running interface has (keys left out when it has none).
void add_v6(json_object *o, network &rec, const Card &c) {
    int32_t type = v6_type_of(rec, c);
    network_ipv6 &s = v6_of(rec, c);
    json_add_int(o, c.ip6type, type);
    // Stored values are used for type 0, or for type 1 when both address and netmask are stored.
    // For example, type 1 with an empty stored netmask falls through to the running interface.
    // Every type other than 1, including 2, queries with flag 0.
    if (type == 0 || (type == 1 && s.ip6Addr[0] && s.ip6netmask[0])) {
        json_object_object_add(o, c.ip6Addr, json_field_text(s.ip6Addr));
        json_object_object_add(o, c.ip6netmask, json_field_text(s.ip6netmask));
        json_object_object_add(o, c.ip6gateway, json_field_text(s.ip6gateway));
        return;
    }
    // Live query buffers: a failed query leaves its keys out rather than sending empty texts.
    char address[64] = "", netmask[16] = "", gateway[64] = "";
    if (net_get_ipv6_ifaddr(type == 1 ? 1 : 0, c.ifname, address, sizeof address, netmask, sizeof netmask) == 0) {
        json_add_text(o, c.ip6Addr, address);
        json_add_text(o, c.ip6netmask, netmask);
    }
    // The gateway query is tried with flag 0, then with flag 1; the first one that succeeds
    // supplies the text.
    if (net_get_ipv6_gateway2(0, c.ifname, gateway, sizeof gateway) == 0 ||
        net_get_ipv6_gateway2(1, c.ifname, gateway, sizeof gateway) == 0)
        json_add_text(o, c.ip6gateway, gateway);
}

void take_v4(json_object *b, network &rec, const Card &c) {
    network_ipv4 &n = v4_of(rec, c);
    json_take_int_if(b, c.enable, n.enable);
    json_take_int_if(b, c.type, n.networkType);
    json_take_text_if(b, c.ipAddr, n.ipAddr);
    json_take_text_if(b, c.netmask, n.netmask);
    json_take_text_if(b, c.gateway, n.gateway);
    json_take_int_if(b, c.mtu, n.mtu);
    json_take_text_if(b, c.dns1, n.DNS1);
    json_take_text_if(b, c.dns2, n.DNS2);
}

void take_v6(json_object *b, network &rec, const Card &c) {
    network_ipv6 &n = v6_of(rec, c);
    // The IPv6 type is taken first, so the body's new type decides whether the gateway below is
    // read.
    json_take_int_if(b, c.ip6type, v6_type_of(rec, c));
    json_take_text_if(b, c.ip6Addr, n.ip6Addr);
    json_take_text_if(b, c.ip6netmask, n.ip6netmask);
    // For IP6_TYPE_NO_GATEWAY the stored gateway text is kept, whatever the body sends.
    if (v6_type_of(rec, c) != IP6_TYPE_NO_GATEWAY)
        json_take_text_if(b, c.ip6gateway, n.ip6gateway);
}

// Range test of a key, only when it is present.
bool absent_or_in(json_object *b, const char *key, int lo, int hi) {
    // An absent key passes; a present one must be an integer within lo..hi.
    return !json_has(b, key) || json_int_in(b, key, lo, hi);
}
} // namespace

// The ranges of the interface settings, tested for the keys present.
int check_network_info(json_object *body) {
    // Only the mode and the four enable and type keys are range-tested here. MTU, addresses and
    // IPv6 types go to the record unchecked.
    if (!absent_or_in(body, "mode", 0, NETWORK_MODE_MAX))
        return -1;
    for (const char *key : {"enableNetwork1", "networkType", "enableNetwork2", "networkType2"})
        if (!absent_or_in(body, key, 0, 1))
            return -1;
    return 0;
}

int on_get_network_info(const char *body) {
    if (!body)
        return -1;
    // atoi reads a non-numeric body as 0, which is then used as the view if 0 is within range; any
    // number outside 0..NETWORK_MODE_MAX falls back to the stored mode.
    int view = std::atoi(body);
    if (view < 0 || view > NETWORK_MODE_MAX)
        view = read_network_mode(VODAVED_DB);
    network rec{};
    if (view == NETWORK_MODE_BOND || view == NETWORK_MODE_BOND_PRIMARY)
        read_network_bond(VODAVED_DB, &rec);
    else if (view == NETWORK_MODE_CARDS)
        read_network_muti(VODAVED_DB, &rec);
    else
        return -1; // a stored mode no view belongs to
    char mac0[32] = "", mac1[32] = "";
    get_mac_addr(mac0, mac1);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_object *b = o.get();
    json_add_int(b, "mode", rec.mode);
    json_object_object_add(b, "hostName", json_field_text(rec.hostName));
    // The bond view sends one set of unsuffixed keys plus primaryNet. The cards view sends eth0
    // under the plain keys and eth1 under the keys ending in 2, each with its own MAC address
    // (mac0, mac1).
    if (view != NETWORK_MODE_CARDS) {
        json_add_int(b, "primaryNet", rec.primaryNet);
        add_v4_head(b, rec, bond_card);
        json_add_text(b, "macAddr", mac0);
        add_v4_tail(b, rec, bond_card);
        add_v6(b, rec, bond_card);
    } else {
        add_v4_head(b, rec, card1);
        add_v6(b, rec, card1);
        json_add_text(b, "macAddr", mac0);
        add_v4_tail(b, rec, card1);
        add_v4_head(b, rec, card2);
        add_v6(b, rec, card2);
        json_add_text(b, "macAddr2", mac1);
        add_v4_tail(b, rec, card2);
    }
    json_add_int(b, "defaultRoute", rec.defaultRoute);
    return cgi_reply_json(b);
}

int on_set_network_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_network_info(o.get()) != 0)
        return -1;
    json_object *b = o.get();
    // Conflict and slaveClear never reach the record: slaveClear is only sent as a notice, and
    // Conflict only decides the extra log entry.
    int32_t conflict = 0, slave_clear = 0;
    json_take_int_if(b, "Conflict", conflict);
    json_take_int_if(b, "slaveClear", slave_clear);
    if (edit_network([&](network &rec) {
        // The mode is taken first, so the new mode decides which parts of the body are read.
        // primaryNet is read only in bond-primary mode, and defaultRoute only in cards mode; the
        // other interface's keys are ignored.
        json_take_int_if(b, "mode", rec.mode);
        if (rec.mode == NETWORK_MODE_BOND_PRIMARY)
            json_take_int_if(b, "primaryNet", rec.primaryNet);
        if (rec.mode == NETWORK_MODE_CARDS) {
            take_v4(b, rec, card1);
            take_v4(b, rec, card2);
            take_v6(b, rec, card1);
            take_v6(b, rec, card2);
            json_take_int_if(b, "defaultRoute", rec.defaultRoute);
        } else {
            take_v4(b, rec, bond_card);
            take_v6(b, rec, bond_card);
        }
        return true;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Runs only after the store succeeded. These notices go out unwaited in this order: slave
    // clear, service apply, operation log, then the conflict log when Conflict is 1.
    network_notify(REQUEST_SET_SLAVE_CLEAR, &slave_clear, sizeof slave_clear);
    network_apply_service("network");
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_NETWORK, LOG_PARAM_INTERFACES);
    if (conflict == 1)
        network_send_log(LOG_MAIN_TYPE_CONFLICT, LOG_SUB_CONFLICT, LOG_PARAM_INTERFACES);
    return network_reply_ok();
}

int on_restart_network(const char *) {
    char payload[RESTART_NETWORK_PAYLOAD] = {};
    // The service gets a zeroed 32-byte payload; the request carries no settings.
    network_notify(REQUEST_RESTART_NETWORK, payload, sizeof payload);
    return network_reply_ok();
}

int on_get_network_mode(const char *) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", read_network_mode(VODAVED_DB));
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text);
}

int on_get_mac0(const char *) {
    char digits[32] = {};
    read_mac_conf(digits, sizeof digits);
    char mac[32] = {};
    size_t n = 0;
    // A ':' goes after every second character when the next one is alphanumeric, so "001122334455"
    // becomes "00:11:22:33:44:55". Both writes stop while n + 1 < 32, which always leaves room for
    // the NUL.
    for (size_t i = 0; digits[i] && n + 1 < sizeof mac; ++i) {
        mac[n++] = digits[i];
        if (i % 2 == 1 && std::isalnum(static_cast<unsigned char>(digits[i + 1])) && n + 1 < sizeof mac)
            mac[n++] = ':';
    }
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_text(o.get(), "mac0", mac);
    return cgi_reply_json(o.get());
}

int on_ip_conflict(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    char payload[IP_CONFLICT_PAYLOAD] = {};
    json_take_text(o.get(), "ip", payload);
    if (!network_request(REQUEST_CHECK_IP_CONFLICT, payload, sizeof payload))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_ip_conflict_by_dev(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    struct {
        char dev[16];
        char ip[16];
    } payload{};
    // Holds the payload the service reads at exactly two 16-byte texts.
    static_assert(sizeof payload == 32);
    json_take_text(o.get(), "dev", payload.dev);
    json_take_text(o.get(), "ip", payload.ip);
    if (!network_request(REQUEST_CHECK_IP_CONFLICT_BY_DEV, &payload, sizeof payload))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_ip_conflict_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    // The reply text is "-1" for a nonzero reply word and "0" for a zero one.
    cgi_writeback_webserver(CGI_REPLY_TEXT, reply_word(data) != 0 ? "-1" : "0");
    g_callback_done = 1;
    return 0;
}

int on_cgi_set_default_route(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // An absent or unreadable defaultRoute stores and sends 0.
    int32_t route = json_int_or(o.get(), "defaultRoute", 0);
    if (edit_network([&](network &rec) {
            rec.defaultRoute = route;
            return true;
        }) < 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // The answer comes from on_cgi_set_default_route_cb as {"res": word}, only after the store has
    // already been changed.
    if (!network_request(REQUEST_SET_DEFAULT_ROUTE, &route, sizeof route))
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_cgi_set_default_route_cb(int count, const void *data) { return network_reply_json_word(count, data, "res"); }

int on_cgi_get_multicast(const char *) {
    multicast rec{};
    read_multicast(VODAVED_DB, &rec);
    json_ptr o(json_object_new_object());
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    json_add_int(o.get(), "enable", rec.enable);
    json_object_object_add(o.get(), "ip", json_field_text(rec.ip));
    return cgi_reply_json(o.get());
}

int on_cgi_set_multicast(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // sent copies the record as stored, so the service gets every field, not only the ones the
    // body held.
    multicast sent{};
    if (edit_multicast([&](multicast &rec) {
        json_take_int_if(o.get(), "enable", rec.enable);
        json_take_text_if(o.get(), "ip", rec.ip);
        sent = rec;
        return true;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    if (!network_request(REQUEST_SET_MULTICAST, &sent, sizeof sent))
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

// Answers {"res": word} and ends the wait that on_cgi_set_multicast began.
int on_cgi_set_multicast_cb(int count, const void *data) { return network_reply_json_word(count, data, "res"); }
