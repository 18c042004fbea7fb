/*
 * Converts between the web pages' JSON and the stored event-action records: white-light entries
 * per channel or people-count group, HTTP notification settings, PTZ actions, alarm-output texts,
 * copy-to-channel masks and the audio-file enable mask. The readers fetch records from VODAVED_DB
 * and build new JSON for the caller. The parsers zero their destination first and then fill it
 * from the request, so absent values come out as zero or empty text. Both white-light parsers
 * share white_entries_from_json. PTZ parsing fills a local table and copies it out only on
 * success, so set_ptz_params_by_json writes to the store only when every entry named a camera.
 */
#include "field_text.h"
#include "json_ptr.h"
#include "store_records.h"
#include "web_utils.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Passing the field's byte size bounds the text by the field, so a field with no NUL inside is not
// read past its end.
json_object *new_text(const char *field, size_t size) {
    return json_field_text(field_text(field, size));
}

json_object *white_entry_json(const whiteled_params &e) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "chnid", json_object_new_int(e.chnid));
    json_object_object_add(o, "mode", json_object_new_int(e.mode));
    json_object_object_add(o, "time", json_object_new_int(e.time));
    return o;
}

// The count from the store is clamped to EVENT_ENTRIES, the buffer size: a count of 70 still
// yields only 64 objects.
json_object *white_entries_json(const whiteled_params *entries, int count) {
    json_object *a = json_object_new_array();
    for (int i = 0; i < count && i < EVENT_ENTRIES; i++)
        json_object_array_add(a, white_entry_json(entries[i]));
    return a;
}

// Fills entries[0..63] from the array (objects when its text names "chnid",
// else positional [chnid, mode, time]) up to the first missing element; false
// when an entry's camera is of another type than an integer: it names none.
bool white_entries_from_json(int owner, whiteled_params *entries, json_object *array) {
    size_t n = json_array_len(array);
    // The whole array is serialised and searched, so a "chnid" anywhere in it, even inside a
    // string, selects object reading for every element. [[3,1,10]] is read by position instead.
    bool objects = n > 0 && std::strstr(json_object_to_json_string_ext(array, JSON_C_TO_STRING_PLAIN), "chnid");
    for (size_t i = 0; i < n && i < EVENT_ENTRIES; i++) {
        // Stopping at a missing element leaves the remaining entries as the caller prepared them;
        // both callers zero them beforehand.
        json_object *el = json_array_at(array, i);
        if (!el)
            break;
        whiteled_params &e = entries[i];
        // Each filled entry carries the owner (channel or group) in id.
        e.id = owner;
        if (objects) {
            e.chnid = json_key_or(el, "chnid", 0);
            e.mode = json_int_or(el, "mode", 0);
            e.time = json_int_or(el, "time", 0);
        } else {
            e.chnid = json_list_key_or(el, 0, 0);
            e.mode = json_list_int_or(el, 1, 0);
            e.time = json_list_int_or(el, 2, 0);
        }
        // Entries filled before this one stay in the destination. The callers still answer
        // kWhiteEntryNoCamera.
        if (e.chnid == kNoKey)
            return false;
    }
    return true;
}

} // namespace

uint64_t get_copy_flag_by_json(json_object *object, const char *list_key, const char *count_key) {
    if (!object || !list_key || !count_key)
        return 0;
    // A count of another type copies to no channel.
    int n = 0;
    // The count caps how many list elements are read, together with the list length and
    // MAX_CHANNELS. For example, count 2 with list [0,5,9] reads only 0 and 5, giving 0x21.
    // Elements that are not integers, or are out of range, set no bit.
    if (json_read_int(object, count_key, n) != JsonInt::ok || n < 1)
        return 0;
    json_object *list = json_member(object, list_key);
    size_t len = json_array_len(list);
    uint64_t mask = 0;
    for (size_t i = 0; i < size_t(n) && i < len && i < MAX_CHANNELS; i++) {
        int v = 0;
        if (json_list_int(list, i, v) && v >= 0 && v < MAX_CHANNELS)
            mask |= uint64_t(1) << v;
    }
    return mask;
}

// Element 0 is text0 and element 1 is text1, the order in which get_event_chn_alarmout_by_object
// reads them back.
json_object *get_event_chn_alarmout_object(std::string_view text0, std::string_view text1) {
    json_object *a = json_object_new_array();
    json_object_array_add(a, json_field_text(text0));
    json_object_array_add(a, json_field_text(text1));
    return a;
}

// A mask names 64 channels: the field's last byte is its NUL.
json_object *get_event_chn_alarmout_json(const char (*texts)[CHN_MASK_TEXT]) {
    return get_event_chn_alarmout_object(field_text(texts[0], CHN_MASK_TEXT - 1),
                                         field_text(texts[1], CHN_MASK_TEXT - 1));
}

// Both records are always rewritten. Each record's index is its array position, and element i's
// text is copied bounded by sizeof value. The function fails only on null arguments or a missing
// key.
int get_event_chn_alarmout_by_object(int id, json_object *object, const char *key, event_chn_alarmout records[2]) {
    if (!object || !key || !records)
        return -1;
    json_object *array = json_member(object, key);
    if (!array)
        return -1;
    for (int i = 0; i < 2; i++) {
        event_chn_alarmout &r = records[i];
        std::memset(&r, 0, sizeof r);
        r.id = id;
        r.index = i;
        nvr_copy_text(r.value, sizeof r.value, json_text_or_empty(json_array_at(array, size_t(i))));
    }
    return 0;
}

json_object *get_white_params_json_object(int chnid, const char *table_name) {
    event_table_ref key{};
    key.id = chnid;
    // A null table name becomes an empty name, and snprintf cuts a long name to fit key.name.
    std::snprintf(key.name, sizeof key.name, "%s", table_name ? table_name : "");
    whiteled_params entries[EVENT_ENTRIES];
    int count = 0;
    // count starts at 0, so the array is empty unless the read reports entries.
    read_whiteled_params(VODAVED_DB, entries, &key, &count);
    return white_entries_json(entries, count);
}

int get_white_params_by_json(int chnid, whiteled_params (*table)[EVENT_ENTRIES], json_object *object,
                             const char *key) {
    if (!table || !object || !key || chnid < 0 || chnid >= MAX_CHANNELS)
        return -1;
    json_object *array = json_member(object, key);
    if (!array)
        return -1;
    // The whole MAX_CHANNELS x EVENT_ENTRIES table is cleared, not only row chnid. The caller must
    // pass that many rows, and every other channel's row comes back zeroed.
    std::memset(table, 0, sizeof(whiteled_params) * MAX_CHANNELS * EVENT_ENTRIES);
    // The first entry of the row carries the channel id even when the array is empty.
    table[chnid][0].id = chnid;
    return white_entries_from_json(chnid, table[chnid], array) ? 0 : kWhiteEntryNoCamera;
}

json_object *get_pcnt_white_params_json_object(int group) {
    whiteled_params entries[EVENT_ENTRIES];
    int count = 0;
    read_peoplecnt_wled_params(VODAVED_DB, entries, group, &count);
    return white_entries_json(entries, count);
}

int get_pcnt_white_params_by_json(int group, whiteled_params *table, json_object *object, const char *key) {
    if (!table || !object || !key)
        return -1;
    json_object *array = json_member(object, key);
    if (!array)
        return -1;
    // Only this one group's EVENT_ENTRIES entries are cleared; group itself is not range-checked
    // here.
    std::memset(table, 0, sizeof(whiteled_params) * EVENT_ENTRIES);
    return white_entries_from_json(group, table, array) ? 0 : kWhiteEntryNoCamera;
}

json_object *get_http_params_json_object(int chnId, const char *table_name) {
    http_notification_params rec;
    read_http_notification_params(VODAVED_DB, &rec, table_name ? table_name : "", chnId);
    json_object *o = json_object_new_object();
    json_object_object_add(o, "chnId", json_object_new_int(chnId));
    json_object_object_add(o, "url", new_text(rec.url, sizeof rec.url));
    json_object_object_add(o, "username", new_text(rec.username, sizeof rec.username));
    // Stored secrets are write-only.
    json_object_object_add(o, "password", json_object_new_string(""));
    return o;
}

int get_http_params_by_json(int chnId, http_notification_params *record, json_object *object, const char *key) {
    if (!record || !object || !key)
        return -1;
    json_object *params = json_member(object, key);
    if (!params)
        return -1;
    // Zeroing first means a missing url, username or password is stored as empty text.
    std::memset(record, 0, sizeof *record);
    record->chnId = chnId;
    nvr_copy_text(record->url, sizeof record->url, json_text_or_empty(json_member(params, "url")));
    nvr_copy_text(record->username, sizeof record->username, json_text_or_empty(json_member(params, "username")));
    nvr_copy_text(record->password, sizeof record->password,
                  json_text_or_empty(json_member(params, "password")));
    return 0;
}

int get_ptz_params_by_json(int chnid, int /*type*/, json_object *array, ptz_params *table) {
    if (chnid < 0 || chnid >= MAX_CHANNELS || !array || !table)
        return -1;
    // A staging table keeps the caller's table untouched when any entry names no camera.
    ptz_params tmp[EVENT_ENTRIES];
    std::memset(tmp, 0, sizeof tmp);
    tmp[0].id = chnid;
    size_t n = json_array_len(array);
    for (size_t i = 0; i < n && i < EVENT_ENTRIES; i++) {
        json_object *el = json_array_at(array, i);
        ptz_params &e = tmp[i];
        e.id = chnid;
        e.acto_ptz_channel = json_key_or(el, "acto_ptz_channel", 0);
        if (e.acto_ptz_channel == kNoKey)
            return kPtzEntryNoCamera;
        e.acto_ptz_type = json_int_or(el, "acto_ptz_type", 0);
        e.acto_ptz_preset = json_int_or(el, "acto_ptz_preset", 0);
        e.acto_ptz_patrol = json_int_or(el, "acto_ptz_patrol", 0);
        e.acto_ptz_pattern = json_int_or(el, "acto_ptz_pattern", 0);
    }
    std::memcpy(table, tmp, sizeof tmp);
    return 0;
}

int set_ptz_params_by_json(int chnid, int type, json_object *array) {
    ptz_params table[EVENT_ENTRIES];
    if (const int rc = get_ptz_params_by_json(chnid, type, array, table); rc != 0)
        return rc == kPtzEntryNoCamera ? -1 : 0;
    // Type 20 selects the people-count PTZ table. Every other type is written to the general table
    // under that type; get_ptz_params_json_object reads from the same split.
    int rc = type == 20 ? write_peoplecnt_ptz_params_ex(VODAVED_DB, table, chnid)
                        : write_ptz_params_all(VODAVED_DB, table, type, chnid);
    return rc == 0 ? 1 : -1;
}

json_object *get_ptz_params_json_object(int type, int chnid) {
    ptz_params table[EVENT_ENTRIES];
    int count = 0;
    if (type == 20)
        read_peoplecnt_ptz_params(VODAVED_DB, table, chnid, &count);
    else
        read_ptz_params(VODAVED_DB, table, type, chnid, &count);
    json_object *a = json_object_new_array();
    for (int i = 0; i < count && i < EVENT_ENTRIES; i++) {
        const ptz_params &e = table[i];
        // A channel of 0 or below marks an unused slot, so it yields no object.
        if (e.acto_ptz_channel <= 0)
            continue;
        json_object *o = json_object_new_object();
        json_object_object_add(o, "acto_ptz_channel", json_object_new_int(e.acto_ptz_channel));
        json_object_object_add(o, "acto_ptz_type", json_object_new_int(e.acto_ptz_type));
        json_object_object_add(o, "acto_ptz_preset", json_object_new_int(e.acto_ptz_preset));
        json_object_object_add(o, "acto_ptz_patrol", json_object_new_int(e.acto_ptz_patrol));
        json_object_array_add(a, o);
    }
    return a;
}

// Kinds 0 to 8 map to PTZ types 5 to 13; kind 3 gives 8. Anything else gives -1.
int get_smart_event_ptz_type(int kind) { return kind >= 0 && kind <= 8 ? kind + 5 : -1; }

// Bit i is set when audio record i has enable equal to 1. Records 0 and 2 enabled give 0b101,
// which is 5.
int get_audio_file_id_mask() {
    audio_file records[ALARM_AUDIO_FILES];
    read_alarm_audio_file(VODAVED_DB, records);
    int mask = 0;
    for (int i = 0; i < ALARM_AUDIO_FILES; i++)
        if (records[i].enable == 1)
            mask |= 1 << i;
    return mask;
}
