// The operation-log entry sent to the core service, and its masked form.
#pragma once
#include <cstddef>
#include <cstdint>

#define REQUEST_WRITE_LOG 3485
#define REQUEST_WRITE_LOG_WITH_CHN_MASK 3509

#define LOG_MAIN_TYPE_OPERATION 4
#define LOG_IP_SIZE 46
#define LOG_USER_SIZE 64
#define LOG_DETAIL_SIZE 512

struct log_info {
    int32_t mainType;
    int32_t reserved0;
    int64_t subType;
    int32_t reserved1;
    int32_t pts;       // set by the core service
    int32_t parameter;
    int32_t remote;    // 1: done from the web interface
    int32_t chanNo;    // channel + 1, a disk's number, or 0
    char ip[LOG_IP_SIZE];
    char user[LOG_USER_SIZE];
    char reserved2[2];
    int32_t size;      // bytes of detail in use
    unsigned char detail[LOG_DETAIL_SIZE];
    char reserved3[8];
};
static_assert(sizeof(log_info) == 672);
static_assert(offsetof(log_info, mainType) == 0);
static_assert(offsetof(log_info, subType) == 8);
static_assert(offsetof(log_info, pts) == 20);
static_assert(offsetof(log_info, parameter) == 24);
static_assert(offsetof(log_info, remote) == 28);
static_assert(offsetof(log_info, chanNo) == 32);
static_assert(offsetof(log_info, ip) == 36);
static_assert(offsetof(log_info, user) == 82);
static_assert(offsetof(log_info, size) == 148);
static_assert(offsetof(log_info, detail) == 152);
static_assert(offsetof(log_info, reserved3) == 664);

struct log_info_with_chn_mask {
    log_info log;
    uint64_t chn_mask; // channels (or alarm inputs/outputs) the change was copied to
};
static_assert(sizeof(log_info_with_chn_mask) == 680);
static_assert(offsetof(log_info_with_chn_mask, log) == 0);
static_assert(offsetof(log_info_with_chn_mask, chn_mask) == 672);

// Zeroes the entry and fills main type 4, remote 1, the client address
// (REMOTE_ADDR, cut at 45 characters) and the acting user. 0, or -1 for null.
int cgi_init_log_info(log_info *entry);

// Sends a masked entry (request 3509) without waiting and closes the channel.
void cgi_send_log_with_chn_mask(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask);
