// Used only while the framework has no core-service channel yet: the same
// declarations, with a channel that accepts nothing.
#pragma once
#include "cgi_reply.h"

#include <cstddef>
#include <cstdint>

#define REQUEST_REPLY_OFFSET 5000
#define CGI_IPC_NO_WAIT 1

struct ipc_msg_header {
    uint32_t magic;
    uint32_t sender;
    uint32_t sequence;
    int32_t code;
    uint32_t flags;
    uint32_t size;
};
static_assert(offsetof(ipc_msg_header, code) == 12);
static_assert(offsetof(ipc_msg_header, size) == 20);

typedef void (*ipc_callback)(void *context, const ipc_msg_header *header, const void *data);

int cgi_start_ipc(ipc_callback callback, int request_code, int payload_size, const void *payload, int flag);
int cgi_stop_ipc();
