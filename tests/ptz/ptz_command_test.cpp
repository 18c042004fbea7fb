// Live commands, presets, the camera's PTZ speed and the PTZ support
// question end to end: the commands and web parameters the core service
// gets, the reply, and the log entry.
#include "ptz_test.h"

namespace {
class PtzCommand : public PtzTest {};

// Builds the expected command record with every other field zero. The journal is compared byte for
// byte, so the module must also leave those fields zero.
ptz_command command(int32_t channel, int32_t action, int32_t preset = 0) {
    ptz_command c{};
    c.channel = channel;
    c.action = action;
    c.preset = preset;
    return c;
}

// Takes the record by value and returns the changed copy, so calls nest, as in
// with_speeds(command(3, 21), 2, 5, 6, 7).
ptz_command with_speeds(ptz_command c, int32_t pan, int32_t tilt, int32_t zoom, int32_t focus) {
    c.pan_speed = pan;
    c.tilt_speed = tilt;
    c.zoom_speed = zoom;
    c.focus_speed = focus;
    return c;
}

TEST_F(PtzCommand, LiveCommandSendsTheCommandThenTheCameraSpeed) {
    struct Case {
        std::string name;
        // pan sets the ptzspeed value sent after the commands. That value is the pan speed minus
        // one, and any pan speed of 0 or below sends "1": 7 gives "6", 1 gives "0", 0 and -5 give
        // "1".
        int32_t action, pan, auto_focus;
        // The commands expected in order. Action 21 with isAutoFocus 1 adds a second command with
        // action 12 after the first. Any other action, or isAutoFocus 0, sends one command.
        std::vector<int32_t> actions_sent;
        std::string speed;
    } cases[] = {
        {"pan speed 0", 4, 0, 0, {4}, "1"},
        {"negative pan speed", 4, -5, 0, {4}, "1"},
        {"pan speed 1", 4, 1, 0, {4}, "0"},
        {"pan speed 7", 4, 7, 0, {4}, "6"},
        {"auto focus with action 21", 21, 2, 1, {21, 12}, "1"},
        {"auto focus with another action", 20, 2, 1, {20}, "1"},
        {"action 21 without auto focus", 21, 2, 0, {21}, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The body carries presetId 9 and a name, yet the expected commands keep preset 0 and an
        // empty name, so a live command drops both. The fisheye type and stream are kept.
        std::string body = R"J({"channelId": 3, "action": )J" + std::to_string(c.action) +
                           R"J(, "panSpeed": )J" + std::to_string(c.pan) +
                           R"J(, "tiltSpeed": 5, "zoomSpeed": 6, "focusSpeed": 7, "fisheyeType": 2, "streamId": 1, )J"
                           R"J("presetId": 9, "name": "ignored", "isAutoFocus": )J" +
                           std::to_string(c.auto_focus) + "}";
        EXPECT_EQ(post("/5000", body).out, kText + "OK");
        std::vector<Req> want;
        for (int32_t action : c.actions_sent) {
            ptz_command cmd = with_speeds(command(3, action), c.pan, 5, 6, 7);
            cmd.fisheye_type = 2;
            cmd.stream = 1;
            // Each command goes out under code 1251 with channel 3, the body's four speeds,
            // fisheye type 2 and stream 1.
            want.push_back({1251, bytes_of(cmd)});
        }
        // The ptzspeed parameter follows all the commands, and the log entry comes last. chan_no 4
        // is channel 3 plus one.
        want.push_back({3226, bytes_of(camera_param(3, "ptzspeed", c.speed))});
        want.push_back(log_req(900, 4));
        expect_journal(want);
    }
    // Each case adds one operation-log row, so the log holds one {900, 4} row per case, in order.
    expect_oplog(std::vector<std::pair<int32_t, int32_t>>(std::size(cases), {900, 4}));
}

TEST_F(PtzCommand, LiveCommandRefusesAChannelAtTheCameraLimitAndBadBodies) {
    // With max_cameras 16 the accepted channels are 0 to 15, and 16 is the first refused.
    set_param("max_cameras", "16");
    struct Case {
        std::string body;
        bool accepted;
    } cases[] = {
        {R"J({"channelId": 16, "action": 1})J", false},
        {R"J({"channelId": 15, "action": 1})J", true},
        {R"J({"channelId": -1, "action": 1})J", false},
        {R"J({"action": 1})J", false},
        {R"J({"channelId": 0})J", false},
        {R"J({"channelId": 0, "action": -1})J", false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // A refused body gets an empty reply rather than an error text.
        EXPECT_EQ(post("/5000", c.body).out, c.accepted ? kText + "OK" : "");
        // An accepted body makes three requests: the command, the ptzspeed parameter and the log
        // entry. A refused one makes none.
        EXPECT_EQ(core.journal().size(), c.accepted ? 3u : 0u);
        // Clearing after each case keeps one case's requests out of the next count.
        core.clear_journal();
    }
    // A setting above the recorder's 64 channels still ends at channel 63.
    set_param("max_cameras", "100");
    // A max_cameras of 100 still caps channels at 64, so 64 is refused and 63 accepted.
    EXPECT_EQ(post("/5000", R"J({"channelId": 64, "action": 1})J").out, "");
    EXPECT_EQ(post("/5000", R"J({"channelId": 63, "action": 1})J").out, kText + "OK");
    EXPECT_EQ(core.journal().size(), 3u);
}

TEST_F(PtzCommand, WebParameterWithoutAWholeReplyIsAnErrorAndStillLogged) {
    struct Case {
        std::string name, script;
    } cases[] = {
        {"no reply", "none"},
        {"reply without data", "null"},
        {"a reply code the module does not know", "code=8225 data=00000000"},
        {"short acknowledgement", "short=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each script makes the ptzspeed reply missing, empty, of unknown code or short. The
        // module answers kTextError, yet it still sends the command before the parameter and the
        // log entry after it.
        core.script(3226, c.script);
        EXPECT_EQ(post("/5000", R"J({"channelId": 2, "action": 1, "panSpeed": 3})J").out, kTextError);
        // The absent tilt, zoom and focus speeds give zeros, and panSpeed 3 gives ptzspeed "2".
        ptz_command cmd = with_speeds(command(2, 1), 3, 0, 0, 0);
        // chan_no 3 is channel 2 plus one. Parameter 900 is the same as for any live command.
        expect_journal({{1251, bytes_of(cmd)}, {3226, bytes_of(camera_param(2, "ptzspeed", "2"))}, log_req(900, 3)});
    }
    expect_oplog({{900, 3}, {900, 3}, {900, 3}, {900, 3}});
    // Any whole acknowledgement is "OK", whatever the camera's result.
    core.script(3226, "data=ffffffff");
    EXPECT_EQ(post("/5000", R"J({"channelId": 2, "action": 1})J").out, kText + "OK");
}

TEST_F(PtzCommand, PresetOperations) {
    // Forty characters, longer than either cut: the command's name keeps the first 30, and the
    // fisheye value keeps the first 31.
    const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    struct Case {
        std::string name, body;
        ptz_command sent;
        std::string fish_value; // empty: no web parameter
        std::string out;
    };
    ptz_command named = with_speeds(command(1, 22, 5), 1, 2, 3, 4);
    // The name field expected in the command holds the first 30 of the 40 characters sent.
    set_text(named.name, name40.substr(0, 30));
    ptz_command fish = named;
    fish.fisheye_type = 1;
    fish.stream = 1;
    set_text(fish.name, "Gate");
    ptz_command fish_long = fish;
    set_text(fish_long.name, name40.substr(0, 30));
    // Preset 300 is accepted while 301 is refused. A body without a name leaves the name field
    // empty.
    ptz_command nameless = with_speeds(command(1, 22, 300), 0, 0, 0, 0);
    // Action 8 keeps presetId 7 but not the body's name "x", so only action 22 carries a name.
    ptz_command goto_preset = with_speeds(command(1, 8, 7), 0, 0, 0, 0);
    const std::string speeds = R"J("panSpeed": 1, "tiltSpeed": 2, "zoomSpeed": 3, "focusSpeed": 4)J";
    const std::string zero = R"J("panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0)J";
    Case cases[] = {
        {"a long name is cut for the command", R"J({"channelId": 1, "action": 22, "presetId": 5, "name": ")J" + name40 +
             "\", " + speeds + "}", named, "", kText + "OK"},
        {"fisheye preset name", R"J({"channelId": 1, "action": 22, "presetId": 5, "name": "Gate", "fisheyeType": 1, )J"
             R"J("streamId": 1, )J" + speeds + "}", fish, "1:5:Gate", kText + "OK"},
        {"long fisheye name", R"J({"channelId": 1, "action": 22, "presetId": 5, "name": ")J" + name40 +
             R"J(", "fisheyeType": 1, "streamId": 1, )J" + speeds + "}", fish_long, "1:5:" + name40.substr(0, 31),
         kText + "OK"},
        {"preset 300 without a name", R"J({"channelId": 1, "action": 22, "presetId": 300, )J" + zero + "}", nameless, "",
         kText + "OK"},
        {"other actions carry no name", R"J({"channelId": 1, "action": 8, "presetId": 7, "name": "x", )J" + zero + "}",
         goto_preset, "", kText + "OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post("/5001", c.body).out, c.out);
        // Presets go out under code 1253, not the live code 1251.
        std::vector<Req> want{{1253, bytes_of(c.sent)}};
        // Only the fisheye bodies add the "ipncptz=setfishpreset" parameter. Its value joins two
        // numbers and the name with colons, as in "1:5:Gate", and it is sent between the command
        // and the log entry.
        if (!c.fish_value.empty())
            want.push_back({3226, bytes_of(camera_param(1, "ipncptz=setfishpreset", c.fish_value))});
        // chan_no 2 is channel 1 plus one. Presets log parameter 904, where live commands log 900.
        want.push_back(log_req(904, 2));
        expect_journal(want);
    }
    expect_oplog(std::vector<std::pair<int32_t, int32_t>>(std::size(cases), {904, 2}));
}

TEST_F(PtzCommand, PresetBodiesThatAreRefused) {
    // Each body is refused: preset 301 or -1, no panSpeed, tiltSpeed -1, channel 32, no action, or
    // an array instead of an object.
    for (const char *body : {
             R"J({"channelId": 1, "action": 1, "presetId": 301, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J",
             R"J({"channelId": 1, "action": 1, "presetId": -1, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J",
             R"J({"channelId": 1, "action": 1, "presetId": 3, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J",
             R"J({"channelId": 1, "action": 1, "presetId": 3, "panSpeed": 0, "tiltSpeed": -1, "zoomSpeed": 0, "focusSpeed": 0})J",
             R"J({"channelId": 32, "action": 1, "presetId": 3, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J",
             R"J({"channelId": 1, "presetId": 3, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J",
             "[1]",
         }) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/5001", body).out, "");
        // A refused preset body sends nothing, and no operation-log row is written for any of
        // them.
        EXPECT_TRUE(core.journal().empty());
    }
    expect_oplog({});
}

TEST_F(PtzCommand, FisheyeNameWithoutAReplyIsAnErrorAndStillLogged) {
    // With no reply to the fisheye name parameter the answer is kTextError.
    core.script(3226, "none");
    EXPECT_EQ(post("/5001", R"J({"channelId": 0, "action": 22, "presetId": 2, "name": "N", "fisheyeType": 1,
        "streamId": 0, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})J").out, kTextError);
    auto j = core.journal();
    // Even so, all three requests go out.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[1].code, 3226);
    // The log entry is third, after the command and the web parameter. chan_no 1 is channel 0 plus
    // one.
    EXPECT_EQ(j[2].data, ptz_log_entry(904, 1));
}

TEST_F(PtzCommand, CameraSpeed) {
    struct Case {
        // Speed maps to ptzspeed the same way as the live pan speed: 4 gives "3", 10 gives "9",
        // and 0 gives "1". A body without chn uses channel 0, which is logged as chan_no 1.
        std::string body, out;
        std::vector<Req> sent;
    } cases[] = {
        {R"J({"chn": 5, "Speed": 4})J", kText + "OK",
         {{3226, bytes_of(camera_param(5, "ptzspeed", "3"))}, log_req(904, 6)}},
        {R"J({"chn": 63, "Speed": 0})J", kText + "OK",
         {{3226, bytes_of(camera_param(63, "ptzspeed", "1"))}, log_req(904, 64)}},
        {R"J({"Speed": 10})J", kText + "OK", {{3226, bytes_of(camera_param(0, "ptzspeed", "9"))}, log_req(904, 1)}},
        {R"J({"chn": 64, "Speed": 4})J", "", {}},
        {R"J({"chn": -1, "Speed": 4})J", "", {}},
        {"x", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Channel 64, channel -1 and non-JSON get an empty reply and send nothing.
        EXPECT_EQ(post("/5008", c.body).out, c.out);
        expect_journal(c.sent);
    }
    // Only the three accepted bodies left log rows.
    expect_oplog({{904, 6}, {904, 64}, {904, 1}});
    core.script(3226, "none");
    // With no reply the answer is kTextError, but the parameter (Speed 2 gives "1") and the log
    // entry are still sent.
    EXPECT_EQ(post("/5008", R"J({"chn": 1, "Speed": 2})J").out, kTextError);
    expect_journal({{3226, bytes_of(camera_param(1, "ptzspeed", "1"))}, log_req(904, 2)});
}

TEST_F(PtzCommand, PtzSupport) {
    struct Case {
        // A reply of -1 is answered "-1", and replies of 0 and 1 are both answered "0". A short,
        // missing, empty or unknown-code reply is kTextError. camId 70 and non-JSON are refused
        // with an empty reply.
        std::string body, script, out;
        bool sent;
    } cases[] = {
        {R"J({"camId": 7})J", "data=ffffffff", kText + "-1", true},
        {R"J({"camId": 7})J", "data=00000000", kText + "0", true},
        {R"J({"camId": 7})J", "data=01000000", kText + "0", true},
        {R"J({"camId": 7})J", "short=1", kTextError, true},
        {R"J({"camId": 7})J", "none", kTextError, true},
        {R"J({"camId": 7})J", "null", kTextError, true},
        {R"J({"camId": 7})J", "code=8225 data=ffffffff", kTextError, true},
        {R"J({"camId": 70})J", "data=ffffffff", "", false},
        {"nope", "data=ffffffff", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body + " " + c.script);
        core.script(1262, c.script);
        EXPECT_EQ(post("/6052", c.body).out, c.out);
        // Every accepted body sends only camId 7 as one 32-bit word, whatever the reply script.
        expect_journal(c.sent ? std::vector<Req>{{1262, le32(7)}} : std::vector<Req>{});
    }
    // Asking about PTZ support never writes an operation-log row.
    expect_oplog({});
}
} // namespace
