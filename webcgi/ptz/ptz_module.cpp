// The PTZ module's route table and reply dispatcher.
#include "ptz_module.h"

#include "dispatchreq.h"

namespace {
// Rows in the module's order.
const WebRes ptz_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "ptz_routes.def"
#undef ROUTE
};
static_assert(sizeof(ptz_web_res) / sizeof(ptz_web_res[0]) == 21);

struct PtzReply {
    int code;
    ptz_reply_builder builder;
    unsigned record_size;
};

// Replies 6262 and 8226 come here only for the PTZ module's own requests;
// the camera module answers the same codes of its requests itself.
const PtzReply ptz_replies[] = {
    {6262, on_ip_ptzsupport_cb, 4},
    {6265, on_ptz_reply_info, 15604},
    {6268, on_ptz_reply_info, 15604},
    {6270, on_cgi_get_ptz_basic_cb, 136},
    {6271, on_cgi_set_ptz_basic_cb, 4},
    {8226, on_set_ipc_common_cb, 4},
    {8361, on_cgi_set_ptz_control_cb, 4},
    {8363, on_cgi_get_led_status_cb, 8},
};
static_assert(sizeof(ptz_replies) / sizeof(ptz_replies[0]) == 8);
} // namespace

WEBRES_MODULE_TABLE(ptz, ptz_web_res)
int ptz_web_res_unregister() { return WebResUnregister(ptz_web_res, 21); }

void on_ptz_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : ptz_replies) {
        if (r.code == header->code) {
            r.builder(int(header->size / r.record_size), data);
            return;
        }
    }
}
