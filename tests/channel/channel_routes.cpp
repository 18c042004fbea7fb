// Test routes of the core-service channel: each route drives one way of
// using cgi_start_ipc; the dispatcher reports every delivery on standard
// error so a test sees replies that wrote nothing.
#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "kxfs.h"
#include "log_record.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

const int32_t kPayload = 0x11223344;

void on_test_ipc_callback(void *, const ipc_msg_header *header, const void *data);

// Deliveries whose dispatcher has returned: whatever their builder wrote
// is written by then.
std::mutex g_delivered_mutex;
std::condition_variable g_delivered_cv;
int g_delivered = 0;

void count_delivery() {
    {
        std::lock_guard lock(g_delivered_mutex);
        ++g_delivered;
    }
    g_delivered_cv.notify_all();
}

// Reply 6005: sends a notice and a masked log entry from the delivery
// thread, then answers; the flag is set last.
int on_chain_cb(int count, const void *data) {
    int32_t channel = 7;
    cgi_start_ipc(on_test_ipc_callback, 1006, sizeof channel, &channel, CGI_IPC_NO_WAIT);
    cgi_send_log_with_chn_mask(LOG_MAIN_TYPE_OPERATION, 204, 909, 0x5);
    return on_cgi_common_json_cb(count, data);
}

struct Builder {
    int code;
    int (*build)(int count, const void *data);
    unsigned record_size;
};
const Builder builders[] = {
    {6001, on_cgi_common_json_cb, 4},
    {6005, on_chain_cb, 4},
};

void on_test_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    fprintf(stderr, "delivered %d %u\n", header->code, header->size);
    if (data)
        for (const auto &b : builders)
            if (b.code == header->code) {
                b.build(int(header->size / b.record_size), data);
                break;
            }
    count_delivery();
}

long ms_since(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Body: "<code> <kind> [<linger ms>]": ask and wait; the error reply of
// `kind` when no builder answered; linger keeps the channel open until a
// reply has been delivered, at most that long.
int on_ask(const char *body) {
    int code = 0, kind = 0, linger = 0;
    if (sscanf(body, "%d %d %d", &code, &kind, &linger) < 2)
        return -1;
    auto t0 = Clock::now();
    cgi_start_ipc(on_test_ipc_callback, code, sizeof kPayload, &kPayload, 0);
    fprintf(stderr, "waited %ld\n", ms_since(t0));
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(kind);
    {
        std::unique_lock lock(g_delivered_mutex);
        g_delivered_cv.wait_for(lock, std::chrono::milliseconds(linger), [] { return g_delivered > 0; });
    }
    cgi_stop_ipc();
    return 0;
}

// Body: "<code>": a notice, then "OK".
int on_notify(const char *body) {
    int code = atoi(body);
    auto t0 = Clock::now();
    cgi_start_ipc(on_test_ipc_callback, code, sizeof kPayload, &kPayload, CGI_IPC_NO_WAIT);
    fprintf(stderr, "waited %ld\n", ms_since(t0));
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// Body: "<channel>": a camera-added entry with its camera record as detail.
int on_log(const char *body) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = 210;
    entry.parameter = 901;
    entry.chanNo = atoi(body) + 1;
    unsigned char camera[176];
    for (size_t i = 0; i < sizeof camera; ++i)
        camera[i] = static_cast<unsigned char>(i + 1);
    kxfs_log_pack_detail(&entry, LOG_DETAIL_CAMERA, camera, sizeof camera);
    cgi_start_ipc(on_test_ipc_callback, REQUEST_WRITE_LOG, sizeof entry, &entry, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// Body: "<sub type> <parameter> <mask>".
int on_log_mask(const char *body) {
    int sub = 0, parameter = 0;
    unsigned long long mask = 0;
    if (sscanf(body, "%d %d %llx", &sub, &parameter, &mask) != 3)
        return -1;
    cgi_send_log_with_chn_mask(LOG_MAIN_TYPE_OPERATION, sub, parameter, mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

const WebRes channel_web_res[] = {
    {"/ask", on_ask}, {"/notify", on_notify}, {"/log", on_log}, {"/1000", on_log}, {"/logmsk", on_log_mask},
};
} // namespace

WEBRES_MODULE(channel_test, channel_web_res)
