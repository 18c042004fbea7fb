// The video and event module's route table and reply dispatcher.
#include "video_module.h"

#include "dispatchreq.h"
#include "event_routes.h"
#include "vca.h"
#include "event_schedule_routes.h"
#include "camdet.h"
#include "anpr.h"

namespace {
// Rows in the module's order; the routes of handlers not built yet are left
// out, so a request for one produces no output, as for any unknown path.
const WebRes video_web_res[] = {
    {"/6000", on_get_osd_info},
    {"/6001", on_set_osd_info},
    {"/6002", OnSetOSDName},
    {"/6018", on_get_privacy_masks},
    {"/6019", on_set_privacy_mask},
    {"/6997", on_get_osdconfig},
    {"/6996", on_set_osdconfig},
    {"/6115", on_get_privacy_mask_ovf},
    {"/6116", on_get_ipc_model_type},
    {"/6173", on_delete_privacy_mask},
    // Motion and smart-event settings.
    {"/6010", on_get_movedetect_info},
    {"/6012", on_set_movedetect_info},
    {"/6112", on_set_motion_dialog},
    {"/6113", on_set_movedetect_and_schedule},
    {"/6114", on_set_movedetect_params},
    {"/6117", on_set_move_action},
    {"/6119", on_set_move_others},
    {"/6148", on_get_smart_event_schedule},
    {"/6149", on_set_smart_event_schedule},
    {"/6150", on_set_vca_allrtm_others},
    {"/6151", on_get_vca_common_para},
    // Video analysis.
    {"/6132", on_get_vca_region},
    {"/6133", on_set_vca_region},
    {"/6134", on_get_vca_motion},
    {"/6135", on_set_vca_motion},
    {"/6136", on_get_vca_tamper},
    {"/6137", on_set_vca_tamper},
    {"/6138", on_get_vca_line},
    {"/6139", on_set_vca_line},
    {"/6140", on_get_vca_loitering},
    {"/6141", on_set_vca_loitering},
    {"/6142", on_get_vca_human},
    {"/6143", on_set_vca_human},
    {"/6146", on_get_vca_settings},
    {"/6147", on_set_vca_settings},
    {"/6157", on_get_vca_support},
    {"/6171", on_set_vca_leftremove},
    {"/6172", on_get_vca_leftremove},
    {"/6192", on_get_ipc_vca_line2},
    {"/6193", on_set_ipc_vca_line2},
    {"/6194", on_get_ipc_vca_settings2},
    {"/6195", on_set_ipc_vca_settings2},
    // Event schedules, video loss, batch trigger targets, event PTZ entries,
    // snapshots and exceptions.
    {"/6011", OnGetMotionSchedule},
    {"/6013", OnSetMotionSchedule},
    {"/6014", on_get_videolost_info},
    {"/6015", on_get_videolost_schedule},
    {"/6016", on_set_videolost_info},
    {"/6017", on_set_videolost_schedule},
    {"/6094", on_get_videoloss_info},
    {"/6095", on_set_videoloss_info},
    {"/6118", on_set_move_email_sche},
    {"/6120", on_get_move_email_sche},
    {"/6121", on_set_videolost_audible_sche},
    {"/6122", on_set_videolost_email_sche},
    {"/6123", on_set_videolost_others},
    {"/6124", on_get_videolost_email_sche},
    {"/6125", on_set_alarmin_audible_sche},
    {"/6126", on_set_alarmin_email_sche},
    {"/6127", on_set_alarm_others},
    {"/6128", on_get_alarmin_email_sche},
    {"/6129", on_get_alarmin_audible_sche},
    {"/6152", on_set_move_effective_sche},
    {"/6153", on_get_move_effective_sche},
    {"/6158", on_get_move_ptz_sche},
    {"/6159", on_set_move_ptz_sche},
    {"/6160", on_set_ptz_params},
    {"/6161", on_get_ptz_params},
    {"/6162", on_delete_ptz_params},
    {"/6163", on_update_ptz_params},
    {"/6164", on_delete_ptz_params_batch},
    {"/6165", on_set_videoloss_ptz_sche},
    {"/6166", on_get_videoloss_ptz_sche},
    {"/6167", on_set_alarmin_ptz_sche},
    {"/6168", on_get_alarmin_ptz_sche},
    {"/6169", on_get_alarmin_effective_sche},
    {"/6170", on_set_alarmin_effective_sche},
    {"/6174", on_get_snapshot_schedule},
    {"/6175", on_set_snapshot_schedule},
    {"/6176", on_get_snapshot_setting_params},
    {"/6177", on_set_snapshot_setting_params},
    {"/6178", on_set_snapshot_batch_setting},
    {"/6998", on_set_exception},
    {"/6999", on_get_exception},
    // Camera-side detections: alarm input, audio alarm, motion map, fisheye,
    // privacy-mask editing and people counting.
    {"/6090", on_get_cameraio},
    {"/6091", on_set_cameraio},
    {"/6092", on_get_volumedetect},
    {"/6093", on_set_volumedetect},
    {"/6098", on_get_motion_map},
    {"/6130", on_get_fisheye_info},
    {"/6131", on_cgi_set_fisheye_mode},
    {"/6196", on_cgi_check_fisheye_info},
    {"/6197", on_cgi_set_fisheye_info},
    {"/6198", on_cgi_set_privacy_edit},
    {"/6144", on_get_vca_people},
    {"/6145", on_set_vca_people},
    {"/6154", on_vca_clear_people_count},
    {"/6096", on_cgi_get_ipc_regional_info},
    {"/6097", on_cgi_set_ipc_regional_info},
    // Plate recognition.
    {"/6179", on_get_anpr_mode_params},
    {"/6180", on_set_anpr_mode_params},
    {"/6181", on_get_anpr_settings},
    {"/6182", on_set_anpr_settings},
    {"/6183", on_set_anpr_del_lpr_plate},
    {"/6184", on_set_anpr_add_lpr_plate},
    {"/6185", on_set_anpr_update_lpr_plate},
    {"/6186", on_get_anpr_support_anpr},
    {"/6189", on_get_ipc_zoom_state},
    {"/6190", on_get_ipc_anpr_wildcards},
    {"/6191", on_set_ipc_anpr_wildcards},
};

struct VideoReply {
    int code;
    video_reply_builder builder; // null: builder not built yet, the reply is dropped
    unsigned record_size;
};

// Every reply code of the module with its record size. Rows whose builder is
// null belong to routes that are not built yet; their replies are dropped
// like unknown codes, so a waiting handler would time out.
const VideoReply video_replies[] = {
    {6207, on_get_ipc_anpr_wildcards_cb, 228},
    {6208, on_set_ipc_anpr_wildcards_cb, 4},
    {6209, on_get_ipc_vca_line2_cb, 628},
    {6210, on_set_ipc_vca_line2_cb, 4},
    {6211, on_get_ipc_vca_settings2_cb, 356},
    {6212, on_set_ipc_vca_settings2_cb, 4},
    {6215, on_get_ipc_zoom_state_cb, 12},
    {6220, on_cgi_get_ipc_regional_info_cb, 26912},
    {6221, on_cgi_set_ipc_regional_info_cb, 4},
    {7502, on_get_ipc_privacy_mask_cb, 2832},
    {7503, on_get_ipc_model_type_cb, 4},
    {8206, on_get_motion_map_cb, 332},
    {8210, on_set_osdconfig_cb, 4},
    {8211, on_get_osdconfig_cb, 848},
    {8213, on_get_cameraio_cb, 92},
    {8215, on_get_volumedetect_cb, 112},
    {8231, on_cgi_set_fisheye_mode_cb, 4},
    {8232, on_get_fisheye_info_cb, 20},
    {8237, on_get_vca_region_cb, 4480},
    {8238, on_get_vca_region_cb, 4480},
    {8239, on_get_vca_motion_cb, 4480},
    {8240, on_get_vca_tamper_cb, 4480},
    {8241, on_get_vca_line_cb, 612},
    {8242, on_get_vca_loitering_cb, 4480},
    {8243, on_get_vca_human_cb, 4480},
    {8244, on_vca_set_result_cb, 4},
    {8245, on_vca_set_result_cb, 4},
    {8246, on_vca_set_result_cb, 4},
    {8247, on_vca_set_result_cb, 4},
    {8248, on_vca_set_result_cb, 4},
    {8249, on_vca_set_result_cb, 4},
    {8250, on_vca_set_result_cb, 4},
    {8253, on_get_vca_people_cb, 26536},
    {8254, on_vca_set_result_cb, 4},
    {8257, on_get_vca_support_cb, 44},
    {8259, on_get_vca_settings_cb, 64},
    {8260, on_vca_set_result_cb, 4},
    {8261, on_vca_set_result_cb, 4},
    {8268, on_get_vca_leftremove_cb, 4468},
    {8269, on_vca_set_result_cb, 4},
    {8289, on_get_anpr_settings_cb, 5496},
    {8290, on_set_anpr_settings_cb, 4},
    {8293, on_get_anpr_support_anpr_cb, 12},
    {8353, on_cgi_set_privacy_edit_cb, 4},
    {8373, on_cgi_check_fisheye_info_cb, 20},
    {8374, on_cgi_set_fisheye_info_cb, 4},
};
static_assert(sizeof(video_replies) / sizeof(video_replies[0]) == 46);
} // namespace

WEBRES_MODULE(video, video_web_res)

void on_video_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : video_replies) {
        if (r.code != header->code)
            continue;
        if (r.builder)
            r.builder(int(header->size / r.record_size), data);
        return;
    }
}
