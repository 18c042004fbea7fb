// The alarm module's route table and reply dispatcher.
#include "alarm_module.h"

#include "dispatchreq.h"
#include "alarm_records.h"
#include "log_record.h"
#include "web_utils.h"

#include <algorithm>

namespace {
// Rows in the module's order.
const WebRes alarm_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "alarm_routes.def"
#undef ROUTE
};
// The route count is fixed at 18; a row added to alarm_routes.def fails the build until this
// number changes.
static_assert(sizeof(alarm_web_res) / sizeof(alarm_web_res[0]) == 18);

struct AlarmReply {
    int code;
    alarm_reply_builder builder;
    // Bytes per record in the reply data.
    unsigned record_size;
};

// The sizes match the 24-byte ipc_alarm_out_status and the 56-byte ipc_alarm_in_status asserted in
// alarm_records.h.
const AlarmReply alarm_replies[] = {
    {8296, on_get_camera_alarm_output_cb, 24}, // ipc_alarm_out_status
    {8298, on_get_camera_alarm_input_cb, 56},  // ipc_alarm_in_status
};
static_assert(sizeof(alarm_replies) / sizeof(alarm_replies[0]) == 2);
} // namespace

WEBRES_MODULE_TABLE(alarm, alarm_web_res)

void on_alarm_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : alarm_replies) {
        if (r.code != header->code)
            continue;
        // Whole records only: 112 bytes of reply 8298 give a count of 2, and any remainder is
        // dropped. Codes not in the table are ignored.
        r.builder(int(header->size / r.record_size), data);
        return;
    }
}

void alarm_notice(int code, const void *payload, int size) {
    // Does not wait for a reply; the channel is closed right after the send.
    cgi_start_ipc(on_alarm_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

void alarm_log(int32_t parameter, int32_t chan_no) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = ALARM_LOG_SUB_TYPE;
    entry.parameter = parameter;
    entry.chanNo = chan_no;
    alarm_notice(REQUEST_WRITE_LOG, &entry, sizeof entry);
}

bool read_camera_alarm_set(json_object *body, int max_rows, camera_alarm_set *set) {
    set->channel = body ? json_key_or(body, "chnid", 0) : -1;
    if (set->channel < 0 || set->channel >= MAX_CHANNELS || on_cgi_get_int_from_json(body, "alarmCnt", &set->count) != 0)
        return false;
    // rows never exceeds max_rows, while count keeps the sent value.
    set->rows = std::min(set->count, max_rows);
    set->mask = get_copy_flag_by_json(body, "copyChn", "copyCnt");
    return true;
}
