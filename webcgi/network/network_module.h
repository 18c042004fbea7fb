// The network module: its routes, its reply dispatcher, the reply builders
// that the dispatcher calls and the helpers the handlers share.
#pragma once
#include "cgi_ipc.h"
#include "log_record.h"
#include "network_records.h"

#include <cstdint>
#include <json-c/json.h>
#include <string>
#include <string_view>

// Core-service requests of the module.
#define REQUEST_SET_TIME 1701
#define REQUEST_APPLY_SERVICE 1702
#define REQUEST_RESTART_DEVICE 1703
#define REQUEST_TIME_SET_NOTIFY 1711
#define REQUEST_RESTART_NETWORK 1712
#define REQUEST_SET_DEFAULT_ROUTE 1724
#define REQUEST_SET_MULTICAST 1729
#define REQUEST_P2P_UNBIND_DEVICE 2302
#define REQUEST_CHECK_IP_CONFLICT 3005
#define REQUEST_CHECK_IP_CONFLICT_BY_DEV 3006
#define REQUEST_SET_SLAVE_CLEAR 3023
#define REQUEST_GET_DDNS_STATUS 3309
#define REQUEST_CREATE_CERT 3316
#define REQUEST_DELETE_CERT_REQ 3317
#define REQUEST_INSTALL_CERT 3318
#define REQUEST_DELETE_CERT 3320
#define REQUEST_SET_HTTPS_ENABLE 3322
#define REQUEST_TEST_EMAIL 3409
#define REQUEST_SET_PUSH_MSG 3617
#define REQUEST_SET_CH_ACCESS 3618
#define REQUEST_ENABLE_P2P 3700
#define REQUEST_DISABLE_P2P 3701
#define REQUEST_GET_P2P_STATUS 3702

#define SERVICE_NAME_SIZE 32

// Operation-log sub types and parameters of the module's entries.
#define LOG_SUB_RESTART 200
#define LOG_SUB_NETWORK 204
#define LOG_SUB_TIME 225
#define LOG_MAIN_TYPE_CONFLICT 32
#define LOG_SUB_CONFLICT 406
#define LOG_PARAM_SYSTEM 900
#define LOG_PARAM_INTERFACES 914
#define LOG_PARAM_PPPOE 915
#define LOG_PARAM_DDNS 916
#define LOG_PARAM_EMAIL 917
#define LOG_PARAM_PORTS 918

// (record count, reply data): the count is the data size divided by the
// code's record size, so a builder reads at most count records.
typedef int (*network_reply_builder)(int count, const void *data);

void on_network_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// ---- helpers (network_common.cpp) ----
// A notice without reply (flag 1).
void network_notify(int request_code, const void *payload, int size);
// A waited request (flag 0); true when a builder answered.
bool network_request(int request_code, const void *payload, int size);
// REQUEST_APPLY_SERVICE with the NUL-padded 32-byte service name.
void network_apply_service(const char *name);
// An operation-log entry (channel 0).
void network_send_log(int32_t main_type, int32_t sub_type, int32_t parameter);
// "OK" (text), then the channel the handler's notices used is closed.
int network_reply_ok();
// The key's text cut to the field (absent: empty).
template <size_t N> void json_take_text(json_object *body, const char *key, char (&field)[N]);
// The key's text cut to the field, only when the key is present.
template <size_t N> void json_take_text_if(json_object *body, const char *key, char (&field)[N]);
// A stored secret: replaced only by a present, non-empty text.
template <size_t N> void json_take_secret(json_object *body, const char *key, char (&field)[N]);
// The key's integer, only when the key is present.
void json_take_int_if(json_object *body, const char *key, int32_t &field);
// 1 when the port lies in the range the PoE cameras are reached on
// (23001.. by `max_poe_num` 4, 8 or 16), else 0.
#define POE_RESERVED_FIRST_PORT 23001
int is_poe_reserved_port(int port);
// A reply word of a builder's data (count >= 1 checked by the caller).
int32_t reply_word(const void *data);
// {"<key>": first word} as JSON, or the JSON error reply; sets the flag.
int network_reply_json_word(int count, const void *data, const char *key);

// ---- time, PPPoE, DDNS (network_time.cpp) ----
int on_get_time_info(const char *body);
int on_set_time_info(const char *body);
int on_get_pppoe_info(const char *body);
int on_set_pppoe_info(const char *body);
int on_get_ddns_info(const char *body);
int on_set_ddns_info(const char *body);
int on_get_ddns_status(const char *body);
int on_set_systime_cb(int count, const void *data);
int on_get_ddns_status_cb(int count, const void *data);
int check_time_info(json_object *body);
int check_pppoe_info(json_object *body);
int check_ddns_info(json_object *body);
int update_period_to_index(int period);
int index_to_update_period(int index);

// ---- e-mail and SNMP (network_mail.cpp) ----
int on_get_email_info(const char *body);
int on_set_email_info(const char *body);
int on_test_email(const char *body);
int on_get_snmp_info(const char *body);
int on_set_snmp_info(const char *body);
int on_test_email_cb(int count, const void *data);
int check_email_info(json_object *body);

// ---- interfaces, default route, IP conflict, multicast (network_iface.cpp) ----
int on_get_network_info(const char *body);
int on_set_network_info(const char *body);
int on_restart_network(const char *body);
int on_get_network_mode(const char *body);
int on_get_mac0(const char *body);
int on_ip_conflict(const char *body);
int on_ip_conflict_by_dev(const char *body);
int on_cgi_set_default_route(const char *body);
int on_cgi_get_multicast(const char *body);
int on_cgi_set_multicast(const char *body);
int on_ip_conflict_cb(int count, const void *data);
int on_cgi_set_default_route_cb(int count, const void *data);
int on_cgi_set_multicast_cb(int count, const void *data);
int check_network_info(json_object *body);

// ---- service ports, push messages, PoE, access (network_ports.cpp) ----
int on_get_port_info(const char *body);
int on_set_port_info(const char *body);
int on_get_poe_max(const char *body);
int on_get_access_info(const char *body);
int check_port_info(json_object *body);

// ---- P2P cloud access (network_p2p.cpp) ----
#define P2P_SERVER_PORT 9999
#define P2P_WORK_SIZE 2048
#define P2P_TEST_REGISTERED 0
#define P2P_TEST_REFUSED 2
#define P2P_TEST_NETWORK 3
#define P2P_TEST_KEYS 4
int on_get_p2p_info(const char *body);
int on_set_p2p_info(const char *body);
int on_test_p2p(const char *body);
int on_cgi_p2p_unbind_device(const char *body);
int on_p2p_status_info_cb(int count, const void *data);
int on_enable_p2p_cb(int count, const void *data);
int on_disable_p2p_cb(int count, const void *data);
int on_cgi_p2p_unbind_device_cb(int count, const void *data);

// ---- HTTPS certificates (network_cert.cpp) ----
#define SSL_DIR "/mnt/nand/ssl"
#define SSL_CERT_FILE SSL_DIR "/ssl_cert.pem"
#define SSL_CERT_SAVE_FILE SSL_DIR "/ssl_cert_save.pem"
#define SSL_KEY_FILE SSL_DIR "/ssl_key.pem"
#define SSL_CERT_REQ_FILE SSL_DIR "/tmp/ssl_cert.csr"
#define SSL_CERT_REQ_OLD_FILE SSL_DIR "/ssl_cert.csr"
#define SSL_DEMO_CA SSL_DIR "/demoCA"
int on_create_https_cert(const char *body);
int on_get_cert_info(const char *body);
int on_download_cert_req(const char *body);
int on_delete_cert_req(const char *body);
int on_install_cert(const char *body);
int on_delete_cert(const char *body);
int on_set_https_enable(const char *body);
int on_get_https_enable(const char *body);
int on_get_cert_req_info(const char *body);
int on_resp_create_cert(int count, const void *data);
int on_resp_install_cert(int count, const void *data);
int config_ssl_environment();
// No route leads here: the key counterpart of "/7084" (target SSL_KEY_FILE).
int on_install_key(const char *path);

// ---- PEM check of an uploaded certificate or key (network_pem.cpp) ----
#define PEM_MAX_FILE (64 * 1024)
enum class PemKind { certificate, key };
// A PEM text of at most PEM_MAX_FILE bytes: printable lines, whole blocks of
// base64 data, at least one block of the kind (a certificate file may carry
// its key, a key file EC parameters).
bool pem_text_ok(std::string_view text, PemKind kind);

#include "network_text.inl"
