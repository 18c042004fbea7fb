// The status module's route table and reply dispatcher.
#include "status_module.h"

#include "dispatchreq.h"
#include "status_records.h"

namespace {
// Rows in the module's order.
const WebRes status_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "status_routes.def"
#undef ROUTE
};
static_assert(sizeof(status_web_res) / sizeof(status_web_res[0]) == 12);

// One reply code with the builder that renders it and the byte size of one of its records, which
// turns a reply's size into a record count.
struct StatusReply {
    int code;
    status_reply_builder builder;
    unsigned record_size;
};

// Each reply code here is its request code from status_module.h plus 5000, for example 3300 and
// 8300, or 1719 and 6719.
const StatusReply status_replies[] = {
    {8300, on_get_camera_status_cb, sizeof(camera_stream_status)},
    {8301, on_get_netif_status_cb, sizeof(netif_status)},
    {8302, on_get_netif_speed_cb, sizeof(netif_speed)},
    {8305, on_get_event_status_cb, EVENT_STATUS_REPLY_SIZE},
    {8306, on_get_storage_total_cb, sizeof(storage_total)},
    {8263, on_get_channel_support_cb, CHANNEL_SUPPORT_REPLY_SIZE},
    {6719, on_cgi_get_online_user_status_cb, sizeof(online_user)},
};
static_assert(sizeof(status_replies) / sizeof(status_replies[0]) == 7);
} // namespace

WEBRES_MODULE_TABLE(status, status_web_res)

void on_status_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    // A reply that is empty or has no header or data reaches no builder.
    if (!header || !data || header->size == 0)
        return;
    for (const auto &r : status_replies) {
        if (r.code != header->code)
            continue;
        // Integer division: 250 bytes with 100-byte records gives count 2, and the whole size is
        // still passed on.
        r.builder(int(header->size / r.record_size), data, header->size);
        return;
    }
}
