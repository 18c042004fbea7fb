// The status pages end to end: scripted core-service replies, names and
// addresses from the store.
#include "status_test.h"

#include "status_records.h"

#include <vector>

namespace {
class StatusPages : public ModuleTest {
protected:
    // Writes an osd record holding the channel's name and an enabled camera record holding its
    // address. The status pages read both from the store.
    void name_channel(int ch, const std::string &name, const std::string &ip) {
        osd o{};
        o.id = ch;
        set_text(o.name, name);
        store(write_osd, o);
        camera cam{};
        cam.id = ch;
        cam.enable = 1;
        set_text(cam.ipAddr, ip);
        store(write_camera, cam);
    }
};

// main_width of 1920+ch marks which channel a record came from in the output. alarm_on is the
// lowest bit of ch.
camera_stream_status stream(int ch) {
    camera_stream_status s{};
    s.main_width = 1920 + ch;
    s.main_height = 1080;
    s.main_framerate = 25;
    s.main_bitrate = 4096;
    s.main_connection = 1;
    s.main_connect_status = 2;
    s.sub_width = 640;
    s.sub_height = 360;
    s.sub_framerate = 15;
    s.sub_bitrate = 512;
    s.sub_connection = 3;
    s.sub_connect_status = 4;
    s.record_on = 1;
    s.alarm_on = ch & 1;
    s.channel = ch;
    return s;
}

TEST_F(StatusPages, CameraStatusFillsChannelsWithoutARecordWithDashes) {
    set_param("max_cameras", "8");
    name_channel(0, "Door", "10.0.0.10");
    name_channel(1, "Yard", "");
    // The records for channels 0, 1 and 5 lie back to back. Channel 5 still lands at index 5,
    // because the reply is walked with a cursor that moves on only when a record's channel equals
    // the index being filled.
    core.script(3300, "data=" + hex_of(stream(0)) + hex_of(stream(1)) + hex_of(stream(5)));
    Json j = reply_json(post("/8002", "").out);
    json_object *ipc = at(j.get(), "IPC");
    ASSERT_EQ(len(ipc), 8u);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        json_object *o = at(ipc, size_t(c));
        EXPECT_EQ(int_at(o, "id"), c);
        // Channels with a record get full main and sub objects. Those without one get "--" texts,
        // and their main and sub lack connectStatus.
        if (c == 0 || c == 1 || c == 5) {
            EXPECT_EQ(keys_of(o), "id,name,enable,ipAddr,recordOn,alarmOn,main,sub");
            EXPECT_EQ(int_at(o, "alarmOn"), c & 1);
            json_object *m = at(o, "main");
            EXPECT_EQ(keys_of(m), "res,framerate,bitrate,connection,connectStatus");
            EXPECT_EQ(int_at(at(m, "res"), "width"), 1920 + c);
            EXPECT_EQ(int_at(m, "connectStatus"), 2);
            EXPECT_EQ(int_at(at(o, "sub"), "connection"), 3);
            EXPECT_EQ(int_at(at(o, "sub"), "connectStatus"), 4);
        } else {
            EXPECT_EQ(text_at(o, "recordOn"), "--");
            EXPECT_EQ(text_at(o, "alarmOn"), "--");
            for (const char *s : {"main", "sub"}) {
                EXPECT_EQ(keys_of(at(o, s)), "res,framerate,bitrate,connection");
                EXPECT_EQ(text_at(at(o, s), "res"), "--");
            }
        }
    }
    EXPECT_EQ(text_at(at(ipc, 0), "name"), "Door");
    EXPECT_EQ(text_at(at(ipc, 0), "ipAddr"), "10.0.0.10");
    // An empty stored address shows as "--" on this page, while /8003 passes it through empty.
    EXPECT_EQ(text_at(at(ipc, 1), "ipAddr"), "--");
    EXPECT_EQ(int_at(at(ipc, 1), "enable"), 1);
}

TEST_F(StatusPages, CameraStatusRecordOfAChannelNeverMetStopsTheCursor) {
    set_param("max_cameras", "4");
    // Channel 70 is never met: channel 2's record after it is not shown.
    core.script(3300, "data=" + hex_of(stream(0)) + hex_of(stream(70)) + hex_of(stream(2)));
    Json j = reply_json(post("/8002", "").out);
    json_object *ipc = at(j.get(), "IPC");
    ASSERT_EQ(len(ipc), 4u);
    // Only channel 0 matches before the cursor stops at the channel-70 record. Indexes 1 to 3
    // therefore show "--".
    EXPECT_EQ(int_at(at(ipc, 0), "recordOn"), 1);
    for (size_t c = 1; c < 4; ++c)
        EXPECT_EQ(text_at(at(ipc, c), "recordOn"), "--");
}

TEST_F(StatusPages, InterfacesAndSpeedsPassTheirFieldsThrough) {
    netif_status n{};
    set_text(n.ifname, "eth0");
    n.id = 1;
    n.state = 2;
    n.speedMode = 3;
    n.duplex = 4;
    n.enable = 1;
    n.dhcpEnable = 1;
    set_text(n.ipAddr, "192.168.1.9");
    set_text(n.MAC, "00:11:22:33:44:55");
    set_text(n.gateway, "192.168.1.1");
    set_text(n.netmask, "255.255.255.0");
    n.mtu = 1500;
    n.ip6mode = 2;
    memset(n.ip6address, 'f', sizeof n.ip6address); // no NUL: read no further than the field
    n.ip6prefix = 64;
    set_text(n.ip6gateway, "fe80::1");
    // The same record sent twice becomes two list entries. primaryDNS and secondDNS are keys even
    // though the test leaves them unset.
    core.script(3301, "data=" + hex_of(n) + hex_of(n));
    Json j = reply_json(post("/8000", "").out);
    json_object *list = at(j.get(), "netif");
    ASSERT_EQ(len(list), 2u);
    json_object *o = at(list, 0);
    EXPECT_EQ(keys_of(o), "ifname,id,state,speedMode,duplex,enable,dhcpEnable,ipAddr,MAC,primaryDNS,secondDNS,"
                          "gateway,netmask,mtu,ip6mode,ip6address,ip6prefix,ip6gateway");
    EXPECT_EQ(text_at(o, "ifname"), "eth0");
    EXPECT_EQ(int_at(o, "speedMode"), 3);
    EXPECT_EQ(text_at(o, "netmask"), "255.255.255.0");
    EXPECT_EQ(int_at(o, "mtu"), 1500);
    EXPECT_EQ(int_at(o, "ip6mode"), 2);
    // With no NUL in the field, the page shows 67 'f' characters and does not run into the
    // following fields.
    EXPECT_EQ(text_at(o, "ip6address"), std::string(67, 'f'));
    EXPECT_EQ(int_at(o, "ip6prefix"), 64);
    EXPECT_EQ(text_at(o, "ip6gateway"), "fe80::1");

    netif_speed s{};
    set_text(s.ifname, "eth1");
    s.RxSpeed = 100;
    s.TxSpeed = 200;
    s.id = 7;
    // The speed page lists id before ifname, an order that differs from the record's field order.
    core.script(3302, "data=" + hex_of(s));
    j = reply_json(post("/8001", "").out);
    o = at(at(j.get(), "netif"), 0);
    EXPECT_EQ(keys_of(o), "id,ifname,RxSpeed,TxSpeed");
    EXPECT_EQ(int_at(o, "id"), 7);
    EXPECT_EQ(int_at(o, "TxSpeed"), 200);
}

// Copies ev into a zero-filled buffer of size bytes. A smaller size cuts the record, which models
// a short reply. The bytes are sent hex-encoded after "data=".
std::string event_reply(const event_status &ev, size_t size = EVENT_STATUS_REPLY_SIZE) {
    std::string bytes(size, '\0');
    memcpy(bytes.data(), &ev, std::min(sizeof ev, size));
    return "data=" + hex_of(bytes);
}

TEST_F(StatusPages, EventStatusShowsMasksCountsNamesAndRecorderAlarms) {
    set_param("max_cameras", "4");
    // alarm_in is 20 here, but the page lists only 16 recorder inputs, so bit 16 of
    // alarm_in_active is ignored.
    set_param("alarm_in", "20");
    set_param("alarm_out", "2");
    name_channel(1, "Gate", "");
    in_store([&] {
        alarm_chnIn_event_name in{};
        in.chnid = 1;
        in.index = 3;
        set_text(in.name, "Door contact");
        EXPECT_EQ(write_alarm_chnIn_event_name(VODAVED_DB, &in), 0);
        alarm_chnOut_event_name out{};
        out.chnid = 1;
        out.index = 1;
        out.delayTime = 30;
        set_text(out.name, "Siren");
        EXPECT_EQ(write_alarm_chnOut_event_name(VODAVED_DB, &out), 0);
        alarm_in ai{};
        ai.id = 15;
        ai.type = 1;
        set_text(ai.name, "Input 16");
        EXPECT_EQ(write_alarm_in(VODAVED_DB, &ai), 0);
        alarm_out ao{};
        ao.id = 1;
        ao.type = 1;
        ao.durationTime = 10;
        set_text(ao.name, "Bell");
        EXPECT_EQ(write_alarm_out(VODAVED_DB, &ao), 0);
    });
    event_status ev{};
    ev.motion = 1u << 1;
    ev.videoloss = 1u << 3;
    ev.line_crossing = 1u << 1;
    ev.alarm_in_active = 1 << 15 | 1 << 16; // input 16 is not shown
    ev.alarm_out_active = 1 << 1;
    // counts[1] supplies channel 1's in and out. cam_in_type[3] and cam_in_active[3] are indexed
    // by input number, with one bit per channel, so bit 1 shows up as channel 1's AlarmInType3 and
    // AlarmInState3.
    ev.counts[1][0] = 12;
    ev.counts[1][1] = 5;
    ev.cam_in_type[3] = 1u << 1;
    ev.cam_in_active[3] = 1u << 1;
    ev.cam_out_active[1] = 1u << 1;
    core.script(3305, event_reply(ev));
    Json j = reply_json(post("/8003", "").out);
    EXPECT_EQ(keys_of(j.get()), "cameras,alarmIn,alarmOut");
    json_object *cams = at(j.get(), "cameras");
    ASSERT_EQ(len(cams), 4u);
    json_object *c1 = at(cams, 1);
    EXPECT_EQ(text_at(c1, "name"), "Gate");
    EXPECT_EQ(text_at(c1, "ipAddr"), ""); // as stored, no "--"
    EXPECT_EQ(int_at(c1, "motionOn"), 1);
    EXPECT_EQ(int_at(c1, "videolossOn"), 0);
    EXPECT_EQ(int_at(c1, "lineCrossing"), 1);
    EXPECT_EQ(int_at(c1, "in"), 12);
    EXPECT_EQ(int_at(c1, "out"), 5);
    EXPECT_EQ(text_at(c1, "AlarmInName3"), "Door contact");
    EXPECT_EQ(int_at(c1, "AlarmInType3"), 1);
    EXPECT_EQ(int_at(c1, "AlarmInState3"), 1);
    EXPECT_EQ(text_at(c1, "AlarmOutName1"), "Siren");
    EXPECT_EQ(int_at(c1, "AlarmOutDelay1"), 30);
    EXPECT_EQ(int_at(c1, "AlarmOutState1"), 1);
    EXPECT_EQ(int_at(at(cams, 3), "videolossOn"), 1);
    for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(int_at(at(cams, c), "ioOn"), 1);
    // find returning 0 means channel 1's key list starts with exactly this prefix.
    EXPECT_EQ(keys_of(c1).find("id,name,ipAddr,videolossOn,motionOn,ioOn,entrance,exiting,advancedMotion,"
                                          "tampering,lineCrossing,loitering,humanDetection,objectleftremove,in,out,"
                                          "AlarmInName0,AlarmInType0,AlarmInState0,AlarmOutName0,AlarmOutDelay0,AlarmOutType0,"
                                     "AlarmOutState0,AlarmInName1"),
              0u);

    json_object *ins = at(j.get(), "alarmIn");
    ASSERT_EQ(len(ins), 16u); // alarm_in 20: the recorder's 16
    EXPECT_EQ(text_at(at(ins, 15), "name"), "Input 16");
    EXPECT_EQ(int_at(at(ins, 15), "type"), 1);
    EXPECT_EQ(int_at(at(ins, 15), "state"), 1);
    EXPECT_EQ(int_at(at(ins, 14), "state"), 0);
    json_object *outs = at(j.get(), "alarmOut");
    ASSERT_EQ(len(outs), 2u);
    EXPECT_EQ(keys_of(at(outs, 1)), "id,name,type,duration,state");
    EXPECT_EQ(text_at(at(outs, 1), "name"), "Bell");
    EXPECT_EQ(int_at(at(outs, 1), "duration"), 10);
    EXPECT_EQ(int_at(at(outs, 1), "state"), 1);

    // A short reply counts the fields it lacks as 0.
    core.script(3305, event_reply(ev, 12));
    j = reply_json(post("/8003", "").out);
    c1 = at(at(j.get(), "cameras"), 1);
    EXPECT_EQ(int_at(c1, "motionOn"), 1);
    EXPECT_EQ(int_at(c1, "in"), 0);
    EXPECT_EQ(int_at(at(at(j.get(), "alarmIn"), 15), "state"), 0);
}

TEST_F(StatusPages, ChannelSupportTextsAndShortReplies) {
    // One entry per channel, 44 bytes each. The second field sets that channel's digit in
    // "support" when it is 1. The third field sets its digit in "type", whatever the support
    // value.
    std::vector<channel_support_entry> entries(STATUS_MAX_CHANNELS);
    entries[0] = {0, 1, 1, {}};
    entries[1] = {0, 0, 2, {}};
    // A support value of 2 gives '0'. Type 3 also gives '0', as the expected "120" prefix shows.
    entries[2] = {0, 2, 3, {}}; // neither supported nor a known type
    entries[63] = {0, 1, 2, {}};
    std::string bytes(reinterpret_cast<const char *>(entries.data()), CHANNEL_SUPPORT_REPLY_SIZE);
    core.script(3263, "data=" + hex_of(bytes));
    Json j = reply_json(post("/8009", "").out);
    EXPECT_EQ(text_at(j.get(), "support"), "1" + std::string(62, '0') + "1");
    EXPECT_EQ(text_at(j.get(), "type"), "120" + std::string(60, '0') + "2");

    // Two whole entries and half of the third.
    core.script(3263, "data=" + hex_of(bytes.substr(0, 2 * 44 + 6)));
    j = reply_json(post("/8009", "").out);
    EXPECT_EQ(text_at(j.get(), "support"), "10" + std::string(62, '0'));
    EXPECT_EQ(text_at(j.get(), "type"), "12" + std::string(62, '0'));
}

TEST_F(StatusPages, StorageTotalsAndOnlineUsers) {
    // The fields are filled in key order: total 1000, free 400, used 600.
    storage_total t{1000, 400, 600};
    core.script(3306, "data=" + hex_of(t));
    Json j = reply_json(post("/8008", "").out);
    EXPECT_EQ(keys_of(j.get()), "total,free,used");
    EXPECT_EQ(int_at(j.get(), "free"), 400);

    std::string users;
    for (int i = 0; i < 13; ++i) {
        online_user u{};
        set_text(u.userName, "user" + std::to_string(i));
        u.userLevel = i % 3;
        set_text(u.ipaddr, "10.0.0." + std::to_string(i));
        set_text(u.loginTime, "2026-12-16 00:00:00");
        users += bytes_of(u);
    }
    // 13 records of 164 bytes each make 2132 bytes.
    ASSERT_EQ(users.size(), 2132u);
    core.script(1719, "data=" + hex_of(users));
    j = reply_json(post("/8011", "").out);
    ASSERT_TRUE(json_object_is_type(j.get(), json_type_array));
    ASSERT_EQ(len(j.get()), 13u);
    EXPECT_EQ(keys_of(at(j.get(), 12)), "userName,userLevel,ipaddr,loginTime");
    EXPECT_EQ(text_at(at(j.get(), 12), "userName"), "user12");
    EXPECT_EQ(text_at(at(j.get(), 12), "ipaddr"), "10.0.0.12");

    core.script(1719, "zero=0");
    EXPECT_EQ(post("/8011", "").out, kJsonError); // a reply without data is ignored
}

TEST_F(StatusPages, DiskGroupViewComesFromTheStore) {
    set_param("max_cameras", "16");
    // group_mode 1 is reported as group_enable 1, and max_chan follows max_cameras.
    set_param("group_mode", "1");
    in_store([&] {
        disk d{};
        d.port = 1;
        d.enable = 1;
        d.group = 0;
        EXPECT_EQ(write_disk(VODAVED_DB, &d), 0);
        // Disk ports 1, 3 and 4 are stored, with 4 disabled. In the 36-entry list, index port-1
        // holds the port number when the disk is enabled and 0 otherwise.
        d.port = 3;
        d.group = 2;
        EXPECT_EQ(write_disk(VODAVED_DB, &d), 0);
        d.port = 4;
        d.enable = 0;
        EXPECT_EQ(write_disk(VODAVED_DB, &d), 0);
        group g{};
        g.id = 2;
        // Group 2's channel text appears unchanged as channel[2].
        set_text(g.channel, "0011");
        EXPECT_EQ(write_group(VODAVED_DB, &g), 0);
    });
    core.clear_journal();
    Json j = reply_json(post("/8010", "").out);
    EXPECT_EQ(keys_of(j.get()), "channel,disk,max_chan,group_enable");
    json_object *channel = at(j.get(), "channel");
    ASSERT_EQ(len(channel), 16u);
    EXPECT_EQ(std::string(json_object_get_string(at(channel, 2))), "0011");
    json_object *disks = at(j.get(), "disk");
    ASSERT_EQ(len(disks), 36u);
    EXPECT_EQ(json_object_get_int(at(disks, 0)), 1);
    EXPECT_EQ(json_object_get_int(at(disks, 1)), 0);
    EXPECT_EQ(json_object_get_int(at(disks, 2)), 3);
    EXPECT_EQ(json_object_get_int(at(disks, 3)), 0); // disabled
    EXPECT_EQ(int_at(j.get(), "max_chan"), 16);
    EXPECT_EQ(int_at(j.get(), "group_enable"), 1);
    EXPECT_TRUE(core.journal().empty()); // no core-service request
}

TEST_F(StatusPages, NoUsableReplyEndsInTheErrorReply) {
    struct Case {
        const char *path;
        int code;
        const char *script;
    } cases[] = {
        {"/8002", 3300, "none"},
        {"/8000", 3301, "null"},
        {"/8001", 3302, "code=9999 zero=24"},
        {"/8008", 3306, "short=1"}, // the totals would read a whole record
        {"/8003", 3305, "code=8307 zero=68296"},
        {"/8011", 1719, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        core.script(c.code, c.script);
        core.clear_journal();
        EXPECT_EQ(post(c.path, "{\"ignored\":1}").out, kJsonError);
        auto sent = core.journal(c.code);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size, 0u);
    }
}

TEST_F(StatusPages, NoopRouteWritesNothing) {
    core.clear_journal();
    // /8004 writes no output and sends no core-service request.
    auto r = post("/8004", "{}");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(StatusPages, DefaultRepliesOfTheCoreService) {
    // Without scripts coresvc answers zero-filled records of the known sizes.
    set_param("max_cameras", "2");
    // With max_cameras 2 there are two camera entries. The zero-filled support reply gives 64 '0'
    // characters, and the zero-filled totals give total 0.
    Json j = reply_json(post("/8003", "").out);
    EXPECT_EQ(len(at(j.get(), "cameras")), 2u);
    j = reply_json(post("/8009", "").out);
    EXPECT_EQ(text_at(j.get(), "support"), std::string(64, '0'));
    j = reply_json(post("/8008", "").out);
    EXPECT_EQ(int_at(j.get(), "total"), 0);
}
} // namespace
