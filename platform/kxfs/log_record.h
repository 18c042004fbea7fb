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

// ---- reading the log back: search, export, detail ----

#define REQUEST_SEARCH_LOG 3495
#define REQUEST_EXPORT_LOG 3494
#define REQUEST_GET_LOG_DETAIL 3488
#define LOG_SEARCH_SUB_TYPES 100
#define LOG_PAGE_ENTRIES 100
#define LOG_EXPORT_TEXT_SIZE 4096

// A search or export request; sub type 10 in the list stands for every sub
// type of the main type, main type 1 for every main type.
struct log_search {
    int32_t start_time;
    int32_t end_time;
    int32_t main_type;
    int32_t reserved0;
    int64_t sub_types[LOG_SEARCH_SUB_TYPES];
    int32_t sub_type_count;
    int32_t page;     // from 1
    uint64_t chn_mask; // bit i = channel i
    int32_t no_chn;   // entries without a channel match too
    int32_t reserved1;
};
static_assert(sizeof(log_search) == 840);
static_assert(offsetof(log_search, sub_types) == 16);
static_assert(offsetof(log_search, sub_type_count) == 816);
static_assert(offsetof(log_search, page) == 820);
static_assert(offsetof(log_search, chn_mask) == 824);
static_assert(offsetof(log_search, no_chn) == 832);

// One page of matching entries.
struct log_search_reply {
    int32_t total;
    int32_t count;
    log_info entries[LOG_PAGE_ENTRIES];
};
static_assert(sizeof(log_search_reply) == 67208);
static_assert(offsetof(log_search_reply, entries) == 8);

// Where the export's data file lies.
struct log_export_reply {
    int32_t result;
    char path[64];
};
static_assert(sizeof(log_export_reply) == 68);

// The export data file: an int32 count, then count of these.
struct log_export_entry {
    log_info entry;
    char text[LOG_EXPORT_TEXT_SIZE];
};
static_assert(sizeof(log_export_entry) == 672 + 4096);
