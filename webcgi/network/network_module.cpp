// The network module's route table and reply dispatcher.
#include "network_module.h"

#include "dispatchreq.h"

namespace {
// Rows in the module's order.
const WebRes network_web_res[] = {
    {"/7000", on_get_time_info},
    {"/7001", on_set_time_info},
    {"/7010", on_get_pppoe_info},
    {"/7011", on_set_pppoe_info},
    {"/7020", on_get_ddns_info},
    {"/7021", on_set_ddns_info},
    {"/7030", on_get_email_info},
    {"/7031", on_set_email_info},
    {"/7040", on_get_network_info},
    {"/7041", on_set_network_info},
    {"/7043", on_restart_network},
    {"/7042", on_get_network_mode},
    {"/7050", on_get_port_info},
    {"/7093", on_get_poe_max},
    {"/7051", on_set_port_info},
    {"/7060", on_get_p2p_info},
    {"/7061", on_set_p2p_info},
    {"/7062", on_test_p2p},
    {"/7070", on_ip_conflict},
    {"/7032", on_test_email},
    {"/7071", on_ip_conflict_by_dev},
    {"/7044", on_get_mac0},
    {"/7080", on_create_https_cert},
    {"/7081", on_get_cert_info},
    {"/7082", on_download_cert_req},
    {"/7083", on_delete_cert_req},
    {"/7084", on_install_cert},
    {"/7085", on_delete_cert},
    {"/7086", on_set_https_enable},
    {"/7087", on_get_https_enable},
    {"/7089", on_get_cert_req_info},
    {"/7090", on_get_snmp_info},
    {"/7091", on_set_snmp_info},
    {"/7092", on_get_access_info},
    {"/7094", on_get_ddns_status},
    {"/7095", on_cgi_p2p_unbind_device},
    {"/7096", on_cgi_set_default_route},
    {"/7033", on_cgi_get_multicast},
    {"/7034", on_cgi_set_multicast},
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

WEBRES_MODULE(network, network_web_res)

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
