// Playback sessions end to end: start by channel and by masks, play time,
// the control notices with their session lists, jump and transcoding.
#include "playback_test.h"

#include "playback_records.h"

namespace {
// Adds nothing to PlaybackTest, so each test starts with the default channel count.
class Session : public PlaybackTest {};

// Start body for channel 4 and session 33, with the play time 20 minutes into the hour window.
const std::string kStart = "{\"channelId\": 4, \"sid\": 33, \"startTime\": \"2024-05-01 10:00:00\", "
                           "\"endTime\": \"2024-05-01 11:00:00\", \"playTime\": \"2024-05-01 10:20:00\"}";

// Session record returned for 3502. Each port has a distinct value, so every field can be traced
// into the reply JSON.
playback_session session_record() {
    playback_session s{};
    s.sessionId = 33;
    s.port = 554;
    s.external_port = 1554;
    s.external_http_port = 8080;
    s.ddns_port = 2554;
    s.ddns_http_port = 9090;
    set_text(s.sourcePath, "/playback/33");
    return s;
}

// Expected start reply. The JSON printer escapes '/' as "\/". `real` is the realPlayTime text.
std::string session_json(const std::string &real) {
    return kJson + "{ \"sessionId\": 33, \"sourcePath\": \"\\/playback\\/33\", \"port\": 554, \"status\": \"OK\", "
                   "\"realPlayTime\": \"" + real + "\", \"external_port\": 1554, \"external_http_port\": 8080, "
                   "\"ddns_port\": 2554, \"ddns_http_port\": 9090 }";
}

// The requests go in the order 1162 (the playback_start_request built from the body), 3502 (the
// session record, asked by sid as one word), then 3485 (the operation log). One log entry is
// written, with chan_no 5 for channelId 4.
TEST_F(Session, StartPlayback) {
    core.script(3502, data_of(session_record()));
    EXPECT_EQ(post("/4001", kStart).out, session_json("2024-05-01 10:20:00"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{1162, 3502, 3485}));
    playback_start_request want{};
    want.channel = 4;
    want.sid = 33;
    set_text(want.start_time, "2024-05-01 10:00:00");
    set_text(want.end_time, "2024-05-01 11:00:00");
    set_text(want.play_time, "2024-05-01 10:20:00");
    EXPECT_EQ(payload(1162), bytes_of(want));
    EXPECT_EQ(payload(3502), le32(33));
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].main_type, 4);
    EXPECT_EQ(log[0].sub_type, 209);
    EXPECT_EQ(log[0].parameter, 900);
    EXPECT_EQ(log[0].chan_no, 5);
}

// A reply of -1 to 1162, or no reply at all, stops after 1162. A short reply to 1162 still goes on
// to a full session reply. When the 3502 reply is missing or short, the log request 3485 is still
// sent, but the reply is kJsonError.
TEST_F(Session, StartPlaybackFailures) {
    struct Case {
        const char *name, *script1162, *script3502;
        std::string out;
        std::vector<int32_t> codes;
    } cases[] = {
        {"refused", "data=ffffffff", "", kJsonError, {1162}},
        {"no start reply", "none", "", kJsonError, {1162}},
        {"a start reply without a record still goes on", "zero=2", nullptr, session_json("2024-05-01 10:20:00"),
         {1162, 3502, 3485}},
        {"no session record: the log is still sent", "data=00000000", "none", kJsonError, {1162, 3502, 3485}},
        {"a short session record", "data=00000000", "short=1", kJsonError, {1162, 3502, 3485}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        core.script(1162, c.script1162);
        // nullptr selects the good session record.
        core.script(3502, c.script3502 ? c.script3502 : data_of(session_record()));
        EXPECT_EQ(post("/4001", kStart).out, c.out);
        EXPECT_EQ(codes(), c.codes);
    }
    core.clear_journal();
    // Each of these bodies lacks a key or carries values the route rejects, so the output is empty
    // and nothing reaches the core service.
    for (const char *body : {"", "{}", "{\"channelId\": 64, \"sid\": 1, \"startTime\": \"\", \"endTime\": \"\", "
                                        "\"playTime\": \"\"}",
                             "{\"channelId\": 1, \"sid\": 1, \"startTime\": \"\", \"endTime\": \"\"}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/4001", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// Body with eight masks, mask0 to mask7, and a play time text.
std::string mask_body(const std::string &play) {
    return "{\"mask0\": 5, \"mask1\": 1, \"mask2\": 2, \"mask3\": 3, \"mask4\": 4, \"mask5\": 5, \"mask6\": 6, "
           "\"mask7\": -1, \"playTime\": \"" + play + "\"}";
}

// Reply record of the mask start, carrying the session id, the real play time text and a status.
playback_start_mask_reply mask_reply(int sid, const std::string &time, int status) {
    playback_start_mask_reply m{};
    m.sid = sid;
    set_text(m.time, time);
    m.status = status;
    return m;
}

// /4020 sends 3109 and accepts a reply with code 8109 or 8103. The reply's sid is used for the
// 3502 request, and its time becomes realPlayTime. A status of 1, a 39-byte reply or no reply
// stops after 3109 with kJsonError.
TEST_F(Session, StartPlaybackByMasks) {
    core.script(3502, data_of(session_record()));
    struct Case {
        const char *name;
        std::string script;
        std::string out;
        std::vector<int32_t> codes;
        int32_t sid;
    } cases[] = {
        {"answered by 8109", "code=8109 " + data_of(mask_reply(33, "2024-05-01 10:20:05", 0)),
         session_json("2024-05-01 10:20:05"), {3109, 3502, 3485}, 33},
        {"answered by 8103", "code=8103 " + data_of(mask_reply(12, "2024-05-01 10:20:07", 0)),
         session_json("2024-05-01 10:20:07"), {3109, 3502, 3485}, 12},
        {"status 1", "code=8109 " + data_of(mask_reply(12, "x", 1)), kJsonError, {3109}, -1},
        {"a short reply", "code=8109 zero=39", kJsonError, {3109}, -1},
        {"no reply", "none", kJsonError, {3109}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        core.script(3109, c.script);
        EXPECT_EQ(post("/4020", mask_body("2024-05-01 10:20:00")).out, c.out);
        EXPECT_EQ(codes(), c.codes);
        // A sid of -1 marks cases that never reach 3502, where payload() would fail its
        // one-request check.
        if (c.sid >= 0) {
            EXPECT_EQ(payload(3502), le32(c.sid));
        }
    }
    // The request carries the play time both as seconds and as text, with the masks copied as
    // given, including -1. The log entry has chan_no 0.
    playback_start_mask_request want{};
    want.play_seconds = 1714558800; // 2024-05-01 10:20:00 UTC
    set_text(want.play_time, "2024-05-01 10:20:00");
    int32_t masks[8] = {5, 1, 2, 3, 4, 5, 6, -1};
    memcpy(want.mask, masks, sizeof masks);
    EXPECT_EQ(payload(3109), bytes_of(want));
    auto log = core.oplog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().sub_type, 209);
    EXPECT_EQ(log.back().chan_no, 0);

    core.clear_journal();
    // An unparseable time, a 1900 date or missing masks each give empty output and no request.
    for (std::string body : {mask_body("yesterday"), mask_body("1900-01-01 00:00:00"),
                             std::string("{\"mask0\": 1, \"playTime\": \"2024-05-01 10:20:00\"}")}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/4020", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// The body is a bare number, the session id, which is sent as one word. The reply's 32-bit seconds
// are printed as UTC text because post() sets TZ=UTC. A reply with code 8102 is accepted too, and
// a 3-byte reply gives kJsonError.
TEST_F(Session, PlayTime) {
    core.script(1153, "data=" + le32_hex(1714558800));
    EXPECT_EQ(post("/4002", "17").out, kJson + "{ \"status\": \"OK\", \"curPlayTime\": \"2024-05-01 10:20:00\" }");
    EXPECT_EQ(payload(1153), le32(17));
    core.clear_journal();
    // A body that is no number names no session: nothing is asked.
    for (const char *body : {"abc", "", "[]"})
        EXPECT_EQ(post("/4002", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
    core.script(1153, "code=8102 data=" + le32_hex(1714558801));
    EXPECT_EQ(post("/4002", "1").out, kJson + "{ \"status\": \"OK\", \"curPlayTime\": \"2024-05-01 10:20:01\" }");
    core.script(1153, "zero=3");
    EXPECT_EQ(post("/4002", "1").out, kJsonError);
}

// Replies that no route asks for, sent to a waiting play-time request.
TEST_F(Session, UnaskedPlaybackReplies) {
    // 8116 carries (sid, seconds) word pairs; for example, {4, t, 5, t+60} gives two entries at
    // 10:20 and 10:21. 8115 gives a JumpTime list and 8104 a single realJumpTime. A 6148 reply of
    // -1 gives ERROR and any other value gives OK. An unknown code or a short reply gives
    // kJsonError.
    struct Case {
        const char *name;
        std::string script, out;
    } cases[] = {
        {"8116", "code=8116 data=" + hex_of(words({4, 1714558800, 5, 1714558860})),
         kJson + "{ \"status\": \"OK\", \"curPlayTime\": [ { \"PlayTime\": \"2024-05-01 10:20:00\", \"sid\": 4 }, "
                 "{ \"PlayTime\": \"2024-05-01 10:21:00\", \"sid\": 5 } ] }"},
        {"8116 short", "code=8116 zero=7", kJsonError},
        {"8115", "code=8115 data=" + hex_of(words({4, 1714558800})),
         kJson + "{ \"status\": \"OK\", \"JumpTime\": [ { \"realJumpTime\": \"2024-05-01 10:20:00\", \"sid\": 4 } ] }"},
        {"8115 short", "code=8115 zero=4", kJsonError},
        {"8104", "code=8104 data=" + le32_hex(1714558800),
         kJson + "{ \"status\": \"OK\", \"realJumpTime\": \"2024-05-01 10:20:00\" }"},
        {"8104 short", "code=8104 zero=2", kJsonError},
        {"6148 failure", "code=6148 data=ffffffff", kJson + "{ \"status\": \"ERROR\" }"},
        {"6148 other", "code=6148 data=05000000", kJson + "{ \"status\": \"OK\" }"},
        {"an unknown code", "code=6149 data=05000000", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.script(1153, c.script);
        EXPECT_EQ(post("/4002", "1").out, c.out);
    }
}

// Prints the ids as a JSON array text.
std::string ids(const std::vector<int32_t> &v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += ",";
        s += std::to_string(v[i]);
    }
    return s + "]";
}

// Expected control record: slots after the given sids and speeds stay zero, and count is the
// number of sids. Callers pass at most 64.
playback_ctrl ctrl_of(const std::vector<int32_t> &sids, const std::vector<int32_t> &speeds = {}) {
    playback_ctrl c{};
    for (size_t i = 0; i < sids.size(); ++i)
        c.sid[i] = sids[i];
    for (size_t i = 0; i < speeds.size(); ++i)
        c.speed[i] = speeds[i];
    c.count = int32_t(sids.size());
    return c;
}

// Each sid other than -1 gets its own 1903 request (3, then 7), then 1164 carries the whole list
// including -1. With close set to 1, a 1160 with the same list follows.
TEST_F(Session, Stop) {
    EXPECT_EQ(post("/4003", "{\"close\": 0, \"num\": 3, \"sid\": [3, -1, 7]}").out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1903, 1903, 1164}));
    auto j = core.journal(1903);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].data, le32(3));
    EXPECT_EQ(j[1].data, le32(7));
    EXPECT_EQ(payload(1164), bytes_of(ctrl_of({3, -1, 7})));

    core.clear_journal();
    EXPECT_EQ(post("/4003", "{\"close\": 1, \"num\": 3, \"sid\": [3, -1, 7]}").out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1903, 1903, 1164, 1160}));
    EXPECT_EQ(payload(1160), bytes_of(ctrl_of({3, -1, 7})));
    core.clear_journal();
    EXPECT_EQ(post("/4003", "").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// The lists of the control notices: "num" bounded by the array and by 64.
TEST_F(Session, SessionLists) {
    // Ids 100 to 169. Only the first 64 are expected in the notice.
    std::vector<int32_t> seventy;
    for (int i = 0; i < 70; ++i)
        seventy.push_back(100 + i);
    std::vector<int32_t> first64(seventy.begin(), seventy.begin() + 64);
    struct Case {
        const char *path;
        std::string body;
        int32_t code;
        playback_ctrl want;
    } cases[] = {
        {"/4004", "{\"num\": 2, \"sid\": [8, 9]}", 1165, ctrl_of({8, 9})},
        {"/4004", "{\"num\": 70, \"sid\": " + ids(seventy) + "}", 1165, ctrl_of(first64)},
        {"/4004", "{\"num\": 5, \"sid\": [8, 9]}", 1165, ctrl_of({8, 9})},
        {"/4004", "{\"num\": 2}", 1165, ctrl_of({})},
        {"/4006", "{\"num\": 1, \"sid\": [8, 9]}", 1170, ctrl_of({8})},
        {"/4006", "{\"num\": -3, \"sid\": [8, 9]}", 1170, ctrl_of({})},
        {"/3003", "{\"sessionId\": [4, 5, 6]}", 1113, ctrl_of({4, 5, 6})},
        {"/3003", "{\"sessionId\": " + ids(seventy) + "}", 1113, ctrl_of(first64)},
        {"/4007", "{\"chind\": 0, \"num\": 2, \"sessionId\": [4, 5], \"speed\": [2, 4]}", 1112, ctrl_of({4, 5}, {2, 4})},
        // Speeds are plain values: a digit text counts, what names no
        // speed (or is missing) reads 0 and drops no session.
        {"/4007", "{\"chind\": 1, \"num\": 2, \"sessionId\": [4, 5], \"speed\": [2]}", 1112, ctrl_of({4, 5}, {2, 0})},
        {"/4007", "{\"chind\": 0, \"num\": 2, \"sessionId\": [4, 6], \"speed\": [2, \"4\"]}", 1112,
         ctrl_of({4, 6}, {2, 4})},
        {"/4007", "{\"chind\": 0, \"num\": 3, \"sessionId\": [4, 6, 7], \"speed\": [true, 2, null]}", 1112,
         ctrl_of({4, 6, 7}, {0, 2, 0})},
        {"/4007", "{\"chind\": 0, \"num\": 2, \"sessionId\": [4, \"6\"], \"speed\": [2, 4]}", 1112,
         ctrl_of({4}, {2})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        core.clear_journal();
        EXPECT_EQ(post(c.path, c.body).out, kText + "OK");
        EXPECT_EQ(codes(), std::vector<int32_t>{c.code});
        EXPECT_EQ(payload(c.code), bytes_of(c.want));
    }
}

// Expected speed record: the ids after the given ones stay zero, and count is the number of ids.
playback_speed_ctrl speed_of(int speed, int single, const std::vector<int32_t> &v) {
    playback_speed_ctrl c{};
    c.speed = speed;
    c.single = single;
    for (size_t i = 0; i < v.size(); ++i)
        c.ids[i] = v[i];
    c.count = int32_t(v.size());
    return c;
}

// /4022 sets single to 1 only for num 1 with speed 2; two sids, or speed 4, give 0. /4008 takes a
// chind array as its ids, while a plain chind number gives no ids. A chind of -1, a missing chind
// or an empty body sends nothing on /4007 and /4008.
TEST_F(Session, SpeedNotices) {
    struct Case {
        const char *path;
        std::string body;
        int32_t code;
        playback_speed_ctrl want;
    } cases[] = {
        {"/4022", "{\"num\": 1, \"sid\": [7], \"speed\": 2}", 1167, speed_of(2, 1, {7})},
        {"/4022", "{\"num\": 2, \"sid\": [7, 8], \"speed\": 2}", 1167, speed_of(2, 0, {7, 8})},
        {"/4022", "{\"num\": 1, \"sid\": [7], \"speed\": 4}", 1167, speed_of(4, 0, {7})},
        {"/4008", "{\"chind\": [1, 2], \"num\": 2, \"speed\": -2}", 1149, speed_of(-2, 0, {1, 2})},
        {"/4008", "{\"chind\": 3, \"num\": 1, \"speed\": 4}", 1149, speed_of(4, 0, {})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        core.clear_journal();
        EXPECT_EQ(post(c.path, c.body).out, kText + "OK");
        EXPECT_EQ(codes(), std::vector<int32_t>{c.code});
        EXPECT_EQ(payload(c.code), bytes_of(c.want));
    }
    core.clear_journal();
    for (const char *path : {"/4007", "/4008"})
        for (const char *body : {"{\"chind\": -1, \"num\": 1, \"speed\": 4}", "{\"num\": 1, \"speed\": 4}", ""}) {
            SCOPED_TRACE(std::string(path) + " " + body);
            EXPECT_EQ(post(path, body).out, "");
        }
    EXPECT_TRUE(core.journal().empty());
}

// /4005 sends 1166 as two words, sid and direction. An empty body on any of these five routes
// sends nothing.
TEST_F(Session, ResumeAndEmptyBodies) {
    EXPECT_EQ(post("/4005", "{\"sid\": 6, \"direction\": 1}").out, kText + "OK");
    EXPECT_EQ(payload(1166), words({6, 1}));
    core.clear_journal();
    for (const char *path : {"/4004", "/4005", "/4006", "/4022", "/3003"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(post(path, "").out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// A reply word of 0 gives OK and 1 gives ERROR. A short reply or no reply gives kJsonError. The
// last request's 1171 payload pairs the chnid and sid arrays with count 2 and the jump time text.
TEST_F(Session, Jump) {
    const std::string body = "{\"num\": 2, \"sid\": [3, 4], \"chnid\": [10, 11], \"jumpTime\": \"2024-05-01 10:30:00\"}";
    struct Case {
        const char *name;
        std::string script, out;
    } cases[] = {
        {"success", "data=00000000", kJson + "{ \"status\": \"OK\" }"},
        {"failure", "data=01000000", kJson + "{ \"status\": \"ERROR\" }"},
        {"a short reply", "zero=3", kJsonError},
        {"no reply", "none", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        core.script(1171, c.script);
        EXPECT_EQ(post("/4009", body).out, c.out);
    }
    playback_jump_ctrl want{};
    want.chn[0] = 10;
    want.chn[1] = 11;
    want.sid[0] = 3;
    want.sid[1] = 4;
    want.count = 2;
    set_text(want.jump_time, "2024-05-01 10:30:00");
    EXPECT_EQ(payload(1171), bytes_of(want));

    core.clear_journal();
    // A num of 0 or an empty sid array gives kJsonError, while a missing jumpTime gives empty
    // output. None of the three sends a request.
    EXPECT_EQ(post("/4009", "{\"num\": 0, \"sid\": [3], \"chnid\": [1], \"jumpTime\": \"x\"}").out, kJsonError);
    EXPECT_EQ(post("/4009", "{\"num\": 2, \"sid\": [], \"chnid\": [1], \"jumpTime\": \"x\"}").out, kJsonError);
    EXPECT_EQ(post("/4009", "{\"num\": 1, \"sid\": [3], \"chnid\": [1]}").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// /4025 sends six words: ch, sid, mode, framesize, bitrate and framerate. Its three-word reply
// (ch, sid, state) becomes the JSON. /4026 sends two words, and its reply has no status key.
// Unlike most routes, an empty or broken body gives kJsonError, still with no request.
TEST_F(Session, Transcoding) {
    core.script(1176, "data=" + hex_of(words({2, 9, 1})));
    EXPECT_EQ(post("/4025", "{\"ch\": 2, \"sid\": 9, \"trancodingmode\": 1, \"framesize\": 3, \"bitrate\": 512, "
                            "\"framerate\": 15}").out,
              kJson + "{ \"ch\": 2, \"sid\": 9, \"state\": 1, \"status\": \"OK\" }");
    EXPECT_EQ(payload(1176), words({2, 9, 1, 3, 512, 15}));
    core.script(1177, "data=" + hex_of(words({2, 9, 0})));
    EXPECT_EQ(post("/4026", "{\"ch\": 2, \"sid\": 9}").out, kJson + "{ \"ch\": 2, \"sid\": 9, \"state\": 0 }");
    EXPECT_EQ(payload(1177), words({2, 9}));

    core.clear_journal();
    for (const char *path : {"/4025", "/4026"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(post(path, "").out, kJsonError);
        EXPECT_EQ(post(path, "{bad").out, kJsonError);
    }
    EXPECT_TRUE(core.journal().empty());
    // A short reply gives kJsonError. "{}" sends ch and sid as zeros.
    core.script(1177, "short=1");
    EXPECT_EQ(post("/4026", "{}").out, kJsonError);
    EXPECT_EQ(payload(1177), words({0, 0}));
}
} // namespace
