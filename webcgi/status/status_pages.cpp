// The status pages: camera streams, network interfaces, events and alarms,
// storage totals, channel support, the disk-to-group view and online users.
#include "json_ptr.h"
#include "status_module.h"
#include "status_records.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
const char *const kDb = VODAVED_DB;

// The stored "max_cameras" value (32 is the fallback passed to get_param_int) is clamped into
// 0..STATUS_MAX_CHANNELS, so a larger stored value cannot make the channel loops run past that
// limit, and a negative one gives no rows.
int max_channels() { return std::clamp(get_param_int(kDb, "max_cameras", 32), 0, STATUS_MAX_CHANNELS); }

// Asks the core service for one status record and waits for its builder.
int status_request(int code) {
    // The callback routes the reply to a builder, and only a builder that reaches reply_done sets
    // g_callback_done. If the flag is still 0 here, no JSON was written, so the error reply is
    // sent instead. The return is 0 either way.
    cgi_start_ipc(on_status_ipc_callback, code, 0, nullptr, 0);
    // This acquire load pairs with the release store in reply_done, so a set flag means the reply
    // was already written.
    if (g_callback_done.load(std::memory_order_acquire) == 0)
        cgi_error_to_webserver(CGI_REPLY_JSON);
    cgi_stop_ipc();
    return 0;
}

// Ends every builder that answers: it writes the JSON first and only then sets the flag. A builder
// that returns before this leaves the flag at 0, and status_request then answers with an error.
int reply_done(json_object *reply) {
    cgi_reply_json(reply);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

// Record i of a reply; reply data carries no alignment promise.
template <class T> T record_at(const void *data, int i) {
    T rec;
    memcpy(&rec, static_cast<const char *>(data) + size_t(i) * sizeof(T), sizeof rec);
    return rec;
}

// Bit n of mask as 0 or 1. With mask 0b1010, n = 1 gives 1 and n = 2 gives 0.
int bit(uint64_t mask, int n) { return int((mask >> n) & 1u); }

json_object *stream_json(int width, int height, int framerate, int bitrate, int connection, int connect_status) {
    json_object *s = json_object_new_object();
    json_object *res = json_object_new_object();
    json_add_int(res, "width", width);
    json_add_int(res, "height", height);
    json_object_object_add(s, "res", res);
    json_add_int(s, "framerate", framerate);
    json_add_int(s, "bitrate", bitrate);
    json_add_int(s, "connection", connection);
    json_add_int(s, "connectStatus", connect_status);
    return s;
}

// Stands in for a channel with no status record: four keys show "--", and connectStatus is left
// out.
json_object *no_stream_json() {
    json_object *s = json_object_new_object();
    for (const char *key : {"res", "framerate", "bitrate", "connection"})
        json_add_text(s, key, "--");
    return s;
}

// The channel tables of "/8002" and "/8003": zero-filled once, so a read
// that fails keeps what the previous channel's read left.
struct ChannelNames {
    camera cam{};
    osd o{};
    void read(int c) {
        read_camera(kDb, &cam, c);
        read_osd(kDb, &o, c);
    }
};
} // namespace

int on_get_netif_status(const char *) { return status_request(REQUEST_GET_NETIF_STATUS); }
int on_get_netif_speed(const char *) { return status_request(REQUEST_GET_NETIF_SPEED); }
int on_get_camera_status(const char *) { return status_request(REQUEST_GET_CAMERA_STATUS); }
int on_get_event_status(const char *) { return status_request(REQUEST_GET_EVENT_STATUS); }
int on_get_storage_total(const char *) { return status_request(REQUEST_GET_STORAGE_TOTAL); }
int on_get_channel_support(const char *) { return status_request(REQUEST_GET_CHANNEL_SUPPORT); }
int on_cgi_get_online_user_status(const char *) { return status_request(REQUEST_GET_ONLINE_USERS); }

// "/8004" answers nothing at all.
int on_status_noop(const char *) { return 0; }

// Records are matched to channels in step: j only moves on when record j's channel equals c. The
// records must therefore come in ascending channel order. With records for channels 1 and 3 and
// four channels, channels 0 and 2 show "--" and channels 1 and 3 take records 0 and 1. A record
// whose channel is lower than the current c is never matched, and every record after it stays
// unused too.
int on_get_camera_status_cb(int count, const void *data, size_t) {
    // One instance serves every channel, so the carry-over noted at ChannelNames applies from one
    // channel to the next.
    auto names = std::make_unique<ChannelNames>();
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    int j = 0;
    for (int c = 0, n = max_channels(); c < n; ++c) {
        names->read(c);
        json_object *o = json_object_new_object();
        json_add_int(o, "id", c);
        json_object_object_add(o, "name", json_field_text(names->o.name));
        json_add_int(o, "enable", names->cam.enable);
        // An empty stored address is shown as "--".
        if (names->cam.ipAddr[0])
            json_object_object_add(o, "ipAddr", json_field_text(names->cam.ipAddr));
        else
            json_add_text(o, "ipAddr", "--");
        // s stays zeroed unless a record remains to be read.
        camera_stream_status s{};
        if (j < count)
            s = record_at<camera_stream_status>(data, j);
        if (j < count && s.channel == c) {
            json_add_int(o, "recordOn", s.record_on);
            json_add_int(o, "alarmOn", s.alarm_on);
            json_object_object_add(o, "main", stream_json(s.main_width, s.main_height, s.main_framerate,
                                                          s.main_bitrate, s.main_connection, s.main_connect_status));
            json_object_object_add(o, "sub", stream_json(s.sub_width, s.sub_height, s.sub_framerate, s.sub_bitrate,
                                                         s.sub_connection, s.sub_connect_status));
            ++j;
        } else {
            json_add_text(o, "recordOn", "--");
            json_add_text(o, "alarmOn", "--");
            json_object_object_add(o, "main", no_stream_json());
            json_object_object_add(o, "sub", no_stream_json());
        }
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "IPC", list);
    return reply_done(reply.get());
}

// One object per record, and the record count comes from the reply size.
int on_get_netif_status_cb(int count, const void *data, size_t) {
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        const auto r = record_at<netif_status>(data, i);
        json_object *o = json_object_new_object();
        json_object_object_add(o, "ifname", json_field_text(r.ifname));
        json_add_int(o, "id", r.id);
        json_add_int(o, "state", r.state);
        json_add_int(o, "speedMode", r.speedMode);
        json_add_int(o, "duplex", r.duplex);
        json_add_int(o, "enable", r.enable);
        json_add_int(o, "dhcpEnable", r.dhcpEnable);
        json_object_object_add(o, "ipAddr", json_field_text(r.ipAddr));
        json_object_object_add(o, "MAC", json_field_text(r.MAC));
        json_object_object_add(o, "primaryDNS", json_field_text(r.primaryDNS));
        json_object_object_add(o, "secondDNS", json_field_text(r.secondDNS));
        json_object_object_add(o, "gateway", json_field_text(r.gateway));
        json_object_object_add(o, "netmask", json_field_text(r.netmask));
        json_add_int(o, "mtu", r.mtu);
        json_add_int(o, "ip6mode", r.ip6mode);
        json_object_object_add(o, "ip6address", json_field_text(r.ip6address));
        json_add_int(o, "ip6prefix", r.ip6prefix);
        json_object_object_add(o, "ip6gateway", json_field_text(r.ip6gateway));
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "netif", list);
    return reply_done(reply.get());
}

int on_get_netif_speed_cb(int count, const void *data, size_t) {
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        const auto r = record_at<netif_speed>(data, i);
        json_object *o = json_object_new_object();
        json_add_int(o, "id", r.id);
        json_object_object_add(o, "ifname", json_field_text(r.ifname));
        json_add_int(o, "RxSpeed", r.RxSpeed);
        json_add_int(o, "TxSpeed", r.TxSpeed);
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "netif", list);
    return reply_done(reply.get());
}

// The totals come from the first record: less than one is no answer.
int on_get_storage_total_cb(int count, const void *data, size_t) {
    // Leaves g_callback_done at 0, so the requesting handler sends the error reply.
    if (count < 1)
        return -1;
    const auto r = record_at<storage_total>(data, 0);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "total", r.total);
    json_add_int(reply.get(), "free", r.free);
    json_add_int(reply.get(), "used", r.used);
    return reply_done(reply.get());
}

// Entries missing from a short reply count as 0.
int on_get_channel_support_cb(int, const void *data, size_t size) {
    // Each string holds one character per channel. The count is ignored: entry n is taken from
    // byte n * sizeof(entry) while that offset is inside the reply, and a partly covered entry
    // keeps its copied bytes with the rest at 0. A support value other than 1 becomes '0'. A type
    // of 1 or 2 is kept, and anything else becomes '0'.
    char support[STATUS_MAX_CHANNELS + 1], type[STATUS_MAX_CHANNELS + 1];
    for (int n = 0; n < STATUS_MAX_CHANNELS; ++n) {
        channel_support_entry e{};
        const size_t at = size_t(n) * sizeof e;
        if (at < size)
            memcpy(&e, static_cast<const char *>(data) + at, std::min(sizeof e, size - at));
        support[n] = e.support == 1 ? '1' : '0';
        type[n] = e.type == 1 ? '1' : e.type == 2 ? '2' : '0';
    }
    support[STATUS_MAX_CHANNELS] = type[STATUS_MAX_CHANNELS] = '\0';
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "support", support);
    json_add_text(reply.get(), "type", type);
    return reply_done(reply.get());
}

// This reply's top level is an array, not an object.
int on_cgi_get_online_user_status_cb(int count, const void *data, size_t) {
    json_ptr list(json_object_new_array());
    for (int i = 0; i < count; ++i) {
        const auto r = record_at<online_user>(data, i);
        json_object *o = json_object_new_object();
        json_object_object_add(o, "userName", json_field_text(r.userName));
        json_add_int(o, "userLevel", r.userLevel);
        json_object_object_add(o, "ipaddr", json_field_text(r.ipaddr));
        json_object_object_add(o, "loginTime", json_field_text(r.loginTime));
        json_object_array_add(list.get(), o);
    }
    return reply_done(list.get());
}

namespace {
struct CameraAlarmNames {
    // in[i][c] holds camera alarm input i's name for channel c. out is laid out the same way, with
    // delay times as well.
    alarm_chnIn_event_name in[CAMERA_ALARM_INS][MAX_CHANNELS];
    alarm_chnOut_event_name out[CAMERA_ALARM_OUTS][MAX_CHANNELS];
};

// The key is built from a format and an index: "AlarmInType%d" with 2 gives "AlarmInType2". Keys
// longer than 63 characters are cut short.
void add_key_int(json_object *o, const char *format, int i, int value) {
    char key[64];
    snprintf(key, sizeof key, format, i);
    json_add_int(o, key, value);
}

// Takes the array by reference so json_field_text gets the field's full fixed length.
template <size_t N> void add_key_text(json_object *o, const char *format, int i, const char (&text)[N]) {
    char key[64];
    snprintf(key, sizeof key, format, i);
    json_object_object_add(o, key, json_field_text(text));
}
} // namespace

// Only the first part of the record is read; a shorter reply counts the
// missing fields as 0.
int on_get_event_status_cb(int, const void *data, size_t size) {
    event_status ev{};
    // ev starts zeroed, so a short reply fills only its first bytes, and bytes beyond sizeof ev
    // are ignored.
    memcpy(&ev, data, std::min(sizeof ev, size));

    auto names = std::make_unique<CameraAlarmNames>();
    // One read per camera alarm input index, each filling MAX_CHANNELS rows.
    for (int i = 0; i < CAMERA_ALARM_INS; ++i)
        read_alarm_chnIn_event_names(kDb, names->in[i], MAX_CHANNELS, i);
    for (int i = 0; i < CAMERA_ALARM_OUTS; ++i)
        read_alarm_chnOut_event_names(kDb, names->out[i], MAX_CHANNELS, i);

    json_ptr reply(json_object_new_object());
    json_object *cameras = json_object_new_array();
    auto channel = std::make_unique<ChannelNames>();
    for (int c = 0, n = max_channels(); c < n; ++c) {
        channel->read(c);
        json_object *o = json_object_new_object();
        json_add_int(o, "id", c);
        json_object_object_add(o, "name", json_field_text(channel->o.name));
        json_object_object_add(o, "ipAddr", json_field_text(channel->cam.ipAddr));
        json_add_int(o, "videolossOn", bit(ev.videoloss, c));
        json_add_int(o, "motionOn", bit(ev.motion, c));
        // Always 1, whatever the reply says.
        json_add_int(o, "ioOn", 1);
        json_add_int(o, "entrance", bit(ev.entrance, c));
        json_add_int(o, "exiting", bit(ev.exiting, c));
        json_add_int(o, "advancedMotion", bit(ev.advanced_motion, c));
        json_add_int(o, "tampering", bit(ev.tampering, c));
        json_add_int(o, "lineCrossing", bit(ev.line_crossing, c));
        json_add_int(o, "loitering", bit(ev.loitering, c));
        json_add_int(o, "humanDetection", bit(ev.human_detection, c));
        json_add_int(o, "objectleftremove", bit(ev.object_left_removed, c));
        json_add_int(o, "in", ev.counts[c][0]);
        json_add_int(o, "out", ev.counts[c][1]);
        for (int i = 0; i < CAMERA_ALARM_INS; ++i) {
            add_key_text(o, "AlarmInName%d", i, names->in[i][c].name);
            add_key_int(o, "AlarmInType%d", i, bit(ev.cam_in_type[i], c));
            add_key_int(o, "AlarmInState%d", i, bit(ev.cam_in_active[i], c));
            // Outputs share the inputs' loop index, so output keys are written only while i is
            // also below CAMERA_ALARM_OUTS.
            if (i < CAMERA_ALARM_OUTS) {
                add_key_text(o, "AlarmOutName%d", i, names->out[i][c].name);
                add_key_int(o, "AlarmOutDelay%d", i, names->out[i][c].delayTime);
                add_key_int(o, "AlarmOutType%d", i, bit(ev.cam_out_type[i], c));
                add_key_int(o, "AlarmOutState%d", i, bit(ev.cam_out_active[i], c));
            }
        }
        json_object_array_add(cameras, o);
    }
    json_object_object_add(reply.get(), "cameras", cameras);

    // The store keeps 64 input rows; the page shows the recorder's 16.
    auto ins = std::make_unique<alarm_in[]>(ALARM_IN_ROWS);
    int nins = 0;
    read_alarm_ins(kDb, ins.get(), &nins);
    json_object *alarm_ins = json_object_new_array();
    // The row count is the stored "alarm_in" value (fallback 16), and the index stops at 15 as
    // well. A stored 20 gives 16 rows, and a stored 4 gives 4.
    for (int i = 0, n = get_param_int(kDb, "alarm_in", 16); i < n && i <= 15; ++i) {
        json_object *o = json_object_new_object();
        json_add_int(o, "id", i);
        json_object_object_add(o, "name", json_field_text(ins[size_t(i)].name));
        json_add_int(o, "type", ins[size_t(i)].type);
        // The state is bit i of alarm_in_active after it is narrowed to 32 bits.
        json_add_int(o, "state", bit(uint32_t(ev.alarm_in_active), i));
        json_object_array_add(alarm_ins, o);
    }
    json_object_object_add(reply.get(), "alarmIn", alarm_ins);

    // A zeroed stack table: rows the read does not fill show empty names and 0.
    alarm_out outs[ALARM_OUT_ROWS]{};
    int nouts = 0;
    read_alarm_outs(kDb, outs, &nouts);
    json_object *alarm_outs = json_object_new_array();
    // The same pattern for outputs: the stored "alarm_out" value (fallback 4), with the index
    // capped at 3.
    for (int i = 0, n = get_param_int(kDb, "alarm_out", 4); i < n && i <= 3; ++i) {
        json_object *o = json_object_new_object();
        json_add_int(o, "id", i);
        json_object_object_add(o, "name", json_field_text(outs[i].name));
        json_add_int(o, "type", outs[i].type);
        json_add_int(o, "duration", outs[i].durationTime);
        json_add_int(o, "state", bit(uint32_t(ev.alarm_out_active), i));
        json_object_array_add(alarm_outs, o);
    }
    json_object_object_add(reply.get(), "alarmOut", alarm_outs);
    return reply_done(reply.get());
}

// "/8010": the disk-to-group view, from the settings store only.
int on_get_disk_group_status(const char *) {
    // Both vectors start value-initialized, and every row is emitted whatever count the reads
    // report, so the arrays always have DISK_ROWS and GROUP_ROWS entries.
    std::vector<disk> disks(DISK_ROWS);
    std::vector<group> groups(GROUP_ROWS);
    int ndisks = 0, ngroups = 0;
    read_disks(kDb, disks.data(), &ndisks);
    read_groups(kDb, groups.data(), &ngroups);
    json_ptr reply(json_object_new_object());
    json_object *channel = json_object_new_array();
    for (const group &g : groups)
        json_object_array_add(channel, json_field_text(g.channel));
    json_object_object_add(reply.get(), "channel", channel);
    json_object *slots = json_object_new_array();
    for (const disk &d : disks)
        json_object_array_add(slots, json_object_new_int(d.enable == 0 ? 0 : d.group + 1));
    json_object_object_add(reply.get(), "disk", slots);
    // This is the raw stored value, not clamped the way max_channels() clamps it.
    json_add_int(reply.get(), "max_chan", get_param_int(kDb, "max_cameras", 32));
    json_add_int(reply.get(), "group_enable", get_param_int(kDb, "group_mode", 0));
    // The reply is written directly, without IPC and without g_callback_done.
    return cgi_reply_json(reply.get());
}
