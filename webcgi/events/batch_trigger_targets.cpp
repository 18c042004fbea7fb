// "/6127": one trigger target of several recorder alarm inputs at once, and
// the effective schedule of one source input for all of them.
#include "event_schedule_routes.h"

#include "cgi_reply.h"
#include "event_settings_records.h"
#include "event_store.h"
#include "json_ptr.h"
#include "log_record.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>
#include <memory>

int on_set_alarm_others(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *j = o.get();
    // The source's schedule is copied to every target: a number of no input
    // has none to give.
    const int source = json_key_or(j, "camId", 0);
    if (source < 0 || source >= MAX_CHANNELS)
        return -1;
    const bool channels = json_int_or(j, "type", 0) == 0;
    char text[CHN_MASK_TEXT] = "";
    uint32_t bits = 0;
    int32_t tri_alarms = 0;
    if (channels) {
        json_get_text(j, "triChannels", text, sizeof text);
        for (int i = 0; i < 32 && text[i]; i++)
            if (text[i] == '1')
                bits |= uint32_t(1) << i;
    } else {
        tri_alarms = json_int_or(j, "triAlarms", 0);
    }
    auto s = std::make_unique<schedule>();
    std::memset(s.get(), 0, sizeof *s);
    read_alarmin_effective_schedule(VODAVED_DB, s.get(), source);

    const std::vector<int> targets = event_list_channels(j, "cnt", "chnid");
    const uint64_t mask = event_channel_mask(targets);
    // The schedules and the rows are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (copy_alarmin_effective_schedules(VODAVED_DB, s.get(), mask) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (edit_alarm_ins(VODAVED_DB, [&](alarm_in *rows, int n) {
        for (int t : targets) {
            if (t >= n)
                continue;
            if (channels) {
                rows[t].tri_channels_mask = bits;
                std::snprintf(rows[t].triChannels, sizeof rows[t].triChannels, "%.64s", text);
            } else {
                rows[t].triAlarms = tri_alarms;
            }
        }
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    video_notice(REQUEST_SET_ALARMIN_BATCH, &mask, sizeof mask);
    cgi_send_log_with_chn_mask(LOG_MAIN_TYPE_OPERATION, EVENT_LOG_SUB_TYPE, ALARMIN_LOG_PARAMETER, mask);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}
