// The socket library: one connection of this process to the core service.
// kx_sock_init opens it (or, when it is open, only sets the dispatcher), the
// library's own thread hands every reply to the dispatcher, kx_sock_uninit
// closes it. All three calls also work from inside a delivery.
#pragma once
#include "kx_wire.h"

#include <cstdint>

// (a library value callers do not use, the reply header, the data or null
// when the reply carries none)
typedef void (*kx_sock_callback)(void *context, const ipc_msg_header *header, const void *data);

// Connects to the socket at the recorder path `path`. 0 when connected,
// -1 otherwise (a later send tries to connect again).
int kx_sock_init(kx_sock_callback callback, int arg1, int arg2, const char *path);

// Writes one request. 0 when the whole message was written, -1 when it
// could not be (no connection, closed peer, no callback registered).
int kx_sock_send_msg(int dest, int code, const void *data, int size, uint64_t arg);

// Stops the deliveries and closes the connection. Messages already
// accepted by kx_sock_send_msg have been handed to the peer. From inside a
// delivery it returns without waiting for that delivery to end.
int kx_sock_uninit();
