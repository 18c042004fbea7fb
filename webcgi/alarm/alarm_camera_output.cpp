// A camera's own alarm outputs: their state from the core service with the
// stored names, delays and schedules; saving and copying them; switching one
// output by hand.
#include "alarm_module.h"
#include "alarm_store.h"

#include "event_store.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <algorithm>
#include <cstring>
#include <memory>

int on_get_camera_alarm_output(const char *body) {
    json_ptr o = json_parse_body(body);
    // The channel goes out as a bare int32_t payload. A body without chnid means channel 0.
    const int32_t c = o ? json_key_or(o.get(), "chnid", 0) : -1;
    if (c < 0 || c >= MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_start_ipc(on_alarm_ipc_callback, REQUEST_GET_IPC_ALARM_OUT, sizeof c, &c, 0);
    // As with the inputs, the callback sets g_callback_done. An unset flag gets the error reply
    // here.
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    return 0;
}

// Both outputs whatever the camera's count; a reply shorter than one record
// is not answered.
int on_get_camera_alarm_output_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    ipc_alarm_out_status st;
    std::memcpy(&st, data, sizeof st);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "chnid", st.chnid);
    json_add_int(reply.get(), "alarmCnt", st.alarmCnt);
    json_object *list = json_object_new_array();
    // One heap schedule is reused for each output.
    auto s = std::make_unique<schedule>();
    for (int i = 0; i < CAMERA_ALARM_OUTS; i++) {
        const event_chn_key k{st.chnid, i};
        alarm_chnOut_event_name name;
        read_alarm_chnOut_event_name(VODAVED_DB, &name, &k);
        // Name and schedule come from the store per output and are paired with the status arrays
        // at the same index.
        read_alarm_chnOut_effective_schedule(VODAVED_DB, s.get(), &k);
        json_object *out = json_object_new_object();
        json_add_int(out, "alarmType", st.alarmType[i]);
        json_add_int(out, "alarmStatus", st.alarmStatus[i]);
        json_object_object_add(out, "alarmName", json_field_text(name.name));
        json_add_int(out, "delayTime", name.delayTime);
        json_object_object_add(out, "effective", get_schedule_json_object(s.get()));
        json_object_array_add(list, out);
    }
    json_object_object_add(reply.get(), "alarm", list);
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_set_camera_alarm_output(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *j = o.get();
    camera_alarm_set head;
    if (!read_camera_alarm_set(j, CAMERA_ALARM_OUTS, &head))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int c = head.channel, count = head.count, k = head.rows;
    const uint64_t mask = head.mask;

    // Every record of the request is stored, or none.
    store::transaction txn(VODAVED_DB);
    // A transaction that failed to start counts as failed, so nothing is written and the error
    // reply follows at the end.
    bool failed = !txn.ok();
    auto s = std::make_unique<schedule>();
    for_each_camera_alarm_dialog(j, head, CAMERA_ALARM_OUTS, [&](json_object *el, int a) {
        const event_chn_key key{c, a};
        // A dialog without a readable effective schedule keeps the stored one.
        if (!failed && get_schedule_by_json(el, "effective", s.get()) == 0)
            failed = write_alarm_chnOut_effective_schedule(VODAVED_DB, s.get(), &key) != 0;
        if (mask && !failed)
            failed = read_alarm_chnOut_effective_schedule(VODAVED_DB, s.get(), &key) != 0 ||
                     copy_alarm_chnOut_effective_schedules(VODAVED_DB, s.get(), a, mask) != 0;
    });

    ipc_alarm_out_set set{};
    json_object *alarms = json_member(j, "alarm");
    for (int i = 0; i < k; i++) {
        json_object *el = json_list_object(alarms, size_t(i));
        if (!el)
            continue;
        set.entry[i].index = i;
        set.entry[i].alarmType = json_int_or(el, "alarmType", 0);
        alarm_chnOut_event_name row{};
        row.chnid = c;
        row.index = i;
        row.delayTime = json_int_or(el, "delayTime", 0);
        json_get_text(el, "alarmName", row.name, sizeof row.name);
        // The || skips the write once anything has failed.
        failed = failed || write_alarm_chnOut_event_name(VODAVED_DB, &row) != 0;
        if (mask && !failed)
            failed = edit_alarm_chnOut_event_names(VODAVED_DB, i, [&](alarm_chnOut_event_name *rows, int n) {
                for (int ch = 0; ch < n; ch++)
                    if (mask >> ch & 1)
                        rows[ch].delayTime = row.delayTime;
            }) != 0;
    }
    // One check covers both the writes and the commit, and the notices follow only when both
    // succeeded.
    if (failed || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    set.alarmCnt = count;
    // The edited channel's bit joins the copy targets. For example, c = 0 with mask 0b110 gives
    // 0b111.
    set.chn_mask = mask | uint64_t(1) << c;
    alarm_notice(REQUEST_SET_IPC_ALARM_OUT, &set, sizeof set);
    alarm_notice(REQUEST_UPDATE_CHN_ALARM_OUT, &set.chn_mask, sizeof set.chn_mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_camera_alarm_output_state(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ipc_alarm_out_state st{};
    st.chnid = json_key_or(o.get(), "chnid", 0);
    st.alarmId = json_key_or(o.get(), "alarmId", 0);
    st.state = json_int_or(o.get(), "state", 0);
    // Only a camera's own outputs can be switched.
    if (st.chnid < 0 || st.chnid >= MAX_CHANNELS || st.alarmId < 0 || st.alarmId >= CAMERA_ALARM_OUTS)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Nothing is stored. The switch reaches the core service only as a notice, and OK is replied
    // without waiting for an answer.
    alarm_notice(REQUEST_SET_IPC_ALARM_OUT_STATE, &st, sizeof st);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}
