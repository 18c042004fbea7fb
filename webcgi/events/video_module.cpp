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
#define ROUTE(path, handler) {path, handler},
#include "video_routes.def"
#undef ROUTE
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

WEBRES_MODULE_TABLE(video, video_web_res)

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
