/*
 * Starts no exchange: cgi_start_ipc only checks the callback and clears the done flag, and log
 * records start zeroed.
 */
#include "cgi_ipc.h"
#include "log_record.h"

#include <cstring>

int cgi_start_ipc(ipc_callback callback, int, int, const void *, int) {
    if (!callback)
        return -1;
    g_callback_done.store(0);
    return 0;
}

int cgi_stop_ipc() { return 0; }

int cgi_init_log_info(log_info *entry) {
    if (!entry)
        return -1;
    memset(entry, 0, sizeof *entry);
    return 0;
}
