// The camera module's route table and reply dispatcher.
#include "camera_module.h"

#include "dispatchreq.h"

#include <atomic>

namespace {
// Rows in the module's order; the routes of handlers not built yet are left
// out, so a request for one produces no output, as for any unknown path.
const WebRes camera_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "camera_routes.def"
#undef ROUTE
};

struct CameraReply {
    int code;
    camera_reply_builder builder; // null: builder not built yet, the reply is dropped
    unsigned record_size;
};

// Every reply code of the module with its record size. Rows whose builder is
// null belong to routes that are not built yet; their replies are dropped
// like unknown codes, so a waiting handler would time out.
const CameraReply camera_replies[] = {
    {6213, on_cgi_get_watermark_cb, 44},
    {6216, on_cgi_set_watermark_cb, 4},
    {6217, on_cgi_get_ipc_event_stream_cb, 24},
    {6218, on_cgi_set_ipc_event_stream_cb, 4},
    {6219, on_cgi_get_ipc_lpr_night_mode_cb, 8},
    {6262, on_cgi_get_ptz_support_cb, 4},
    {6421, on_cgi_set_pos_info_cb, 4},
    {6423, on_cgi_set_report_auto_backup_cb, 1}, // count = bytes
    {7290, on_cgi_set_peoplecnt_settings_cb, 4},
    {7291, on_cgi_set_peoplecnt_db_reset_cb, 4},
    {7292, on_cgi_set_peoplecnt_liveview_reset_cb, 4},
    {7293, on_cgi_set_peoplecnt_action_cb, 4},
    {7503, on_web_get_ipc_model_type_cb, 4},
    {7505, on_web_get_channels_model_cb, 10496},
    {7507, on_cgi_get_ipc_type_cb, 164},
    {8100, on_get_record_calendar_text_cb, 36},
    {8200, on_search_ipc_cb, 760},
    {8201, on_get_ipc_list_cb, 1040},
    {8202, on_test_ipc_connect_cb, 4},
    {8203, on_set_ipc_stream_info_cb, 8},
    {8204, on_get_ipc_stream_info_cb, 620},
    {8205, on_modify_ipc_ip_cb, 4},
    {8221, on_get_ipc_ipcimage_enhancement_cb, 4},
    {8222, on_set_ipc_ipcimage_enhancement_cb, 4},
    {8223, on_get_ipc_ipcimage_display_cb, 4},
    {8224, on_set_ipc_ipcimage_display_cb, 4},
    {8225, on_get_ipc_common_param_cb, 4},
    {8226, on_set_ipc_common_param_cb, 4},
    {8227, on_test_ipc_connect_cb, 4},
    {8230, on_get_modify_ipc_ip_result_cb, 3344},
    {8271, on_get_ipc_image_area_cb, 364},
    {8273, on_get_ipc_image_schedule_cb, 26180},
    {8275, on_get_ipc_exposure_schedule_cb, 29188},
    {8277, on_get_ipc_image_schedule2_cb, 26180},
    {8278, on_get_ipc_image_daynight_cb, 1088},
    {8294, on_cgi_get_auto_tracking_status_cb, 26520},
    {8307, on_web_get_motion_status_cb, 4},
    {8358, on_cgi_get_ipc_motion_cb, 26504},
    {8360, on_cgi_query_ipc_text_cb, 1}, // count = bytes
    {8366, on_cgi_set_ipc_motion_cb, 4},
    {8371, on_cgi_get_ipc_audio_info_cb, 5968},
    {8372, on_cgi_set_ipc_audio_info_cb, 4},
    {8375, on_cgi_set_auto_tracking_status_cb, 4},
    {8376, on_cgi_get_ipc_system_info_cb, 888},
    {8377, on_cgi_get_ipc_custom_param_cb, 520},
    {8379, on_cgi_ipc_online_upgrade_cb, 264},
    {8381, on_cgi_set_face_config_cb, 4},
    {8385, on_cgi_start_upgrade_ipc_cb, 4},
    {8386, on_cgi_get_upgrade_ipc_status_cb, 264},
    {8493, on_get_record_calendar_cb, 132},
    {9002, on_get_qt_cmd_result_cb, 4},
    {9003, on_get_qt_cmd_result_cb, 4},
    {9004, on_get_get_chip_code_cb, 4},
};
static_assert(sizeof(camera_replies) / sizeof(camera_replies[0]) == 53);
} // namespace

WEBRES_MODULE_TABLE(camera, camera_web_res)

namespace {
// The data size of the reply being built; set on the reply side before the
// builder runs, for builders that read a text to the data's end.
std::atomic<uint32_t> g_camera_reply_bytes{0};
} // namespace

size_t camera_reply_bytes() { return g_camera_reply_bytes.load(std::memory_order_acquire); }

void on_camera_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : camera_replies) {
        if (r.code != header->code)
            continue;
        g_camera_reply_bytes.store(header->size, std::memory_order_release);
        if (r.builder)
            r.builder(int(header->size / r.record_size), data);
        return;
    }
}
