// The channel to the core service: send one request and, unless told not
// to, wait until a reply builder has set g_callback_done.
#pragma once
#include "cgi_reply.h"
#include "kxsocket.h"

#define REQUEST_REPLY_OFFSET 5000
#define CGI_IPC_SOCKET "/var/run/kxsocket"
#define CGI_IPC_SEND_TRIES 3000
#define CGI_IPC_SEND_PAUSE_MS 10
#define CGI_IPC_POLL_MS 40
#define CGI_IPC_NO_WAIT 1

typedef kx_sock_callback ipc_callback;

// flag 1: return after the first accepted send; otherwise wait up to the
// code's count of polls. 0, or -1 when callback is null.
int cgi_start_ipc(ipc_callback callback, int request_code, int payload_size, const void *payload, int flag);
int cgi_stop_ipc();

// Number of 40 ms polls the reply to `request_code` may take.
int get_ipc_wait_count(int request_code);
