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
    {"/1000", on_user_login},
    {"/1001", on_change_language},
    {"/1002", on_get_log_info},
    {"/1003", on_download_logfile},
    {"/1004", on_restart_device},
    {"/1005", on_get_restart_state},
    {"/1006", on_restore_device},
    {"/1007", on_export_config},
    {"/1008", on_import_config},
    {"/1009", on_get_system_info},
    {"/1010", on_upgrade_system},
    {"/1011", on_clean_upgrade_files},
    {"/1012", on_set_system_info},
    {"/1013", on_download_config},
    {"/6070", on_get_user_list},
    {"/6071", on_add_new_user},
    {"/6072", on_set_user_info},
    {"/6073", on_del_user_info},
    {"/6080", on_get_general_info},
    {"/6081", on_set_general_info},
    {"/1014", on_user_logout},
    {"/1015", on_get_log_type_list},
    {"/1016", on_get_auto_maintenance},
    {"/1017", on_set_auto_maintenance},
    {"/1018", on_user_login_from_mail},
    {"/json", on_get_language_page},
    {"/1019", on_system_noop},
    {"/vb.htm", on_http_option},
    {"/oem", on_upload_oem},
    {"/dw.cgi", on_dw_download},
    {"/ipc", on_assign_ipc_ip},
    {"/6074", on_get_oem_user_list},
    {"/1030", on_get_upnp_info},
    {"/1031", on_set_upnp_info},
    {"/1021", on_get_log_details},
    {"/1023", on_clear_dbup_flag},
    {"/1020", on_get_system_info},
    {"/1022", on_check_download_log},
    {"/6075", on_modify_poe_camera_pwd},
    {"/6076", on_notify_poe_camera_pwd},
    {"/6077", on_cgi_set_user_info},
    {"/1032", on_get_auto_reboot},
    {"/1033", on_set_auto_reboot},
    {"/6082", on_upgrade_camera},
    {"/6084", on_stop_upgrade_camera},
    {"/6083", on_start_upgrade_camera},
    {"/6085", on_get_online_upgrade},
    {"/6086", on_del_online_upgrade},
    {"/6087", on_check_nvr_online_upgrade},
    {"/6088", on_nvr_online_upgrade},
    {"/6089", on_check_ipc_online_upgrade},
    {"/1034", on_cgi_upgrade_system_init},
    {"/6300", on_get_access_filter},
    {"/6301", on_set_access_filter},
    {"/6310", on_export_diagnosis},
    {"/6311", on_download_diagnosis},
    {"/6320", on_get_audio_file_list},
    {"/6321", on_upload_audio_file},
    {"/6322", on_add_audio_file},
    {"/6323", on_del_audio_file},
    {"/6324", on_set_audio_file},
    {"/6325", on_play_audio_file},
    {"/1024", on_clear_permission_update},
};

int session_param(const char *key, int def) { return get_param_int(KXDB_PATH, key, def); }

__attribute__((constructor)) void system_module_limits() { session_set_param_reader(session_param); }
} // namespace

WEBRES_MODULE(system, system_web_res)

void on_system_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!data || !header)
        return;
    int32_t code = header->code;
    uint32_t size = header->size;
    if (code == REQUEST_UPGRADE_SYSTEM + REQUEST_REPLY_OFFSET) {
        if (size < sizeof(int32_t))
            return;
        int32_t result;
        memcpy(&result, data, sizeof result);
        g_callback_done.store(result == 0 ? 1 : result);
        return;
    }
    for (const auto &r : kReplies)
        if (r.code == code) {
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
    if (user)
        snprintf(entry.user, sizeof entry.user, "%s", user);
    cgi_start_ipc(on_system_ipc_callback, REQUEST_WRITE_LOG, sizeof entry, &entry, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}
