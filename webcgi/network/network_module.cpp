// The network module's route table and reply dispatcher.
#include "network_module.h"

#include "dispatchreq.h"

namespace {
// Rows in the module's order.
const WebRes network_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "network_routes.def"
#undef ROUTE
};
static_assert(sizeof(network_web_res) / sizeof(network_web_res[0]) == 39);

struct NetworkReply {
    int code;
    network_reply_builder builder;
    unsigned record_size;
};

// Every reply code of the module with its record size. The builders of 6701
// and 8316 take the reply whatever its size (their record size is 1).
const NetworkReply network_replies[] = {
    {REQUEST_SET_TIME + REQUEST_REPLY_OFFSET, on_set_systime_cb, 1},
    {REQUEST_SET_DEFAULT_ROUTE + REQUEST_REPLY_OFFSET, on_cgi_set_default_route_cb, 4},
    {REQUEST_SET_MULTICAST + REQUEST_REPLY_OFFSET, on_cgi_set_multicast_cb, 4},
    {REQUEST_P2P_UNBIND_DEVICE + REQUEST_REPLY_OFFSET, on_cgi_p2p_unbind_device_cb, 4},
    {REQUEST_CHECK_IP_CONFLICT + REQUEST_REPLY_OFFSET, on_ip_conflict_cb, 4},
    {REQUEST_CHECK_IP_CONFLICT_BY_DEV + REQUEST_REPLY_OFFSET, on_ip_conflict_cb, 4},
    {REQUEST_GET_DDNS_STATUS + REQUEST_REPLY_OFFSET, on_get_ddns_status_cb, 4},
    {REQUEST_CREATE_CERT + REQUEST_REPLY_OFFSET, on_resp_create_cert, 1},
    {REQUEST_INSTALL_CERT + REQUEST_REPLY_OFFSET, on_resp_install_cert, 4},
    {REQUEST_TEST_EMAIL + REQUEST_REPLY_OFFSET, on_test_email_cb, 4},
    {REQUEST_ENABLE_P2P + REQUEST_REPLY_OFFSET, on_enable_p2p_cb, 4},
    {REQUEST_DISABLE_P2P + REQUEST_REPLY_OFFSET, on_disable_p2p_cb, 4},
    {REQUEST_GET_P2P_STATUS + REQUEST_REPLY_OFFSET, on_p2p_status_info_cb, sizeof(p2p_status)},
};
static_assert(sizeof(network_replies) / sizeof(network_replies[0]) == 13);
} // namespace

WEBRES_MODULE_TABLE(network, network_web_res)

void on_network_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : network_replies) {
        if (r.code != header->code)
            continue;
        if (r.builder)
            r.builder(int(header->size / r.record_size), data);
        return;
    }
}
