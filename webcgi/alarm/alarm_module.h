// The alarm module: the recorder's and the cameras' alarm inputs and
// outputs. Its routes, its reply dispatcher and the builders it calls.
#pragma once
#include "cgi_ipc.h"
#include "json_ptr.h"

#include <cstdint>

// (record count, reply data): the count is the data size divided by the
// code's record size.
typedef int (*alarm_reply_builder)(int count, const void *data);

void on_alarm_ipc_callback(void *context, const ipc_msg_header *header, const void *data);

// Recorder alarm outputs.
int on_get_nvr_alarm_output_list(const char *body);  // "/6020"
int on_get_nvr_alarm_output(const char *body);       // "/6021"
int on_set_nvr_alarm_output(const char *body);       // "/6022"
int on_set_nvr_alarm_output_state(const char *body); // "/6023"
int on_get_all_alarmout_names(const char *body);     // "/6032"

// Recorder alarm inputs and their week schedule.
int on_get_nvr_alarm_input_list(const char *body);         // "/6060"
int on_get_nvr_alarm_input_and_schedule(const char *body); // "/6061"
int on_set_nvr_alarm_input_and_schedule(const char *body); // "/6062"
int on_set_nvr_alarm_input_name(const char *body);         // "/6063"
int on_set_nvr_alarm_input_basic(const char *body);        // "/6064"
int on_get_all_alarmin_names(const char *body);            // "/6034"

// Recorder alarm input actions.
int on_get_nvr_alarm_input(const char *body); // "/6026"
int on_set_nvr_alarm_input(const char *body); // "/6027"

// Camera alarm inputs.
int on_get_camera_alarm_input(const char *body); // "/6024"
int on_set_camera_alarm_input(const char *body); // "/6025"
int on_get_camera_alarm_input_cb(int count, const void *data);

// Camera alarm outputs.
int on_get_camera_alarm_output(const char *body);       // "/6028"
int on_set_camera_alarm_output(const char *body);       // "/6029"
int on_set_camera_alarm_output_state(const char *body); // "/6033"
int on_get_camera_alarm_output_cb(int count, const void *data);

// Shared by the module's handlers.
// Sends `code` without waiting on the module's channel and closes it.
void alarm_notice(int code, const void *payload, int size);
// An operation-log entry 204/`parameter` with `chanNo` (request 3485).
void alarm_log(int32_t parameter, int32_t chan_no);

// The head of a camera alarm set ("/6025", "/6029"): the body's "chnid", its
// "alarmCnt" and the channels to copy to.
struct camera_alarm_set {
    int channel = -1;
    int count = 0; // as sent
    int rows = 0;  // the count bounded by the camera's rows
    uint64_t mask = 0;
};
// false when the channel is not 0..63 or "alarmCnt" is missing.
bool read_camera_alarm_set(json_object *body, int max_rows, camera_alarm_set *set);
// f(element, alarmId) for each of the first set.rows "dialog" elements whose
// "alarmId" names one of the camera's rows.
template <class F> void for_each_camera_alarm_dialog(json_object *body, const camera_alarm_set &set, int max_rows, F f) {
    json_object *dialog = json_member(body, "dialog");
    for (int i = 0; i < set.rows; i++) {
        json_object *el = json_list_object(dialog, size_t(i));
        if (!el)
            continue;
        const int a = json_key_or(el, "alarmId", 0);
        if (a < 0 || a >= max_rows)
            continue;
        f(el, a);
    }
}
