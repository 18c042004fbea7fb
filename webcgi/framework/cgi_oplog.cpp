/*
 * Fills operation-log records with the current user name and the client address, and sends them to
 * the log service over the IPC channel. Each entry opens a session that does not wait for a reply
 * and closes it at once.
 */
#include "cgi_env.h"
#include "cgi_ipc.h"
#include "log_record.h"
#include "session.h"

#include <cstdio>
#include <cstring>

namespace {
// Log entries get no reply; the channel still needs a dispatcher.
void log_ipc_callback(void *, const ipc_msg_header *, const void *) {}
} // namespace

int cgi_init_log_info(log_info *entry) {
    if (!entry)
        return -1;
    // Zeroing the record first leaves every field not set here at zero.
    memset(entry, 0, sizeof *entry);
    entry->mainType = LOG_MAIN_TYPE_OPERATION;
    entry->remote = 1;
    // A failed user lookup still leaves the user field empty.
    if (get_current_username(entry->user) != 0)
        entry->user[0] = '\0';
    snprintf(entry->ip, sizeof entry->ip, "%s", cgiRemoteAddr ? cgiRemoteAddr : "");
    return 0;
}

void cgi_send_log_with_chn_mask(int32_t main_type, int32_t sub_type, int32_t parameter, uint64_t mask) {
    log_info_with_chn_mask entry;
    memset(&entry, 0, sizeof entry);
    // The record is built by cgi_init_log_info before the caller's type, subtype, parameter and
    // channel mask overwrite it.
    cgi_init_log_info(&entry.log);
    entry.log.mainType = main_type;
    entry.log.subType = sub_type;
    entry.log.parameter = parameter;
    entry.chn_mask = mask;
    cgi_start_ipc(log_ipc_callback, REQUEST_WRITE_LOG_WITH_CHN_MASK, int(sizeof entry), &entry, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}
