// Preset calls, zoom, control commands, LED status and basic settings end
// to end: the payloads, the replies built from the core service's answers
// and the log entries.
#include "ptz_test.h"

namespace {
class PtzControl : public PtzTest {};

// Field i of the 17 ints at the start of the basic settings.
void set_basic(ptz_basic &b, int i, int32_t v) { memcpy(reinterpret_cast<char *>(&b) + 4 * i, &v, 4); }

// JSON keys of the 17 leading int fields, in field order; set_basic writes field i at byte 4 * i.
// A read reply lists the fields in this order. In a set body, keys from index 1 fill the same
// fields, while "status" (index 0) is ignored.
const char *const kBasicKeys[17] = {"status",           "chnId",          "zoomStatus",         "panTiltStatus",
                                    "presetStatus",     "patrolStatus",   "patternStatus",      "autoScanStatus",
                                    "presetFreezing",   "presetSpeed",    "manualSpeed",        "patrolRecovering",
                                    "patrolRecoveryTime", "focusMode",    "minFocusDistance",   "resumeTime",
                                    "fanWorkingMode"};

TEST_F(PtzControl, PresetCallAndZoomAreSentWithoutWaiting) {
    struct Case {
        // An empty object sends channel 0 and action 0, and Zoom -1 passes through as a signed
        // word. Refused bodies get an empty reply. No reply is scripted for codes 1266 or 1267,
        // yet both answer OK.
        const char *path;
        std::string body, out;
        std::vector<Req> sent;
    } cases[] = {
        {"/5006", R"J({"channelId": 4, "action": 3})J", kText + "OK", {{1266, le32(4) + le32(3)}, log_req(900, 5)}},
        {"/5006", R"J({})J", kText + "OK", {{1266, le32(0) + le32(0)}, log_req(900, 1)}},
        {"/5006", R"J({"channelId": 64, "action": 3})J", "", {}},
        {"/5006", "call", "", {}},
        {"/5007", R"J({"camId": 2, "Zoom": -1, "ZoomSpeed": 5})J", kText + "OK",
         {{1267, le32(2) + le32(-1) + le32(5)}, log_req(900, 3)}},
        {"/5007", R"J({"camId": -1, "Zoom": 1})J", "", {}},
        {"/5007", "", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, c.out);
        expect_journal(c.sent);
    }
    // chan_no is the channel plus one: 4 gives 5, the empty body gives 1, and camId 2 gives 3.
    expect_oplog({{900, 5}, {900, 1}, {900, 3}});
}

TEST_F(PtzControl, ControlCommand) {
    struct Case {
        // The reply word is read little-endian into {"res": N}: 2a000000 gives 42 and ffffffff
        // gives -1. Refused bodies here get kJsonError rather than an empty reply, and send
        // nothing.
        std::string name, body, script, out;
        std::vector<Req> sent;
    } cases[] = {
        {"result", R"J({"chnid": 5, "ptzCmd": 7})J", "data=2a000000", kJson + "{ \"res\": 42 }",
         {{3361, le32(5) + le32(7)}, log_req(904, 6)}},
        {"without chnid: channel 0", R"J({"ptzCmd": 1})J", "data=ffffffff", kJson + "{ \"res\": -1 }",
         {{3361, le32(0) + le32(1)}, log_req(904, 1)}},
        // The short answer is answered at once: the whole one after it is too late.
        {"short reply", R"J({"chnid": 5, "ptzCmd": 7})J", "short=1\ndelay=30 data=2a000000", kJsonError,
         {{3361, le32(5) + le32(7)}, log_req(904, 6)}},
        {"no reply: logged all the same", R"J({"chnid": 5, "ptzCmd": 7})J", "none", kJsonError,
         {{3361, le32(5) + le32(7)}, log_req(904, 6)}},
        {"channel 64", R"J({"chnid": 64, "ptzCmd": 7})J", "data=2a000000", kJsonError, {}},
        {"not json", "{", "data=2a000000", kJsonError, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.script(3361, c.script);
        EXPECT_EQ(post("/5009", c.body).out, c.out);
        expect_journal(c.sent);
    }
    // The four bodies that reached the core service are logged, including the two whose reply
    // failed.
    expect_oplog({{904, 6}, {904, 1}, {904, 6}, {904, 6}});
}

TEST_F(PtzControl, LedStatus) {
    struct Case {
        // The whole reply's channel and status words are echoed as JSON. A short reply is an error
        // even when a whole one follows, and LED reads are never logged.
        std::string body, script, out;
        bool sent;
    } cases[] = {
        {R"J({"chnid": 9})J", "data=" + hex_of(le32(9) + le32(1)), kJson + "{ \"chnid\": 9, \"status\": 1 }", true},
        {R"J({"chnid": 9})J", "short=1\ndelay=30 data=" + hex_of(le32(9) + le32(1)), kJsonError, true},
        {R"J({"chnid": 9})J", "none", kJsonError, true},
        {R"J({"chnid": 64})J", "data=" + hex_of(le32(9) + le32(1)), kJsonError, false},
        {"]", "none", kJsonError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body + " " + c.script);
        core.script(3363, c.script);
        EXPECT_EQ(post("/5010", c.body).out, c.out);
        // Only chnid goes out, as one 32-bit word.
        expect_journal(c.sent ? std::vector<Req>{{3363, le32(9)}} : std::vector<Req>{});
    }
    expect_oplog({});
}

TEST_F(PtzControl, BasicSettingsRead) {
    ptz_basic b{};
    // Field i gets 100 + i, so each key's value shows its position: "presetStatus", index 4, is
    // 104.
    for (int i = 0; i < 17; ++i)
        set_basic(b, i, 100 + i);
    memset(b.channelMask, '1', sizeof b.channelMask); // not part of the reply
    std::string want = "{ ";
    for (int i = 0; i < 17; ++i) {
        // Puts ", " only between pairs, giving { "status": 100, "chnId": 101, ... }.
        want += i ? ", \"" : "\"";
        want += kBasicKeys[i];
        want += "\": " + std::to_string(100 + i);
    }
    want += " }";

    struct Case {
        std::string body, script, out;
        bool sent;
    } cases[] = {
        {R"J({"chnId": 3})J", "data=" + hex_of(b), kJson + want, true},
        // A short answer is not read: the whole one after it is.
        {R"J({"chnId": 3})J", "short=1\ndelay=30 data=" + hex_of(b), kJson + want, true},
        {R"J({"chnId": 3})J", "short=1", kJsonError, true},
        {R"J({"chnId": 3})J", "none", kJsonError, true},
        {R"J({"chnId": 64})J", "data=" + hex_of(b), kJsonError, false},
        {"[", "data=" + hex_of(b), kJsonError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body + " " + c.script);
        // Unlike the control command, a basic settings read passes over a short reply and uses the
        // whole one that follows. A short reply alone is kJsonError.
        core.script(1270, c.script);
        EXPECT_EQ(post("/5011", c.body).out, c.out);
        expect_journal(c.sent ? std::vector<Req>{{1270, le32(3)}} : std::vector<Req>{});
    }
    // Basic settings reads and sets never log.
    expect_oplog({});
}

TEST_F(PtzControl, BasicSettingsSet) {
    // Seventy characters, six more than the 64 the mask field keeps.
    const std::string mask70(70, '1');
    std::string keys;
    // Builds keys 1 to 16, with chnId 7 and each other key 200 plus its index, every pair followed
    // by ", ". The first body adds "status": 9, which the expected record keeps at 0.
    for (int i = 1; i < 17; ++i) {
        keys += "\"";
        keys += kBasicKeys[i];
        keys += "\": " + std::to_string(i == 1 ? 7 : 200 + i) + ", ";
    }
    ptz_basic full{};
    for (int i = 1; i < 17; ++i)
        set_basic(full, i, i == 1 ? 7 : 200 + i);
    // channelMask receives the first 64 characters of the 70 sent.
    set_text(full.channelMask, mask70.substr(0, 64));
    ptz_basic no_mask = full;
    // Without a channelMask key the field is all zero bytes.
    memset(no_mask.channelMask, 0, sizeof no_mask.channelMask);
    // Only the body's two keys are set; every other field stays 0.
    ptz_basic sparse{};
    sparse.chnId = 7;
    sparse.fanWorkingMode = 2;

    struct Case {
        std::string name, body, script, out;
        std::vector<Req> sent;
    } cases[] = {
        {"a long mask is cut to 64", "{" + keys + "\"status\": 9, \"channelMask\": \"" + mask70 + "\"}", "data=05000000",
         kJson + "{ \"status\": 5 }", {{1271, bytes_of(full)}}},
        {"without a mask", "{" + keys.substr(0, keys.size() - 2) + "}", "data=00000000", kJson + "{ \"status\": 0 }",
         {{1271, bytes_of(no_mask)}}},
        {"absent keys are 0", R"J({"chnId": 7, "fanWorkingMode": 2})J", "data=00000000", kJson + "{ \"status\": 0 }",
         {{1271, bytes_of(sparse)}}},
        {"a short answer is not read", R"J({"chnId": 7, "fanWorkingMode": 2})J", "short=1", kJsonError,
         {{1271, bytes_of(sparse)}}},
        {"channel 64", R"J({"chnId": 64})J", "data=00000000", kJsonError, {}},
        {"not json", "chn", "data=00000000", kJsonError, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // keys.substr drops the trailing ", " so the object stays valid. The reply word becomes
        // {"status": N}, so 05000000 gives 5.
        core.script(1271, c.script);
        EXPECT_EQ(post("/5012", c.body).out, c.out);
        expect_journal(c.sent);
    }
    expect_oplog({});
}
} // namespace
