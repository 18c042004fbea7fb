// The recorder's clock and time synchronisation, PPPoE and dynamic DNS.
#include "network_module.h"
#include "network_store.h"

#include "cgi_reply.h"
#include "net_utils.h"
#include "web_utils.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Size of the buffer that receives the body's manualTime text.
#define MANUAL_TIME_SIZE 128
// The set-time payload is the manual text in double quotes. snprintf bounds it to 31 characters
// plus the terminator, and the whole 32 bytes are sent.
#define SET_TIME_PAYLOAD 32
// A failoverMode of this value sends the time request with an empty payload even when NTP is off.
#define FAILOVER_NO_MANUAL_TIME 2

namespace {
bool is_flag(json_object *body, const char *key) { return json_int_in(body, key, 0, 1); }

// The format pads with zeros; for example, month 3 with "%.2d" gives "03", and a year of 987 with
// "%.4d" gives "0987".
void add_text(json_object *o, const char *key, const char *format, int value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    json_add_text(o, key, text);
}

// The reply "OK" is the route's only reply: the response ends here, so the
// web server does not keep the browser waiting for the clock to be set.
// Standard output and error then point at /dev/null: the server's gateway
// (fcgiwrap) ends the response only once both are closed. A web server
// that sends SIGTERM once the output ends no longer cuts short what follows.
void end_response_early() {
    // Ignored before the output ends: the web server may send SIGTERM as soon
    // as it sees the end, before this process runs again.
    std::signal(SIGTERM, SIG_IGN);
    // Flushed first so the buffered "OK" reply reaches the web server before the descriptors are
    // replaced.
    std::fflush(stdout);
    std::fflush(stderr);
    // If /dev/null cannot be opened, standard output and error are left as they are. After dup2
    // the extra descriptor is closed, leaving descriptors 1 and 2 on /dev/null.
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::close(null_fd);
    }
}
} // namespace

// Only ntpEnable and dstEnable are range-checked as 0 or 1. The other five keys must merely be
// present, and ntpServer and manualTime are not required.
int check_time_info(json_object *body) {
    if (!is_flag(body, "ntpEnable") || !is_flag(body, "dstEnable"))
        return -1;
    for (const char *key : {"timeZone", "timeZoneName", "syncEnable", "syncInterval", "syncPc"})
        if (!json_has(body, key))
            return -1;
    return 0;
}

int check_pppoe_info(json_object *body) { return is_flag(body, "enable") ? 0 : -1; }

int check_ddns_info(json_object *body) {
    int freq = 0;
    if (!is_flag(body, "enable") || on_cgi_get_int_from_json(body, "updateFreq", &freq) != 0 || freq < 0)
        return -1;
    return 0;
}

// The date and time fields come from the system clock in local time, not from the stored record.
// tm_year is offset by 1900 and tm_mon by 1 to give calendar numbers.
int on_get_time_info(const char *) {
    time_info rec{};
    read_time(VODAVED_DB, &rec);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    add_text(o.get(), "dateYear", "%.4d", tm.tm_year + 1900);
    add_text(o.get(), "dateMon", "%.2d", tm.tm_mon + 1);
    add_text(o.get(), "dateDay", "%.2d", tm.tm_mday);
    add_text(o.get(), "dateHour", "%.2d", tm.tm_hour);
    add_text(o.get(), "dateMin", "%.2d", tm.tm_min);
    add_text(o.get(), "dateSec", "%.2d", tm.tm_sec);
    char server_time[32];
    std::strftime(server_time, sizeof server_time, "%Y-%m-%d %H:%M:%S", &tm);
    json_add_text(o.get(), "serverTime", server_time);
    json_add_int(o.get(), "ntpEnable", rec.ntpEnable);
    json_add_int(o.get(), "dstEnable", rec.dstEnable);
    json_object_object_add(o.get(), "timeZone", json_field_text(rec.timeZone));
    json_object_object_add(o.get(), "timeZoneName", json_field_text(rec.timeZoneName));
    json_object_object_add(o.get(), "ntpServer", json_field_text(rec.ntpServer));
    json_add_int(o.get(), "syncEnable", rec.syncEnable);
    json_add_int(o.get(), "syncInterval", rec.syncInterval);
    json_add_int(o.get(), "syncPc", rec.syncPc);
    return cgi_reply_json(o.get());
}

int on_set_time_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_time_info(o.get()) != 0)
        return -1;
    // Read before the record is built. It only decides whether the manual time is sent.
    int failover = json_int_or(o.get(), "failoverMode", 0);

    // Built from the body alone: every field takes the body's value.
    time_info rec{};
    rec.syncPc = json_int_or(o.get(), "syncPc", 0);
    rec.ntpEnable = json_int_or(o.get(), "ntpEnable", 0);
    rec.dstEnable = json_int_or(o.get(), "dstEnable", 0);
    rec.syncEnable = json_int_or(o.get(), "syncEnable", 0);
    rec.syncInterval = json_int_or(o.get(), "syncInterval", 0);
    json_take_text(o.get(), "timeZone", rec.timeZone);
    json_take_text(o.get(), "timeZoneName", rec.timeZoneName);
    json_take_text(o.get(), "ntpServer", rec.ntpServer);
    char manual[MANUAL_TIME_SIZE] = {};
    json_take_text(o.get(), "manualTime", manual);
    // The record is stored before the time request, so a failed write replies with an error and
    // sends nothing.
    if (write_time(VODAVED_DB, &rec) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    char payload[SET_TIME_PAYLOAD] = {};
    // The payload stays all zero when NTP is on or failover is FAILOVER_NO_MANUAL_TIME. Otherwise
    // it is the manual text in quotes.
    if (rec.ntpEnable == 0 && failover != FAILOVER_NO_MANUAL_TIME)
        std::snprintf(payload, sizeof payload, "\"%s\"", manual);

    // The reply is written and the response ended before the time request, whose handling may take
    // a while.
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    end_response_early();
    network_request(REQUEST_SET_TIME, payload, sizeof payload);
    cgi_stop_ipc();
    // The operation log is sent after the time request and the response's end.
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_TIME, LOG_PARAM_SYSTEM);
    return cgi_stop_ipc();
}

// Runs when the set-time request is answered. It tells the core service the time was set and marks
// the callback done through g_callback_done.
int on_set_systime_cb(int, const void *) {
    network_notify(REQUEST_TIME_SET_NOTIFY, nullptr, 0);
    g_callback_done = 1;
    return 0;
}

int on_get_pppoe_info(const char *) {
    pppoe rec{};
    read_pppoe(VODAVED_DB, &rec);
    char address[32] = "0.0.0.0";
    net_get_ifaddr("ppp0", address, sizeof address);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "enable", rec.enable);
    json_add_int(o.get(), "autoConnect", rec.autoConnect);
    json_object_object_add(o.get(), "userName", json_field_text(rec.userName));
    json_add_text(o.get(), "pppoeipaddr", address);
    return cgi_reply_json(o.get());
}

int on_set_pppoe_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_pppoe_info(o.get()) != 0)
        return -1;
    // The change always answers true, so the edit returns 0 or -1. The stored password changes
    // only through json_take_secret.
    if (edit_pppoe([&](pppoe &rec) {
        rec.enable = json_int_or(o.get(), "enable", 0);
        rec.autoConnect = json_int_or(o.get(), "autoConnect", 0);
        json_take_text(o.get(), "userName", rec.userName);
        json_take_secret(o.get(), "password", rec.password);
        return true;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    network_apply_service("pppoe");
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_NETWORK, LOG_PARAM_PPPOE);
    return network_reply_ok();
}

// The reply omits the stored password and adds the device MAC address read by get_mac_addr.
int on_get_ddns_info(const char *) {
    ddns rec{};
    read_ddns(VODAVED_DB, &rec);
    char mac[32] = "";
    get_mac_addr(mac, nullptr);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "enable", rec.enable);
    json_object_object_add(o.get(), "domain", json_field_text(rec.domain));
    json_object_object_add(o.get(), "userName", json_field_text(rec.userName));
    json_object_object_add(o.get(), "hostName", json_field_text(rec.hostName));
    json_object_object_add(o.get(), "ddnsurl", json_field_text(rec.ddnsurl));
    json_object_object_add(o.get(), "freeDNSHash", json_field_text(rec.freeDNSHash));
    json_add_int(o.get(), "updateFreq", rec.updateFreq);
    json_add_int(o.get(), "http_port", rec.httpPort);
    json_add_int(o.get(), "rtsp_port", rec.rtspPort);
    json_add_text(o.get(), "mac", mac);
    return cgi_reply_json(o.get());
}

int on_set_ddns_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_ddns_info(o.get()) != 0)
        return -1;
    if (edit_ddns([&](ddns &rec) {
        rec.enable = json_int_or(o.get(), "enable", 0);
        json_take_text(o.get(), "domain", rec.domain);
        json_take_text(o.get(), "userName", rec.userName);
        json_take_text(o.get(), "hostName", rec.hostName);
        json_take_text(o.get(), "ddnsurl", rec.ddnsurl);
        json_take_text(o.get(), "freeDNSHash", rec.freeDNSHash);
        rec.httpPort = json_int_or(o.get(), "http", 0);
        rec.rtspPort = json_int_or(o.get(), "rtsp", 0);
        rec.updateFreq = json_int_or(o.get(), "updateFreq", 0);
        json_take_secret(o.get(), "password", rec.password);
        return true;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    network_apply_service("ddns");
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_NETWORK, LOG_PARAM_DDNS);
    return network_reply_ok();
}

int on_get_ddns_status(const char *) {
    // On success only the request is sent here. on_get_ddns_status_cb, given the reply's count and
    // data, writes it as a JSON value under "status".
    if (!network_request(REQUEST_GET_DDNS_STATUS, nullptr, 0))
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return cgi_stop_ipc();
}

int on_get_ddns_status_cb(int count, const void *data) { return network_reply_json_word(count, data, "status"); }

namespace {
// The allowed update periods in table order. An entry's index is what update_period_to_index
// returns.
const int update_periods[] = {60, 120, 300, 600, 1440, 2880, 7200, 14400, 43200};
}

// Linear search for an exact match. 300 gives 2, while an unlisted value such as 100 gives 4, the
// index of 1440.
int update_period_to_index(int period) {
    for (int i = 0; i < int(sizeof update_periods / sizeof update_periods[0]); ++i)
        if (update_periods[i] == period)
            return i;
    return 4;
}

// Out-of-range indexes give 1440, the period at index 4, so both mappings share the same default.
int index_to_update_period(int index) {
    return index >= 0 && index < int(sizeof update_periods / sizeof update_periods[0]) ? update_periods[index] : 1440;
}
