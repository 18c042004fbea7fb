// Quotas and disk groups: "/6208" ... "/6210".
#include "disk_module.h"

#include "cgi_reply.h"
#include "json_ptr.h"
#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Builds one quota entry as a new JSON object, which the caller adds to its array.
json_object *quota_object(const quota_entry &e) {
    json_object *o = json_object_new_object();
    json_add_int(o, "channel", e.channel);
    json_add_int(o, "video_used", e.video_used);
    json_add_int(o, "video_quota", e.video_quota);
    json_add_int(o, "picture_used", e.picture_used);
    json_add_int(o, "picture_quota", e.picture_quota);
    return o;
}
} // namespace

int on_get_quota_info(const char *) {
    storage_request(REQUEST_GET_QUOTA_INFO, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_get_quota_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    const auto *bytes = static_cast<const unsigned char *>(data);
    // At most sizeof(quota_info) bytes are copied. Any part of the record the reply did not cover
    // stays zero.
    const size_t received = std::min<size_t>(storage_reply_size(), sizeof(quota_info));
    quota_info q{};
    memcpy(&q, bytes, received);
    // The reply's own count, bounded by the table and by the entries received whole.
    const size_t whole = (received - offsetof(quota_info, entries)) / sizeof(quota_entry);
    // For example, a reply holding the header and 3.5 entries gives whole=3, so a stated count of
    // 5 shows only 3 entries.
    const int n = std::clamp<int>(q.count, 0, int(std::min<size_t>(whole, QUOTA_ENTRIES)));

    json_ptr reply(json_object_new_object());
    json_object *o = reply.get();
    json_add_int(o, "enable", q.enable);
    json_object *quotas = json_object_new_array();
    for (int i = 0; i < n; ++i)
        json_object_array_add(quotas, quota_object(q.entries[i]));
    json_object_object_add(o, "quota_array", quotas);

    // All GROUP_ROWS rows are emitted whatever ngroups is. Rows the read does not fill stay
    // value-initialised.
    std::vector<group> groups(GROUP_ROWS);
    int ngroups = 0;
    read_groups(VODAVED_DB, groups.data(), &ngroups);
    json_object *channels = json_object_new_array();
    for (const group &g : groups)
        json_object_array_add(channels, json_field_text(g.channel));
    json_object_object_add(o, "channel", channels);

    std::vector<disk> disks(DISK_ROWS);
    int ndisks = 0;
    read_disks(VODAVED_DB, disks.data(), &ndisks);
    json_object *disk_groups = json_object_new_array();
    for (const disk &d : disks)
        json_object_array_add(disk_groups, json_object_new_int(d.enable != 0 ? d.group + 1 : 0));
    json_object_object_add(o, "disk", disk_groups);
    // Without stored values, max_chan defaults to 32 and group_enable to 0.
    json_add_int(o, "max_chan", get_param_int(VODAVED_DB, "max_cameras", 32));
    json_add_int(o, "group_enable", get_param_int(VODAVED_DB, "group_mode", 0));
    cgi_reply_json(o);
    g_callback_done = 1;
    return 0;
}

// The body must have "enable". Entries beyond QUOTA_ENTRIES are ignored, and non-object entries
// are skipped.
int on_set_quota_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || !json_has(json.get(), "enable"))
        return -1;
    quota_info q{};
    q.enable = json_int_or(json.get(), "enable", 0);
    json_object *entries = json_member(json.get(), "quota_array");
    const size_t n = std::min<size_t>(json_array_len(entries), QUOTA_ENTRIES);
    for (size_t i = 0; i < n; ++i) {
        json_object *e = json_list_object(entries, i);
        if (!e)
            continue;
        const int channel = json_key_or(e, "channel", 0);
        // A channel outside the recorder's would land on another channel's quota.
        if (channel < 0 || channel >= MAX_CHANNELS)
            return -1;
        // q.count never exceeds n. The used fields are left 0, since only quotas are set.
        quota_entry &out = q.entries[q.count++];
        out.channel = uint8_t(channel);
        out.video_quota = json_int_or(e, "video_quota", 0);
        out.picture_quota = json_int_or(e, "picture_quota", 0);
    }
    storage_request(REQUEST_SET_QUOTA_INFO, &q, sizeof q, CGI_REPLY_TEXT);
    return 0;
}

int on_set_quota_info_cb(int count, const void *data) { return storage_result_text_cb(count, data); }

// Enable 0 stores group_mode 0, notifies the service and replies "OK" without touching any group.
int on_set_disk_group(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    int32_t enable = json_int_or(json.get(), "group_enable", 0);
    if (enable == 0) {
        if (storage_set_param("group_mode", 0) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        storage_notify(REQUEST_SET_GROUP_MODE, &enable, sizeof enable);
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    }
    // A nonzero mode is stored only when the current mode is 0, so an existing nonzero mode is
    // kept.
    if (get_param_int(VODAVED_DB, "group_mode", 0) == 0) {
        if (storage_set_param("group_mode", enable) != 0)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        storage_notify(REQUEST_SET_GROUP_MODE, &enable, sizeof enable);
    }
    std::vector<group> groups(GROUP_ROWS);
    int ngroups = 0;
    read_groups(VODAVED_DB, groups.data(), &ngroups);
    json_object *channels = json_member(json.get(), "channel");
    // Channel texts beyond GROUP_ROWS are ignored. Groups without a text in the body are not sent.
    const size_t n = std::min<size_t>(json_array_len(channels), GROUP_ROWS);
    for (size_t i = 0; i < n; ++i) {
        group req{};
        // Id and extra come from the stored row, so the body changes only the channel text, which
        // snprintf cuts to its field.
        req.id = groups[i].id;
        snprintf(req.channel, sizeof req.channel, "%s", json_text_or_empty(json_array_at(channels, i)));
        memcpy(req.extra, groups[i].extra, sizeof req.extra);
        storage_notify(REQUEST_SET_GROUP, &req, sizeof req);
    }
    // The done notice follows the last group. "OK" is replied without waiting for any answer.
    storage_notify(REQUEST_GROUP_DONE, nullptr, 0);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}
