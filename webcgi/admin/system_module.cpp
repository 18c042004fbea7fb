/*
 * Routes the system module's web requests through a table built from system_routes.def, and turns
 * the core service's replies into page replies. on_system_ipc_callback receives each reply. The
 * upgrade reply sets g_callback_done directly. Every other code is looked up in kReplies and
 * handed to its builder with a record count taken from the byte size, and unknown codes are
 * dropped. system_send_log sends a log entry without waiting for a reply.
 */
#include "system_misc.h"
#include "system_module.h"
#include "system_store_records.h"
#include "system_maintenance.h"
#include "system_status_routes.h"

#include "dispatchreq.h"
#include "log_record.h"
#include "session.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
typedef int (*reply_builder)(int count, const void *data);

struct SystemReply {
    int32_t code;
    reply_builder builder;
    // The reply's byte size is divided by this, so a partial last record is dropped and a size of
    // 1 makes the count the byte count.
    uint32_t record_size;
};

const SystemReply kReplies[] = {
    {REQUEST_LOGIN_FROM_MAIL + REQUEST_REPLY_OFFSET, on_user_login_from_mail_cb, 4},
    {8488, on_log_web_get_log_detail_cb, 1}, // count = bytes: the text is read no further than received
    {8494, on_log_web_export_info_cb, sizeof(log_export_reply)},
    {8495, on_log_search_info_cb, sizeof(log_search_reply)},
    {REQUEST_GET_AUDIO_FILE_LIST + REQUEST_REPLY_OFFSET, on_get_audio_file_list_cb, sizeof(audio_file)},
    {REQUEST_ADD_AUDIO_FILE + REQUEST_REPLY_OFFSET, on_cgi_common_json_cb, 4},
    {REQUEST_DEL_AUDIO_FILE + REQUEST_REPLY_OFFSET, on_cgi_common_json_cb, 4},
    {REQUEST_SET_AUDIO_FILE + REQUEST_REPLY_OFFSET, on_cgi_common_json_cb, 4},
    {REQUEST_PLAY_AUDIO_FILE + REQUEST_REPLY_OFFSET, on_cgi_common_json_cb, 4},
    {REQUEST_MODIFY_POE_CAMERA_PWD + REQUEST_REPLY_OFFSET, on_modify_poe_camera_pwd_cb, 4},
    {REQUEST_EXPORT_DIAGNOSIS + REQUEST_REPLY_OFFSET, on_export_diagnosis_cb, 1}, // count = bytes
    {REQUEST_GET_SYSTEM_INFO + REQUEST_REPLY_OFFSET, on_get_system_info_cb, sizeof(device_info)},
    {6715, on_check_nvr_online_upgrade_cb, sizeof(online_upgrade_info)},
    {6716, on_get_online_upgrade_cb, 4},
    {6717, on_del_online_upgrade_cb, 4},
    {8350, on_start_upgrade_camera_cb, sizeof(camera_upgrade_result)},
    {8365, on_check_ipc_online_upgrade_cb, 64 * sizeof(online_upgrade_info)},
};

const WebRes system_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "system_routes.def"
#undef ROUTE
};

} // namespace

int system_session_param(const char *key, int def) { return get_param_int(KXDB_PATH, key, def); }

WEBRES_MODULE_TABLE(system, system_web_res)

void on_system_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    // A reply missing its header or its data is ignored, so no builder runs and g_callback_done is
    // left as it was.
    if (!data || !header)
        return;
    int32_t code = header->code;
    uint32_t size = header->size;
    if (code == REQUEST_UPGRADE_SYSTEM + REQUEST_REPLY_OFFSET) {
        // Fewer than four bytes carry no result, and g_callback_done keeps its value.
        if (size < sizeof(int32_t))
            return;
        int32_t result;
        memcpy(&result, data, sizeof result);
        // A success code 0 is stored as 1, so that 0 still means no reply came; any other code is
        // stored as it is, e.g. -3 stays -3.
        g_callback_done.store(result == 0 ? 1 : result);
        return;
    }
    for (const auto &r : kReplies)
        if (r.code == code) {
            // Example: a 656-byte reply to 6715 gives 656 / 328 = 2 records; an 8365 reply counts
            // whole sets of 64 records.
            r.builder(int(size / r.record_size), data);
            return;
        }
}

void system_send_log(int sub_type, int parameter, const char *user) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = sub_type;
    entry.parameter = parameter;
    entry.chanNo = 0;
    // Without a user the entry keeps the acting user that cgi_init_log_info set; a long name is
    // cut to the field.
    if (user)
        snprintf(entry.user, sizeof entry.user, "%s", user);
    // The entry is sent with CGI_IPC_NO_WAIT, so the caller goes on without a reply.
    cgi_start_ipc(on_system_ipc_callback, REQUEST_WRITE_LOG, sizeof entry, &entry, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}
