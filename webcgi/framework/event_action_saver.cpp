/*
 * Saves and copies an event's action settings, driven by an event_saver_desc that lists the
 * event's schedule slots, table steps, record fields and notice. save_event_dialog checks the
 * selector and channel and opens one store transaction. It writes the schedules, then runs the
 * description's steps in order, and each step acts only on keys the dialog carries. A failed write
 * stops the remaining work and returns -1 with nothing committed. After the commit it sends the
 * description's notice through event_notice, which defers the IPC until the store commits.
 * copy_event_actions reads a source channel's tables and copies them to a channel mask in one
 * transaction.
 */
#include "event_action_saver.h"

#include "event_store.h"
#include "json_ptr.h"
#include "web_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *kDb = VODAVED_DB;

using record_bytes = std::span<unsigned char>;

// Views a field at a byte offset into the raw record; the offsets come from the description's
// event_field entries.
template <class T> T *at(record_bytes rec, size_t offset) { return reinterpret_cast<T *>(rec.data() + offset); }

void put_text(record_bytes rec, size_t offset, const char *text) {
    // At most CHN_MASK_TEXT bytes are written, terminator included, so a longer text is cut; a
    // null text stores an empty string.
    std::snprintf(at<char>(rec, offset), CHN_MASK_TEXT, "%s", text ? text : "");
}

// Bit i is set when character i is '1'; reading stops at the terminator or after 32 characters,
// e.g. "1010" gives mask 0b0101 = 5.
uint32_t tri_channels_mask(const char *text) {
    uint32_t mask = 0;
    for (int i = 0; i < 32 && text[i]; i++)
        if (text[i] == '1')
            mask |= uint32_t(1) << i;
    return mask;
}

// Copies the present keys of `fields` into the record; true when one was found.
bool apply_fields(const event_saver_desc &d, json_object *dialog, int channel, record_bytes rec) {
    bool changed = false;
    for (const event_field &f : d.fields) {
        switch (f.kind) {
        case event_field_kind::int32: {
            int v = 0;
            // A missing or non-integer key leaves the field untouched and does not count as a
            // change.
            if (on_cgi_get_int_from_json(dialog, f.key, &v) == 0) {
                int32_t w = v;
                std::memcpy(at<char>(rec, f.offset), &w, sizeof w);
                changed = true;
            }
            break;
        }
        case event_field_kind::int32_flag: {
            int v = 0;
            if (on_cgi_get_int_from_json(dialog, f.key, &v) == 0) {
                // The companion word at offset2 is set to 2 every time the value is saved,
                // whatever the value.
                const int32_t w = v, flag = 2;
                std::memcpy(at<char>(rec, f.offset), &w, sizeof w);
                std::memcpy(at<char>(rec, f.offset2), &flag, sizeof flag);
                changed = true;
            }
            break;
        }
        case event_field_kind::text:
        case event_field_kind::tri_channels: {
            char text[CHN_MASK_TEXT];
            if (on_cgi_get_string_from_json(dialog, f.key, text, sizeof text) != 0)
                break;
            put_text(rec, f.offset, text);
            if (f.kind == event_field_kind::tri_channels) {
                // The mask is taken from the stored, possibly truncated text, not the input, so
                // text and mask stay consistent.
                uint32_t mask = tri_channels_mask(at<char>(rec, f.offset));
                std::memcpy(at<char>(rec, f.offset2), &mask, sizeof mask);
            }
            changed = true;
            break;
        }
        case event_field_kind::chn_alarmout: {
            event_chn_alarmout outs[2];
            if (get_event_chn_alarmout_by_object(channel, dialog, f.key, outs) != 0)
                break;
            // The two parsed outputs go to offset and offset2 in that order.
            put_text(rec, f.offset, outs[0].value);
            put_text(rec, f.offset2, outs[1].value);
            changed = true;
            break;
        }
        }
    }
    return changed;
}

event_table_ref table_ref(const event_saver_desc &d, event_table t, unsigned selector, int channel) {
    event_table_ref ref{};
    ref.id = channel;
    d.table_name(t, selector, ref.name);
    // Forces termination whatever the callback wrote into the name.
    ref.name[sizeof ref.name - 1] = '\0';
    return ref;
}

bool has_step(const event_saver_desc &d, event_step s) {
    return std::find(d.steps.begin(), d.steps.end(), s) != d.steps.end();
}

} // namespace

// Inside a store transaction the notice waits for its commit.
void event_notice(ipc_callback dispatcher, int code, const void *payload, int size) {
    const auto *bytes = static_cast<const char *>(payload);
    // The payload is copied because the IPC runs later, after the commit, when the caller's buffer
    // may be gone; a null payload or a size of zero or less gives an empty copy and the IPC gets
    // null.
    std::vector<char> copy(bytes, bytes && size > 0 ? bytes + size : bytes);
    // The lambda owns the copy; it opens the channel, sends without waiting and closes it.
    store::after_commit([dispatcher, code, size, copy = std::move(copy)] {
        cgi_start_ipc(dispatcher, code, size, copy.empty() ? nullptr : copy.data(), CGI_IPC_NO_WAIT);
        cgi_stop_ipc();
    });
}

int save_event_dialog(const event_saver_desc &d, json_object *dialog, unsigned selector, uint64_t copy_mask,
                      event_caller *caller) {
    // Refusals return 0 before any store access, so nothing is stored and no notice is sent.
    if (!dialog || selector >= d.selectors)
        return 0;
    if (d.caller_record && (!caller || !caller->record))
        return 0;
    int channel = 0;
    // A caller channel source without a caller gives -1, which the range check below refuses.
    if (d.channel_source == event_channel_source::caller)
        channel = caller ? caller->channel : -1;
    else
        channel = json_key_or(dialog, "chnid", 0);
    if (channel < 0 || channel >= MAX_CHANNELS)
        return 0;

    // Copying needs both the description's copy_written flag and a non-empty mask.
    const bool copying = d.copy_written && copy_mask != 0;
    // Every table of the dialog is stored, or none (inside the caller's
    // transaction or edit, this joins it).
    store::transaction txn(kDb);
    bool failed = !txn.ok(); // a store write was refused: no notice then
    // One schedule buffer serves every slot and the white-light and HTTP schedule steps;
    // get_schedule_by_json refills it before each use.
    auto s = std::make_unique<schedule>();
    for (const event_schedule_slot &slot : d.schedules) {
        if (failed)
            break; // the store refuses writes: the rest would wait for it in vain
        // skip_schedule lets a description drop a key for some selectors; a skipped key is neither
        // written nor copied.
        if (d.skip_schedule && d.skip_schedule(slot.key, selector))
            continue;
        if (get_schedule_by_json(dialog, slot.key, s.get()) == 0) {
            // Failures accumulate with |=, and the check at the top of the next iteration stops
            // the loop.
            failed |= slot.write(s.get(), channel, selector) != 0;
            if (copying && slot.copy)
                failed |= slot.copy(s.get(), selector, copy_mask) != 0;
        }
    }

    bool changed = false;
    int ptz_written = 0;

    // Steps run in the description's order; steps absent from the list never run.
    for (event_step step : d.steps) {
        if (failed)
            break;
        switch (step) {
        case event_step::white_schedule:
            if (get_schedule_by_json(dialog, "white", s.get()) == 0) {
                event_table_ref ref = table_ref(d, event_table::white_schedule, selector, channel);
                failed |= write_whiteled_effective_schedule(kDb, s.get(), &ref) != 0;
                if (copying)
                    failed |= copy_whiteled_effective_schedules(kDb, s.get(), ref.name, copy_mask) != 0;
            }
            break;
        case event_step::white_entries: {
            // The white-entries parser takes a table for every channel, so MAX_CHANNELS rows of
            // EVENT_ENTRIES are put on the heap; only the dialog channel's row is written.
            auto table = std::make_unique<whiteled_params[][EVENT_ENTRIES]>(MAX_CHANNELS);
            const int rc = get_white_params_by_json(channel, table.get(), dialog, "whiteInfo");
            failed |= rc == kWhiteEntryNoCamera; // the dialog is refused whole
            // Any other non-zero result, such as an absent key, skips the step without failing the
            // save.
            if (rc == 0) {
                event_table_ref ref = table_ref(d, event_table::white_entries, selector, channel);
                failed |= write_whiteled_params_all(kDb, table[channel], ref.name, channel) != 0;
                if (copying)
                    failed |= copy_whiteled_params(kDb, ref.name, table[channel], copy_mask) != 0;
            }
            break;
        }
        case event_step::http_schedule:
            if (get_schedule_by_json(dialog, "httpSche", s.get()) == 0) {
                event_table_ref ref = table_ref(d, event_table::http_schedule, selector, channel);
                failed |= write_http_notification_schedule(kDb, s.get(), ref.name, channel) != 0;
                if (copying)
                    failed |= copy_http_notification_schedules(kDb, s.get(), ref.name, copy_mask) != 0;
            }
            break;
        case event_step::http_params: {
            http_notification_params http;
            if (get_http_params_by_json(channel, &http, dialog, "httpParams") != 0)
                break;
            event_table_ref ref = table_ref(d, event_table::http_params, selector, channel);
            // The edit hands the stored parameters to the lambda, which restores the stored
            // password into the dialog's copy when that is empty, then overwrites the stored entry
            // with it.
            const int rc =
                edit_http_notification_params(kDb, ref.name, channel, [&http](http_notification_params &stored) {
                    // The stored password is write-only: an absent or empty one keeps it.
                    if (!http.password[0])
                        std::memcpy(http.password, stored.password, sizeof http.password);
                    stored = http;
                });
            failed |= rc != 0;
            if (copying && rc == 0) // the password kept included
                failed |= copy_http_notification_params(kDb, &http, ref.name, copy_mask) != 0;
            break;
        }
        case event_step::record: {
            // For a caller-held record the fields change caller->record in memory only; the caller
            // writes it, and it is not copied here.
            if (d.caller_record) {
                changed = apply_fields(d, dialog, channel,
                                       {static_cast<unsigned char *>(caller->record), d.record_size});
                break;
            }
            // The dialog's record keys change the stored record in one edit.
            auto apply = [&](void *rec) {
                changed = apply_fields(d, dialog, channel, {static_cast<unsigned char *>(rec), d.record_size});
                return changed ? 0 : 1; // nothing to write
            };
            using apply_t = decltype(apply);
            int rc = -1;
            if (d.edit_record) {
                rc = d.edit_record(
                    channel, selector, [](void *rec, void *ctx) { return (*static_cast<apply_t *>(ctx))(rec); },
                    &apply);
                // Only a negative edit result fails the save; a positive one, such as 1 when no
                // field changed, does not.
                failed |= rc < 0;
            }
            // The record is copied only when rc is 0, that is, when the edit ran and wrote.
            if (copying && rc == 0 && d.copy_record) // the edit wrote the record
                failed |= d.copy_record(channel, selector, copy_mask) != 0;
            break;
        }
        case event_step::ptz:
            if (d.ptz_type(selector) < 0) // the event has no PTZ table
                break;
            // Always the dialog's own event's table: "ptzChnId" and "ptzType"
            // must not point a dialog at another event's or channel's table.
            ptz_written = set_ptz_params_by_json(channel, d.ptz_type(selector), json_member(dialog, "ptzParams"));
            // A negative result fails the save; a positive one counts as written and is added to
            // the return value.
            failed |= ptz_written < 0;
            if (copying && ptz_written > 0) {
                ptz_params entries[EVENT_ENTRIES];
                int count = 0;
                // The PTZ table is read back from the store after the write, inside the same
                // transaction, and that stored table is copied to the mask.
                failed |= read_ptz_params(kDb, entries, d.ptz_type(selector), channel, &count) != 0 ||
                          copy_ptz_params_all(kDb, entries, d.ptz_type(selector), copy_mask) != 0;
            }
            break;
        case event_step::pcnt_white_entries: {
            whiteled_params table[EVENT_ENTRIES];
            const int rc = get_pcnt_white_params_by_json(channel, table, dialog, "whiteInfo");
            failed |= rc == kWhiteEntryNoCamera;
            if (rc == 0)
                failed |= write_peoplecnt_wled_params_all(kDb, table, channel) != 0;
            break;
        }
        }
    }

    if (failed)
        return -1;
    // The copy that a mask notice tells of is stored with the rest.
    const bool mask_notice = d.notice_payload == event_notice_payload::mask;
    // d.copy runs before the commit, so its writes join the same transaction and its failure drops
    // everything.
    if (mask_notice && d.copy && d.copy(selector, channel, copy_mask) != 0)
        return -1;
    if (txn.commit() != 0)
        return -1;
    // caller->changed is only ever set here, never cleared, so a change the caller made beforehand
    // survives.
    if (d.caller_record)
        caller->changed = caller->changed || changed || ptz_written;

    if (d.notice_payload == event_notice_payload::none)
        return (changed ? 1 : 0) + ptz_written;
    const uint64_t own = uint64_t(1) << channel;
    if (d.notice_payload == event_notice_payload::channel) {
        int32_t ch = channel;
        event_notice(d.dispatcher, d.notice_code, &ch, sizeof ch);
    } else {
        // E.g. channel 2 with copy_mask 0b1001 and d.copy set gives 0b1101; without d.copy only
        // 0b0100.
        const uint64_t mask = (d.copy ? copy_mask : 0) | own;
        event_notice(d.dispatcher, d.notice_code, &mask, sizeof mask);
    }
    return (changed ? 1 : 0) + ptz_written;
}

int copy_event_actions(const event_saver_desc &d, unsigned selector, int source, uint64_t mask) {
    // Unlike save_event_dialog, a refused channel or selector here returns -1.
    if (source < 0 || source >= MAX_CHANNELS || selector >= d.selectors)
        return -1;
    // Every copy is stored, or none.
    store::transaction txn(kDb);
    bool failed = !txn.ok();
    auto s = std::make_unique<schedule>();
    for (const event_schedule_slot &slot : d.schedules) {
        // Every schedule slot is copied; skip_schedule is not consulted here.
        slot.read(s.get(), source, selector);
        failed |= slot.copy(s.get(), selector, mask) != 0;
    }
    // Each table's read refills the shared schedule buffer just before its copy.
    if (has_step(d, event_step::white_schedule)) {
        event_table_ref ref = table_ref(d, event_table::white_schedule, selector, source);
        read_whiteled_effective_schedule(kDb, s.get(), &ref);
        failed |= copy_whiteled_effective_schedules(kDb, s.get(), ref.name, mask) != 0;
    }
    if (has_step(d, event_step::http_schedule)) {
        event_table_ref ref = table_ref(d, event_table::http_schedule, selector, source);
        read_http_notification_schedule(kDb, s.get(), ref.name, source);
        failed |= copy_http_notification_schedules(kDb, s.get(), ref.name, mask) != 0;
    }
    if (has_step(d, event_step::white_entries)) {
        event_table_ref ref = table_ref(d, event_table::white_entries, selector, source);
        whiteled_params entries[EVENT_ENTRIES];
        int count = 0;
        read_whiteled_params(kDb, entries, &ref, &count);
        failed |= copy_whiteled_params(kDb, ref.name, entries, mask) != 0;
    }
    if (has_step(d, event_step::http_params)) {
        event_table_ref ref = table_ref(d, event_table::http_params, selector, source);
        http_notification_params http;
        read_http_notification_params(kDb, &http, ref.name, source);
        failed |= copy_http_notification_params(kDb, &http, ref.name, mask) != 0;
    }
    if (has_step(d, event_step::ptz) && d.ptz_type(selector) >= 0) {
        int type = d.ptz_type(selector);
        ptz_params entries[EVENT_ENTRIES];
        int count = 0;
        read_ptz_params(kDb, entries, type, source, &count);
        failed |= copy_ptz_params_all(kDb, entries, type, mask) != 0;
    }
    if (has_step(d, event_step::pcnt_white_entries)) {
        whiteled_params entries[EVENT_ENTRIES];
        int count = 0;
        read_peoplecnt_wled_params(kDb, entries, source, &count);
        failed |= copy_peoplecnt_wled_params(kDb, entries, mask) != 0;
    }
    if (d.copy_record)
        failed |= d.copy_record(source, selector, mask) != 0;
    // Because of short-circuiting, the commit is attempted only when every copy succeeded;
    // otherwise the transaction ends uncommitted.
    return failed || txn.commit() != 0 ? -1 : 0;
}
