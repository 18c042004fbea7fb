// Live view end to end: start and stop, a channel's image, the stream
// addresses and ports, and the live page's log notices.
#include "playback_test.h"

#include "playback_module.h"
#include "playback_records.h"

namespace {
// Live adds nothing to PlaybackTest; the tests below use only the helpers it inherits (core, post,
// codes, payload).
class Live : public PlaybackTest {};

// Builds the reply that core is scripted to return for request 3500. Only status decides between
// an OK and an ERROR reply in these tests. The address and path contain slashes, so the expected
// JSON shows them escaped as "\/".
live_reply live(int channel, int status) {
    live_reply l{};
    l.channel = channel;
    l.port = 554;
    l.direct = 1;
    l.status = status;
    set_text(l.rtspAddr, "rtsp://10.0.0.2/live");
    set_text(l.resPath, "/ch6");
    return l;
}

// A successful start sends 3500 carrying id, streamType and streamFrom as words, then 3485 to
// write the log entry. That entry has sub_type 208 and parameter 900.
TEST_F(Live, StartLive) {
    core.script(3500, data_of(live(6, 0)));
    EXPECT_EQ(post("/4010", "{\"id\": 6, \"streamType\": 1, \"streamFrom\": 1}").out,
              kJson + "{ \"status\": \"OK\", \"port\": 554, \"direct\": 1, \"rtspAddr\": \"rtsp:\\/\\/10.0.0.2\\/live\", "
                      "\"resPath\": \"\\/ch6\" }");
    EXPECT_EQ(codes(), (std::vector<int32_t>{3500, 3485}));
    EXPECT_EQ(payload(3500), words({6, 1, 1}));
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 208);
    EXPECT_EQ(log[0].parameter, 900);
    EXPECT_EQ(log[0].chan_no, 7); // the reply's channel + 1

    // Each failure sends only 3500 and no 3485. A refusal (status -1) yields a JSON ERROR; a short
    // reply or no reply yields kJsonError.
    struct Case {
        const char *name;
        std::string script, out;
        std::vector<int32_t> codes;
    } cases[] = {
        {"refused", data_of(live(6, -1)), kJson + "{ \"status\": \"ERROR\" }", {3500}},
        {"a short reply", "short=1", kJsonError, {3500}},
        {"no reply", "none", kJsonError, {3500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the journal first makes codes() see only this case's requests.
        core.clear_journal();
        core.script(3500, c.script);
        EXPECT_EQ(post("/4010", "{\"id\": 6, \"streamType\": 0, \"streamFrom\": 0}").out, c.out);
        EXPECT_EQ(codes(), c.codes);
    }
    // Still the one entry from the successful start: none of the failing cases wrote a log entry.
    EXPECT_EQ(core.oplog().size(), 1u);
}

// Start and stop check their bodies the same way. Bodies with id 64, streamType or streamFrom 2, a
// missing field, or no body get an empty output and send nothing. Ids up to 63 and the values 0
// and 1 pass.
TEST_F(Live, LiveBodiesOutsideTheirRanges) {
    for (const char *path : {"/4010", "/4011"})
        for (const char *body : {"{\"id\": 6, \"streamType\": 2, \"streamFrom\": 0}", "{\"id\": 6, \"streamType\": 0}",
                                 "{\"id\": 64, \"streamType\": 0, \"streamFrom\": 0}",
                                 "{\"id\": 6, \"streamType\": 0, \"streamFrom\": 2}", ""}) {
            SCOPED_TRACE(std::string(path) + " " + body);
            EXPECT_EQ(post(path, body).out, "");
        }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(Live, StopLive) {
    // The stop payload's third word is 0 even though the body's streamFrom is 1.
    EXPECT_EQ(post("/4011", "{\"id\": 63, \"streamType\": 1, \"streamFrom\": 1}").out, kText + "OK");
    EXPECT_EQ(payload(1901), words({63, 1, 0}));
    core.clear_journal();
    // /4012 ignores its body and sends 1902 with an empty payload.
    EXPECT_EQ(post("/4012", "ignored").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1902);
    EXPECT_EQ(j[0].size, 0u);
}

// The reply to 3002. channel 2 matches the chnid that ReadImage asks for, and the reply JSON
// leaves the channel out.
image_reply image(int status) {
    image_reply im{};
    im.channel = 2;
    im.brightness = 10;
    im.contrast = 20;
    im.saturation = 30;
    im.Sharpness = 40;
    im.NoiseReduction = 50;
    im.i2ddnr = 60;
    im.status = status;
    im.supportLpr = 1;
    im.isNtPlatform = 2;
    im.isPanoramaStitch = 3;
    return im;
}

TEST_F(Live, ReadImage) {
    struct Case {
        const char *name;
        std::string script, out;
    } cases[] = {
        {"read", data_of(image(0)),
         kJson + "{ \"status\": \"OK\", \"brightness\": 10, \"contrast\": 20, \"saturation\": 30, \"Sharpness\": 40, "
                 "\"NoiseReduction\": 50, \"i2ddnr\": 60, \"supportLpr\": 1, \"isNtPlatform\": 2, "
                 "\"isPanoramaStitch\": 3 }"},
        {"refused", data_of(image(-5)), kJson + "{ \"status\": \"ERROR\" }"},
        {"a short reply", "short=4", kJsonError},
        {"no reply", "none", kJsonError},
    };
    // Every case checks the payload, failures included, because the request goes out before the
    // reply is judged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        core.script(3002, c.script);
        EXPECT_EQ(post("/3000", "{\"chnid\": 2}").out, c.out);
        // The request payload is just the channel, as one little-endian 32-bit word.
        EXPECT_EQ(payload(3002), le32(2));
    }
    core.clear_journal();
    // A chnid of 64 or -1, a missing chnid, or an empty body is rejected before anything is sent.
    for (const char *body : {"{\"chnid\": 64}", "{\"chnid\": -1}", "{}", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/3000", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// The seven words go out in body order, then the log request 3485. The entry's chan_no is id + 1
// (9 gives 10).
TEST_F(Live, SetImage) {
    EXPECT_EQ(post("/3001", "{\"id\": 9, \"brightness\": 128, \"contrast\": 255, \"saturation\": 0, \"Sharpness\": 300, "
                            "\"NoiseReduction\": 191, \"i2ddnr\": 1}").out,
              kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1205, 3485}));
    EXPECT_EQ(payload(1205), words({9, 128, 255, 0, 300, 191, 1}));
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 217);
    EXPECT_EQ(log[0].parameter, 900);
    EXPECT_EQ(log[0].chan_no, 10);
    // The last five words are the percents of brightness, contrast, saturation, Sharpness and
    // NoiseReduction: 128→50, 255→100, 0→0, 300→118, 191→75.
    EXPECT_EQ(log[0].detail, words({107, 20, 50, 100, 0, 118, 75}));

    core.clear_journal();
    // Sharpness, NoiseReduction and i2ddnr may be left out; they are sent as 0.
    EXPECT_EQ(post("/3001", "{\"id\": 0, \"brightness\": 1, \"contrast\": 2, \"saturation\": 3}").out, kText + "OK");
    EXPECT_EQ(payload(1205), words({0, 1, 2, 3, 0, 0, 0}));

    core.clear_journal();
    // brightness, contrast and saturation are required and must lie in 0..255, as 256 and -1 show.
    // Sharpness 300 was accepted above.
    for (const char *body : {"{\"id\": 9, \"brightness\": 256, \"contrast\": 1, \"saturation\": 1}",
                             "{\"id\": 9, \"brightness\": 1, \"contrast\": -1, \"saturation\": 1}",
                             "{\"id\": 9, \"brightness\": 1, \"contrast\": 1}",
                             "{\"id\": 64, \"brightness\": 1, \"contrast\": 1, \"saturation\": 1}", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/3001", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// Each case is value × 100 / 255 rounded to the nearest whole number. For example, 191 gives 74.9,
// so 75; 2 gives 0.78, so 1; 1 gives 0.39, so 0. Values above 255 are not clamped: 300 gives 118.
TEST(ImagePercent, RoundsHalfUp) {
    struct {
        int value, percent;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {128, 50}, {191, 75}, {255, 100}, {300, 118}};
    for (auto c : cases)
        EXPECT_EQ(image_value_to_percent(c.value), c.percent) << c.value;
}

// The body is a bare channel number. The reset sends 1205 with all five settings at 128 and i2ddnr
// 0, echoes those values as JSON, and writes no log entry.
TEST_F(Live, ResetImage) {
    EXPECT_EQ(post("/3002", "5").out, kJson + "{ \"ChannelId\": 5, \"Brightness\": 128, \"Contrast\": 128, "
                                              "\"Saturation\": 128, \"Sharpness\": 128, \"NoiseReduction\": 128 }");
    EXPECT_EQ(codes(), std::vector<int32_t>{1205});
    EXPECT_EQ(payload(1205), words({5, 128, 128, 128, 128, 128, 0}));
    core.clear_journal();
    EXPECT_EQ(post("/3002", "64").out, "");
    EXPECT_EQ(post("/3002", "-1").out, "");
    EXPECT_TRUE(core.journal().empty());
    EXPECT_TRUE(core.oplog().empty());
}

// Each body names channel 3. Paths with a sub_type send only the log request 3485, with chan_no 4.
// /4015 and /4016 reply OK but send and log nothing.
TEST_F(Live, ChannelNotices) {
    struct Case {
        const char *path;
        int sub_type; // 0: no log entry
    } cases[] = {{"/4014", 205}, {"/4015", 0}, {"/4016", 0}, {"/4017", 218}, {"/4024", 208}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        core.clear_journal();
        // The oplog is not emptied between paths, so each check counts from the size before this
        // post.
        size_t before = core.oplog().size();
        EXPECT_EQ(post(c.path, "3").out, kText + "OK");
        auto log = core.oplog();
        if (c.sub_type) {
            EXPECT_EQ(codes(), std::vector<int32_t>{3485});
            ASSERT_EQ(log.size(), before + 1);
            EXPECT_EQ(log.back().sub_type, c.sub_type);
            EXPECT_EQ(log.back().parameter, 900);
            EXPECT_EQ(log.back().chan_no, 4);
        } else {
            EXPECT_TRUE(core.journal().empty());
            EXPECT_EQ(log.size(), before);
        }
        core.clear_journal();
        // Channels 70 and -1 are out of range: empty output, nothing sent.
        EXPECT_EQ(post(c.path, "70").out, "");
        EXPECT_EQ(post(c.path, "-1").out, "");
        EXPECT_TRUE(core.journal().empty());
    }
    // A body that is no number names no channel.
    EXPECT_EQ(post("/4015", "abc").out, "");
}

// Both passwords contain "Secret", so a test can search the output for that word to prove they
// were left out.
stream_addresses addresses(int n) {
    stream_addresses a{};
    set_text(a.ipc_main, "rtsp://cam" + std::to_string(n) + "/main");
    memset(a.ipc_sub, 's', sizeof a.ipc_sub); // no NUL: read no further than the field
    a.mainPort = 554;
    a.mainExternalPort = 1554;
    a.mainDDNSPort = 2554;
    a.mainExternalHttpPort = 8080;
    a.mainDDNSHttpPort = 9080;
    set_text(a.mainUsername, "viewer");
    set_text(a.mainPassword, "mainSecret");
    set_text(a.mainResPath, "/m");
    a.subPort = 555;
    a.subExternalPort = 1555;
    a.subDDNSPort = 2555;
    a.subExternalHttpPort = 8081;
    a.subDDNSHttpPort = 9081;
    set_text(a.subUsername, "viewer2");
    set_text(a.subPassword, "subSecret");
    set_text(a.subResPath, "/s");
    return a;
}

TEST_F(Live, StreamAddressesWithoutPasswords) {
    // Two records back to back, then one stray byte. The stray byte yields no third entry.
    core.script(3503, data_of(addresses(1)) + hex_of(addresses(2)) + "00");
    auto out = post("/4018", "").out;
    auto entry = [](int n) {
        // ipc_sub comes out as exactly 260 's' characters, the whole field, because it has no
        // terminator.
        return "{ \"ipc\": { \"main\": \"rtsp:\\/\\/cam" + std::to_string(n) + "\\/main\", \"sub\": \"" +
               std::string(260, 's') +
               "\" }, \"nvr\": { \"mainUsername\": \"viewer\", \"mainPassword\": \"\", \"mainPort\": 554, "
               "\"mainExternalPort\": 1554, \"mainDDNSPort\": 2554, \"mainResPath\": \"\\/m\", "
               "\"mainExternalHttpPort\": 8080, \"mainDDNSHttpPort\": 9080, \"subUsername\": \"viewer2\", "
               "\"subPassword\": \"\", \"subPort\": 555, \"subExternalPort\": 1555, \"subDDNSPort\": 2555, "
               "\"subResPath\": \"\\/s\", \"subExternalHttpPort\": 8081, \"subDDNSHttpPort\": 9081 } }";
    };
    EXPECT_EQ(out, kJson + "{ \"rtspaddr\": [ " + entry(1) + ", " + entry(2) + " ] }");
    EXPECT_EQ(out.find("Secret"), std::string::npos);
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 3503);
    // The request for the addresses carries no payload.
    EXPECT_EQ(j[0].size, 0u);

    core.script(3503, "short=1");
    EXPECT_EQ(post("/4018", "").out, kJsonError);
}

TEST_F(Live, ExternalPorts) {
    // The reply is two words, read as the UPnP and the DDNS external port.
    core.script(3506, "data=" + hex_of(words({8000, 8001})));
    EXPECT_EQ(post("/4021", "").out, kJson + "{ \"upnp_extern_port\": 8000, \"ddns_extern_port\": 8001 }");
    core.script(3506, "zero=7");
    EXPECT_EQ(post("/4021", "").out, kJsonError);
    // With no script for 3506 the endpoint still answers, with both ports 0.
    core.remove_script(3506);
    EXPECT_EQ(post("/4021", "").out, kJson + "{ \"upnp_extern_port\": 0, \"ddns_extern_port\": 0 }");
}
} // namespace
