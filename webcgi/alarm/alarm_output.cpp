// The recorder's alarm outputs: list, read, change and copy, switch by hand,
// and the names of every output an event can trigger.
#include "alarm_module.h"
#include "alarm_store.h"

#include "event_store.h"
#include "json_ptr.h"
#include "log_record.h"
#include "web_utils.h"

#include <cstring>
#include <memory>

namespace {

// Used by the list and by "/6021", which adds the "effective" schedule to the same object.
json_object *output_json(const alarm_out &r) {
    json_object *o = json_object_new_object();
    json_add_int(o, "id", r.id);
    json_object_object_add(o, "name", json_field_text(r.name));
    json_add_int(o, "type", r.type);
    json_add_int(o, "enable", r.enable);
    json_add_int(o, "durationTime", r.durationTime);
    return o;
}

void log_with_mask(int32_t chan_no, uint64_t mask) {
    log_info_with_chn_mask entry;
    // Zeroed first so fields that cgi_init_log_info does not set are not left as stack bytes.
    std::memset(&entry, 0, sizeof entry);
    cgi_init_log_info(&entry.log);
    entry.log.subType = ALARM_LOG_SUB_TYPE;
    entry.log.parameter = ALARM_OUT_LOG_PARAMETER;
    entry.log.chanNo = chan_no;
    entry.chn_mask = mask;
    alarm_notice(REQUEST_WRITE_LOG_WITH_CHN_MASK, &entry, sizeof entry);
}

void notice_output(int32_t id) { alarm_notice(REQUEST_UPDATE_ALARM_OUT, &id, sizeof id); }

} // namespace

int on_get_nvr_alarm_output_list(const char *) {
    alarm_out rows[ALARM_OUT_ROWS];
    int count = 0;
    read_alarm_outs(VODAVED_DB, rows, &count);
    json_ptr list(json_object_new_array());
    // At most ALARM_OUT_ROWS entries, even if the store reports a larger count.
    for (int i = 0; i < count && i < ALARM_OUT_ROWS; i++)
        json_object_array_add(list.get(), output_json(rows[i]));
    return cgi_reply_json(list.get());
}

int on_get_nvr_alarm_output(const char *body) {
    json_ptr o = json_parse_body(body);
    // A body that is not JSON gives -1 and so the JSON error reply.
    const int n = o ? json_key_or(o.get(), "alarmId", 0) : -1;
    if (n < 0 || n >= ALARM_OUT_ROWS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    alarm_out rec;
    read_alarm_out(VODAVED_DB, &rec, n);
    auto s = std::make_unique<schedule>();
    read_alarm_out_schedule(VODAVED_DB, s.get(), n);
    json_ptr reply(output_json(rec));
    json_object_object_add(reply.get(), "effective", get_schedule_json_object(s.get()));
    return cgi_reply_json(reply.get());
}

int on_set_nvr_alarm_output(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *j = o.get();
    int n = -1;
    if (on_cgi_get_int_from_json(j, "alarmId", &n) != 0 || n < 0 || n >= ALARM_OUT_ROWS)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Every record of the request is stored, or none.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    auto s = std::make_unique<schedule>();
    // The schedule is written only when "dialog" holds an "effective" schedule that parses;
    // otherwise the stored one is kept and the request goes on.
    if (json_object *dialog = json_member(j, "dialog"); dialog && get_schedule_by_json(dialog, "effective", s.get()) == 0 &&
                                                        write_alarm_out_schedule(VODAVED_DB, s.get(), n) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    alarm_out rec{};
    rec.id = n;
    // rec keeps a copy of the edited row as the source of the copies below.
    if (edit_alarm_out(VODAVED_DB, n, [&](alarm_out &r) {
        json_get_text(j, "name", r.name, sizeof r.name);
        json_get_int(j, "enable", r.enable);
        json_get_int(j, "type", r.type);
        json_get_int(j, "durationTime", r.durationTime);
        rec = r;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // The core service hears of the outputs once all of them are stored.
    uint64_t mask = 0;
    if (json_key_or(j, "copyCnt", 0) > 0) {
        const int copies = json_key_or(j, "copyCnt", 0);
        json_object *list = json_member(j, "copyChn");
        if (edit_alarm_outs(VODAVED_DB, [&](alarm_out *rows, int) {
            for (size_t i = 0; i < size_t(copies) && i < json_array_len(list); i++) {
                int v = 0;
                if (!json_list_int(list, i, v) || v < 0 || v >= ALARM_OUT_ROWS || v == n)
                    continue;
                // Copies take enable, type and durationTime only; each target keeps its name.
                rows[v].enable = rec.enable;
                rows[v].type = rec.type;
                rows[v].durationTime = rec.durationTime;
                mask |= uint64_t(1) << v;
            }
        }) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        // Read back from the store because s was not filled when the request had no usable
        // "dialog".
        if (mask && (read_alarm_out_schedule(VODAVED_DB, s.get(), n) != 0 || copy_alarm_out_schedules(VODAVED_DB, s.get(), mask) != 0))
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
    }
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Notices go out only after commit: one request 1405 for the source and one for each copied
    // output, in index order.
    notice_output(n);
    for (int v = 0; v < ALARM_OUT_ROWS; v++)
        if (mask >> v & 1)
            notice_output(v);
    // The logged channel is one-based and the mask covers the source too: source 1 copied to
    // output 0 logs channel 2 with mask 0x3.
    log_with_mask(rec.id + 1, mask | uint64_t(1) << n);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_nvr_alarm_output_state(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    alarm_out_state state{};
    // The state comes from the body's "enable"; nothing is stored, the request goes straight to
    // the core service.
    state.id = json_key_or(o.get(), "id", 0);
    state.state = json_int_or(o.get(), "enable", 0);
    // Only the recorder's own outputs can be switched.
    if (state.id < 0 || state.id >= ALARM_OUT_ROWS)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    alarm_notice(REQUEST_SET_ALARM_OUT_STATE, &state, sizeof state);
    // Logged as channel id + 1, the same numbering as the settings log.
    alarm_log(ALARM_OUT_LOG_PARAMETER, state.id + 1);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_all_alarmout_names(const char *) {
    alarm_out rows[ALARM_OUT_ROWS];
    int count = 0;
    read_alarm_outs(VODAVED_DB, rows, &count);
    json_ptr reply(json_object_new_object());
    json_object *nvr = json_object_new_array();
    for (int i = 0; i < count && i < ALARM_OUT_ROWS; i++)
        json_object_array_add(nvr, json_field_text(rows[i].name));
    json_object_object_add(reply.get(), "nvr", nvr);

    // names[index][c] is output index of channel c; the loops below regroup them so each channel
    // gets one array of CAMERA_ALARM_OUTS names.
    auto names = std::make_unique<alarm_chnOut_event_name[][MAX_CHANNELS]>(CAMERA_ALARM_OUTS);
    for (int index = 0; index < CAMERA_ALARM_OUTS; index++)
        read_alarm_chnOut_event_names(VODAVED_DB, names[index], MAX_CHANNELS, index);
    json_object *camera = json_object_new_array();
    for (int c = 0; c < MAX_CHANNELS; c++) {
        json_object *pair = json_object_new_array();
        for (int index = 0; index < CAMERA_ALARM_OUTS; index++)
            json_object_array_add(pair, json_field_text(names[index][c].name));
        json_object_array_add(camera, pair);
    }
    json_object_object_add(reply.get(), "camera", camera);
    return cgi_reply_json(reply.get());
}
