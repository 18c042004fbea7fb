// Used only while the framework has no operation-log record yet.
#pragma once
#include <cstddef>
#include <cstdint>

#define REQUEST_WRITE_LOG 3485

struct log_info {
    int32_t mainType;
    int32_t reserved0;
    int64_t subType;
    int32_t reserved1;
    int32_t pts;
    int32_t parameter;
    int32_t remote;
    int32_t chanNo;
    char ip[46];
    char user[64];
    char reserved2[2];
    int32_t size;
    unsigned char detail[512];
    char reserved3[8];
};
static_assert(sizeof(log_info) == 672);

int cgi_init_log_info(log_info *entry);
