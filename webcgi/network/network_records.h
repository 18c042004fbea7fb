// The network module's records: its settings-store records (network_store.h
// defines their store families) and the records it sends to and
// receives from the core service and the P2P registration server.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- settings-store records (no key, one stored record each, unless said) ----

struct time_info {
    // Every static_assert below pins a record's size and field offsets. A changed field type, size
    // or order then stops the build instead of shifting stored or exchanged bytes.
    int32_t ntpEnable;
    int32_t dstEnable;
    char timeZone[32];
    char timeZoneName[32];
    char ntpServer[64];
    int32_t syncEnable;
    int32_t syncInterval;
    int32_t syncPc;
};
static_assert(sizeof(time_info) == 148);
static_assert(offsetof(time_info, dstEnable) == 4);
static_assert(offsetof(time_info, timeZone) == 8);
static_assert(offsetof(time_info, timeZoneName) == 40);
static_assert(offsetof(time_info, ntpServer) == 72);
static_assert(offsetof(time_info, syncEnable) == 136);
static_assert(offsetof(time_info, syncInterval) == 140);
static_assert(offsetof(time_info, syncPc) == 144);

// The get handler returns enable, autoConnect and userName, and password is written only through
// json_take_secret.
struct pppoe {
    int32_t enable;
    int32_t autoConnect;
    char userName[64];
    char password[64];
};
static_assert(sizeof(pppoe) == 136);
static_assert(offsetof(pppoe, autoConnect) == 4);
static_assert(offsetof(pppoe, userName) == 8);
static_assert(offsetof(pppoe, password) == 72);

// httpPort and rtspPort are read from the body keys http and rtsp but reported as http_port and
// rtsp_port.
struct ddns {
    int32_t enable;
    char domain[64];
    char userName[32];
    char password[32];
    char hostName[128];
    char freeDNSHash[128];
    int32_t updateFreq;
    int32_t httpPort;
    int32_t rtspPort;
    char ddnsurl[128];
};
static_assert(sizeof(ddns) == 528);
static_assert(offsetof(ddns, domain) == 4);
static_assert(offsetof(ddns, userName) == 68);
static_assert(offsetof(ddns, password) == 100);
static_assert(offsetof(ddns, hostName) == 132);
static_assert(offsetof(ddns, freeDNSHash) == 260);
static_assert(offsetof(ddns, updateFreq) == 388);
static_assert(offsetof(ddns, httpPort) == 392);
static_assert(offsetof(ddns, rtspPort) == 396);
static_assert(offsetof(ddns, ddnsurl) == 400);

// An odd size, so records using it need explicit pad fields to keep the following int32_t fields
// on 4-byte offsets.
#define EMAIL_TEXT_SIZE 65
#define EMAIL_RECEIVERS 3

// 4 + 65 + 65 = 134 bytes, and pad brings it to 136, so a receivers array keeps each entry
// aligned.
struct email_receiver {
    int32_t reserved; // kept as stored
    char receiverAddr[EMAIL_TEXT_SIZE];
    char receiverName[EMAIL_TEXT_SIZE];
    char pad[2];
};
static_assert(sizeof(email_receiver) == 136);
static_assert(offsetof(email_receiver, receiverAddr) == 4);
static_assert(offsetof(email_receiver, receiverName) == 69);

// The pads keep each int32_t aligned. 4 + 3 × 65 = 199, so pad0 moves smtpPort to 200. 204 + 2 ×
// 65 = 334, so pad1 moves enableTls to 336. Three 136-byte receivers from 348 end at 756.
struct email {
    int32_t enable;
    char userName[EMAIL_TEXT_SIZE];
    char password[EMAIL_TEXT_SIZE];
    char smtpServer[EMAIL_TEXT_SIZE];
    char pad0[1];
    int32_t smtpPort;
    char senderAddr[EMAIL_TEXT_SIZE];
    char senderName[EMAIL_TEXT_SIZE];
    char pad1[2];
    int32_t enableTls;
    int32_t enableAttach;
    int32_t captureInterval;
    email_receiver receivers[EMAIL_RECEIVERS];
};
static_assert(sizeof(email) == 756);
static_assert(offsetof(email, userName) == 4);
static_assert(offsetof(email, password) == 69);
static_assert(offsetof(email, smtpServer) == 134);
static_assert(offsetof(email, smtpPort) == 200);
static_assert(offsetof(email, senderAddr) == 204);
static_assert(offsetof(email, senderName) == 269);
static_assert(offsetof(email, enableTls) == 336);
static_assert(offsetof(email, enableAttach) == 340);
static_assert(offsetof(email, captureInterval) == 344);
static_assert(offsetof(email, receivers) == 348);

struct snmp {
    int32_t v1_enable;
    int32_t v2c_enable;
    char write_community[64];
    char read_community[64];
    int32_t v3_enable;
    char read_security_name[64];
    int32_t read_level_security;
    int32_t read_auth_algorithm;
    char read_auth_password[64];
    int32_t read_pri_algorithm;
    char read_pri_password[64];
    char write_security_name[64];
    int32_t write_level_security;
    int32_t write_auth_algorithm;
    char write_auth_password[64];
    int32_t write_pri_algorithm;
    char write_pri_password[64];
    int32_t port;
};
static_assert(sizeof(snmp) == 552);
static_assert(offsetof(snmp, write_community) == 8);
static_assert(offsetof(snmp, read_community) == 72);
static_assert(offsetof(snmp, v3_enable) == 136);
static_assert(offsetof(snmp, read_security_name) == 140);
static_assert(offsetof(snmp, read_level_security) == 204);
static_assert(offsetof(snmp, read_auth_algorithm) == 208);
static_assert(offsetof(snmp, read_auth_password) == 212);
static_assert(offsetof(snmp, read_pri_algorithm) == 276);
static_assert(offsetof(snmp, read_pri_password) == 280);
static_assert(offsetof(snmp, write_security_name) == 344);
static_assert(offsetof(snmp, write_level_security) == 408);
static_assert(offsetof(snmp, write_auth_algorithm) == 412);
static_assert(offsetof(snmp, write_auth_password) == 416);
static_assert(offsetof(snmp, write_pri_algorithm) == 480);
static_assert(offsetof(snmp, write_pri_password) == 484);
static_assert(offsetof(snmp, port) == 548);

#define MULTICAST_IP_SIZE 65

// 4 + 65 = 69, so three pad bytes make 72.
struct multicast {
    int32_t enable;
    char ip[MULTICAST_IP_SIZE];
    char pad[3];
};
static_assert(sizeof(multicast) == 72);
static_assert(offsetof(multicast, ip) == 4);

// One push-message entry per channel (row id = channel 0..63).
struct push_msg_entry {
    // chnid holds the channel number the entry belongs to; the set handler writes entry i with
    // chnid i.
    int32_t chnid;
    int32_t type;
};
static_assert(sizeof(push_msg_entry) == 8);
static_assert(offsetof(push_msg_entry, type) == 4);

#define PUSH_NVR_TEXT_SIZE 65

// The recorder's push selection text.
struct push_nvr_text {
    // Characters only, so the record has no padding and is exactly 65 bytes.
    char text[PUSH_NVR_TEXT_SIZE];
};
static_assert(sizeof(push_nvr_text) == 65);

#define P2P_REG_TEXT_SIZE 128
#define P2P_REG_TEXT4_SIZE 64

// 4 + 32 + 3 × 128 + 64 = 484, so region sits at 484 and the record is 488 bytes.
struct p2p_info {
    int32_t enable;
    char reserved[32];
    char reg_text1[P2P_REG_TEXT_SIZE];
    char reg_text2[P2P_REG_TEXT_SIZE];
    char reg_text3[P2P_REG_TEXT_SIZE];
    char reg_text4[P2P_REG_TEXT4_SIZE];
    int32_t region;
};
static_assert(sizeof(p2p_info) == 488);
static_assert(offsetof(p2p_info, reg_text1) == 36);
static_assert(offsetof(p2p_info, reg_text2) == 164);
static_assert(offsetof(p2p_info, reg_text3) == 292);
static_assert(offsetof(p2p_info, reg_text4) == 420);
static_assert(offsetof(p2p_info, region) == 484);

// Values of ssl_params::type that select which stored record is meant.
#define SSL_TYPE_CERT 0
#define SSL_TYPE_REQUEST 2
#define SSL_PARAMS_TYPES 3

// The certificate parameters: payload of the creation request and, keyed by
// its type (0 the installed certificate, 2 the request), a stored record.
struct ssl_params {
    int32_t type; // install type / record type
    char country[3];
    char commonName[64];
    char pad0[1];
    int32_t validity;
    char password[16];
    char province[64];
    char region[64];
    char organization[64];
    char company[64];
    char email[64];
    char reserved[256];
    char dates[192];
    char startTime[16];
    char endTime[16];
};
static_assert(sizeof(ssl_params) == 892);
static_assert(offsetof(ssl_params, country) == 4);
static_assert(offsetof(ssl_params, commonName) == 7);
static_assert(offsetof(ssl_params, validity) == 72);
static_assert(offsetof(ssl_params, password) == 76);
static_assert(offsetof(ssl_params, province) == 92);
static_assert(offsetof(ssl_params, region) == 156);
static_assert(offsetof(ssl_params, organization) == 220);
static_assert(offsetof(ssl_params, company) == 284);
static_assert(offsetof(ssl_params, email) == 348);
static_assert(offsetof(ssl_params, dates) == 668);
static_assert(offsetof(ssl_params, startTime) == 860);
static_assert(offsetof(ssl_params, endTime) == 876);

// ---- core-service and P2P server records ----

// Reply 8702, one record per P2P service.
struct p2p_status {
    int32_t enable;
    int32_t p2pstatus;
    char model[32];
    char ipc[64];
    char cloudAccount[64];
    char cloudServer[64];
    char registerCode[128];
    char company[128];
    char email[128];
    char dealer[128];
    int32_t region;
};
static_assert(sizeof(p2p_status) == 748);
static_assert(offsetof(p2p_status, p2pstatus) == 4);
static_assert(offsetof(p2p_status, model) == 8);
static_assert(offsetof(p2p_status, ipc) == 40);
static_assert(offsetof(p2p_status, cloudAccount) == 104);
static_assert(offsetof(p2p_status, cloudServer) == 168);
static_assert(offsetof(p2p_status, registerCode) == 232);
static_assert(offsetof(p2p_status, company) == 360);
static_assert(offsetof(p2p_status, email) == 488);
static_assert(offsetof(p2p_status, dealer) == 616);
static_assert(offsetof(p2p_status, region) == 744);

// The registration exchange with the P2P server: a header, then the body.
struct p2p_reg_header {
    // Header of 40 bytes: five named 32-bit fields followed by five reserved ones.
    int32_t kind;     // 2: registration
    int32_t reserved0;
    int32_t body_size; // the body's size once encrypted
    int32_t result;    // the server's answer carries its result here
    int32_t version;   // 1
    int32_t reserved1[5];
};
static_assert(sizeof(p2p_reg_header) == 40);
static_assert(offsetof(p2p_reg_header, body_size) == 8);
static_assert(offsetof(p2p_reg_header, result) == 12);
static_assert(offsetof(p2p_reg_header, version) == 16);

// The four reg_text fields have the same sizes as in p2p_info, so each copies one-for-one, though
// their offsets differ. The total is 24 + 32 + 64 + 3 × 128 + 64 = 568.
struct p2p_reg_body {
    char mac[24];
    char deviceName[32];
    char sn[64];
    char reg_text1[P2P_REG_TEXT_SIZE];
    char reg_text2[P2P_REG_TEXT_SIZE];
    char reg_text3[P2P_REG_TEXT_SIZE];
    char reg_text4[P2P_REG_TEXT4_SIZE];
};
static_assert(sizeof(p2p_reg_body) == 568);
static_assert(offsetof(p2p_reg_body, deviceName) == 24);
static_assert(offsetof(p2p_reg_body, sn) == 56);
static_assert(offsetof(p2p_reg_body, reg_text1) == 120);
static_assert(offsetof(p2p_reg_body, reg_text2) == 248);
static_assert(offsetof(p2p_reg_body, reg_text3) == 376);
static_assert(offsetof(p2p_reg_body, reg_text4) == 504);
