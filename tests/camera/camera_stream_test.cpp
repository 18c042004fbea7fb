// A camera's streams end to end: the capabilities merged with the stored
// channel, one and many channels changed, the event stream.
#include "route_case.h"

#include "camera_records.h"
#include "camera_store.h"

namespace {
// Adds nothing to RouteTest; the cases run through check_all.
class CameraStream : public RouteTest {};

// Fills 13 consecutive int32 fields, starting at framerateMax, with base + i; stream_json maps
// offsets 0–3 and 7–12 to keys, and caps_json takes offset 4 as the video type (104 and 204).
ipc_stream_params params(int base) {
    ipc_stream_params p{};
    int32_t *f = &p.framerateMax;
    for (int i = 0; i < 13; ++i)
        f[i] = base + i;
    return p;
}

// Capabilities of channel `ch`: main lists 1920x1080, 1280x720, then 0x0.
ipc_stream_caps caps(int ch, int cur_w, int cur_h) {
    // mainRes[2] stays 0x0 and ends the list, so only two main resolutions are expected.
    ipc_stream_caps c{};
    c.channel = ch;
    c.mainRes[0] = {1920, 1080};
    c.mainRes[1] = {1280, 720};
    c.mainRes[3] = {640, 480}; // after the end of the list
    c.main = params(100);
    c.main.curWidth = cur_w;
    c.main.curHeight = cur_h;
    // All sub entries are equal, so curRes is 23 in caps_json, the last index of the
    // IPC_STREAM_RESOLUTIONS entries.
    for (int i = 0; i < IPC_STREAM_RESOLUTIONS; ++i)
        c.subRes[i] = {352, 288}; // every entry equal: the last one is current
    c.sub = params(200);
    c.sub.curWidth = 352;
    c.sub.curHeight = 288;
    // The 15 values 300–314 run in turn from subEnable through to thirdGop, as caps_json lists
    // them.
    int32_t *tail = &c.subEnable;
    for (int i = 0; i < 15; ++i)
        tail[i] = 300 + i;
    return c;
}

std::string stream_json(const std::string &res, int cur, int base) {
    auto n = [&](int i) { return std::to_string(base + i); };
    return "{ \"curRes\": " + std::to_string(cur) + ", \"res\": [ " + res + " ], \"framerateMax\": " + n(0) +
           ", \"framerateMin\": " + n(1) + ", \"bitrateMax\": " + n(2) + ", \"bitrateMin\": " + n(3) +
           ", \"framerate\": " + n(7) + ", \"bitrate\": " + n(8) + ", \"iframeinterval\": " + n(9) +
           ", \"iframeIntervalMin\": " + n(11) + ", \"iframeIntervalMax\": " + n(12) + ", \"bitrateCtrl\": " + n(10) +
           " }";
}

// The name is width "*" height, for example "1920*1080".
std::string res_json(int w, int h) {
    return "{ \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) + ", \"name\": \"" +
           std::to_string(w) + "*" + std::to_string(h) + "\" }";
}

// `stored` is the text of the keys taken from the stored channel, placed between ipc_type and
// mainStream.
std::string caps_json(int ch, const std::string &name, const std::string &stored, int main_cur) {
    std::string sub_res;
    for (int i = 0; i < IPC_STREAM_RESOLUTIONS; ++i)
        sub_res += std::string(i ? ", " : "") + res_json(352, 288);
    return "{ \"stateCode\": 0, \"id\": " + std::to_string(ch) + ", \"name\": \"" + name +
           "\", \"subEnable\": 300, \"audioEnable\": 301, \"videoTypeEnable\": 302, \"mainVideoType\": 104, "
           "\"subVideoType\": 204, \"ipc_type\": 303, " +
           stored +
           ", \"mainStream\": 304, \"subStream\": 305, \"SupportSmartStream\": 306, \"SmartStream\": 307, "
           "\"SmartStreamLevel\": 308, \"SubSupportSmartStream\": 309, \"SubSmartStream\": 310, "
           "\"SubSmartStreamLevel\": 311, \"main\": " +
           stream_json(res_json(1920, 1080) + ", " + res_json(1280, 720), main_cur, 100) +
           ", \"sub\": " + stream_json(sub_res, 23, 200) + ", \"mainGop\": 312, \"subGop\": 313, \"thirdGop\": 314 }";
}

// The camera's protocol 9 is a model id, so the reply is expected to carry model 9's protocol, 6;
// the password is kept out of the expected keys.
TEST_F(CameraStream, ReadMergesTheCameraWithTheStoredChannel) {
    camera cam{};
    cam.id = 5;
    cam.syncTime = 1;
    cam.protocol = 9;
    cam.managePort = 8000;
    cam.physicalport = 3;
    cam.poechannel = 4;
    set_text(cam.mac_addr, "00:aa");
    cam.transmitProtocol = 2;
    set_text(cam.ddns, "cam.example");
    cam.httpsPort = 443;
    set_text(cam.password, "never shown");
    store(write_camera, cam);
    osd name{};
    name.id = 5;
    set_text(name.name, "Gate");
    store(write_osd, name);
    ipc_model model{};
    model.id = 9;
    model.protocol = 6;
    store(write_ipc_model, model);

    const std::string stored = "\"syncTime\": 1, \"protocol\": 6, \"managePort\": 8000, \"physicalport\": 3, "
                               "\"poechannel\": 4, \"mac_addr\": \"00:aa\", \"transmitProtocol\": 2, \"ddns\": "
                               "\"cam.example\", \"httpsPort\": 443";
    const std::string none = "\"syncTime\": 0, \"protocol\": 0, \"managePort\": 0, \"physicalport\": 0, "
                             "\"poechannel\": 0, \"mac_addr\": \"\", \"transmitProtocol\": 0, \"ddns\": \"\", "
                             "\"httpsPort\": 0";
    // A reply with stateCode 3 is expected to yield only the state code.
    ipc_stream_caps state3{};
    state3.stateCode = 3;
    state3.channel = 5;
    // 1280x720 matches entry 1 of the main list; 800x600 matches no entry and gives 0; a reply
    // naming channel 70 is looked up by that channel, so with no row the name is "" and the stored
    // keys are zero.
    const RouteCase cases[] = {
        {"current is the second entry", "/2009", R"({"chnid": 5})", "data=" + hex_of(caps(5, 1280, 720)),
         kJson + caps_json(5, "Gate", stored, 1), {{3204, le32(5)}}},
        {"current not listed", "/2009", R"({"chnid": 5})", "data=" + hex_of(caps(5, 800, 600)),
         kJson + caps_json(5, "Gate", stored, 0), {{3204, le32(5)}}},
        {"reply names channel 70: no store row", "/2009", R"({"chnid": 5})", "data=" + hex_of(caps(70, 1920, 1080)),
         kJson + caps_json(70, "", none, 0), {{3204, le32(5)}}},
        {"state code 3", "/2009", R"({"chnid": 5})", "data=" + hex_of(state3), kJson + "{ \"stateCode\": 3 }",
         {{3204, le32(5)}}},
        {"chnid 64", "/2009", R"({"chnid": 64})", "", kJsonError, {}},
        {"no chnid", "/2009", R"({})", "", kJsonError, {}},
        {"unparsable", "/2009", "{", "", kJsonError, {}},
        {"short reply: the time-out answers", "/2009", R"({"chnid": 1})", "short=1", kJsonError, {{3204, le32(1)}}},
    };
    check_all(cases);
}

// The mask holds '0' or '1' characters, one per channel; the body's 99 for transmitProtocol and
// syncTime is expected to be replaced by -1; the 25 fields are numbered 1 to 25 in body order, and
// subEnable, which gets 2 there, is then set back to 1.
ipc_stream_set one_channel_set(int id) {
    ipc_stream_set s{};
    memset(s.chnMask, '0', 64);
    s.chnMask[id] = '1';
    s.transmitProtocol = s.syncTime = s.reserved1 = -1;
    for (auto &r : s.reserved4)
        r = -1;
    int32_t v = 1;
    for (int32_t *f : {&s.videoTypeEnable, &s.subEnable, &s.fisheyeType, &s.mainVideoType, &s.mainResWidth,
                       &s.mainResHeight, &s.mainFramerate, &s.mainBitrate, &s.IframeInterval, &s.mainBitrateControl,
                       &s.SmartStream, &s.SmartStreamLevel, &s.recordtype, &s.etframerate, &s.etIframeinterval,
                       &s.etbitrate, &s.subVideoType, &s.subResWidth, &s.subResHeight, &s.subFramerate,
                       &s.subBitrate, &s.subIframeInterval, &s.subBitrateControl, &s.SubSmartStream,
                       &s.SubSmartStreamLevel})
        *f = v++;
    s.subEnable = 1;
    return s;
}

// "bitrateControl" maps to mainBitrateControl; audioEnable has no field in the sent record.
std::string one_channel_body(int id, int audio) {
    return "{\"id\": " + std::to_string(id) + ", \"audioEnable\": " + std::to_string(audio) +
           R"(, "videoTypeEnable": 1, "subEnable": 1, "fisheyeType": 3, "mainVideoType": 4, "mainResWidth": 5,
           "mainResHeight": 6, "mainFramerate": 7, "mainBitrate": 8, "IframeInterval": 9, "bitrateControl": 10,
           "SmartStream": 11, "SmartStreamLevel": 12, "recordtype": 13, "etframerate": 14, "etIframeinterval": 15,
           "etbitrate": 16, "subVideoType": 17, "subResWidth": 18, "subResHeight": 19, "subFramerate": 20,
           "subBitrate": 21, "subIframeInterval": 22, "SubBitrateControl": 23, "SubSmartStream": 24,
           "SubSmartStreamLevel": 25, "transmitProtocol": 99, "syncTime": 99})";
}

TEST_F(CameraStream, OneChannelChangeIsLoggedOnlyAfterAReply) {
    // Reply bits become mask characters from the lowest bit upwards: 0x60 sets bits 5 and 6,
    // giving '1' at positions 5 and 6.
    const std::string mask = "0000011" + std::string(57, '0');
    // audioEnable 2, id 64 and a body without subEnable are all refused with an empty reply and
    // nothing sent; a short reply sends the set but logs nothing.
    const RouteCase cases[] = {
        {"id 5", "/2010", one_channel_body(5, 1), "data=" + hex_of(uint64_t(0x60)), kJson + "{ \"res\": \"" + mask + "\" }",
         {{3203, bytes_of(one_channel_set(5))}, {3485, ""}}},
        {"audioEnable 2", "/2010", one_channel_body(5, 2), "", "", {}},
        {"id 64", "/2010", one_channel_body(64, 0), "", "", {}},
        {"no subEnable", "/2010", R"({"id": 1, "mainFramerate": 1, "mainBitrate": 1, "audioEnable": 0,
            "mainResWidth": 1, "mainResHeight": 1})", "", "", {}},
        {"short reply: the time-out answers, nothing logged", "/2010", one_channel_body(0, 0), "short=1", kTextError,
         {{3203, bytes_of(one_channel_set(0))}}},
    };
    for (const auto &c : cases) {
        // The log entry is compared through the kept log below.
        core.clear_journal();
        // A case without a script gets "none".
        core.script(3203, c.script.empty() ? "none" : c.script);
        auto res = post(c.path, c.body);
        EXPECT_EQ(res.out, c.reply) << c.what;
        auto j = core.journal();
        ASSERT_EQ(j.size(), c.sent.size()) << c.what;
        if (!j.empty()) {
            // Only the first message's bytes are compared; for id 5 the second message, 3485, is
            // checked only by count.
            EXPECT_EQ(hex_of(j[0].data), hex_of(c.sent[0].data)) << c.what;
        }
    }
    // Across all the cases only the id 5 change is logged, and chan_no 6 is its id plus one.
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 212);
    EXPECT_EQ(log[0].parameter, 903);
    EXPECT_EQ(log[0].chan_no, 6);
}

TEST_F(CameraStream, BatchSelectsTheChannelsListed) {
    // Element i of chans, when 1, selects channel i, so [0,1,1] gives the mask "011…"; the keys
    // valued 9 leave recordtype, etframerate, etIframeinterval and etbitrate at -1 and fisheyeType
    // at 0; videoTypeEnable is expected to be 1 although the body gives 0.
    auto batch = [](const std::string &mask) {
        ipc_stream_set s{};
        memcpy(s.chnMask, mask.data(), 64);
        s.transmitProtocol = 2;
        s.syncTime = 1;
        s.reserved1 = -1;
        s.videoTypeEnable = 1;
        s.subEnable = 1;
        s.mainVideoType = 3;
        s.mainBitrateControl = 4;
        s.subBitrateControl = 5;
        s.SubSmartStream = 6;
        s.recordtype = s.etframerate = s.etIframeinterval = s.etbitrate = -1;
        for (auto &r : s.reserved4)
            r = -1;
        return bytes_of(s);
    };
    const std::string keys = R"("transmitProtocol": 2, "syncTime": 1, "subEnable": 1, "mainVideoType": 3,
        "mainBitrateControl": 4, "subBitrateControl": 5, "SubSmartStream": 6, "bitrateControl": 9,
        "recordtype": 9, "fisheyeType": 9, "videoTypeEnable": 0)";
    std::string seventy;
    for (int i = 0; i < 70; ++i)
        seventy += i ? ",1" : "1";
    // A reply with every bit set is expected back as 64 '1' characters.
    const std::string all = "data=" + hex_of(~uint64_t(0));
    const RouteCase cases[] = {
        {"[0,1,1]", "/2030", "{\"chans\": [0,1,1], " + keys + "}", all,
         kJson + "{ \"res\": \"" + std::string(64, '1') + "\" }", {{3203, batch("011" + std::string(61, '0'))}}},
        {"70 elements: the first 64", "/2030", "{\"chans\": [" + seventy + "], " + keys + "}", all,
         kJson + "{ \"res\": \"" + std::string(64, '1') + "\" }", {{3203, batch(std::string(64, '1'))}}},
        {"unparsable", "/2030", "{", "", "", {}},
        {"short reply: the time-out answers", "/2030", "{\"chans\": [1], " + keys + "}", "short=1", kJsonError,
         {{3203, batch("1" + std::string(63, '0'))}}},
    };
    check_all(cases);
}

TEST_F(CameraStream, EventStream) {
    // The field order, as seen in set_body, is chnid, fisheyeType, enable, framerate, bitrate,
    // iframeinterval; a read sends only chnid and fisheyeType.
    ipc_event_stream e{7, 2, 1, 25, 4096, 50};
    int32_t get_request[2] = {7, 2};
    ipc_event_stream set{63, 0, 1, 15, 2048, 30};
    const std::string event_json =
        "{ \"chnid\": 7, \"enable\": 1, \"framerate\": 25, \"bitrate\": 4096, \"iframeinterval\": 50 }";
    const std::string set_body =
        R"({"chnid": 63, "fisheyeType": 5, "enable": 1, "framerate": 15, "bitrate": 2048, "iframeinterval": 30})";
    // A short read reply or a set reply with no data gives kJsonError; the set reply's 32-bit
    // value comes back as "res"; chnid 64 and -1 are refused with nothing sent.
    const RouteCase cases[] = {
        {"read", "/2060", R"({"chnid": 7, "fisheyeType": 2})", "data=" + hex_of(e), kJson + event_json,
         {{1217, bytes_of(get_request)}}},
        {"read, 23 bytes", "/2060", R"({"chnid": 7, "fisheyeType": 2})", "short=1", kJsonError,
         {{1217, bytes_of(get_request)}}},
        {"read chnid 64", "/2060", R"({"chnid": 64})", "", kJsonError, {}},
        {"read unparsable", "/2060", "{", "", kJsonError, {}},
        {"set", "/2061", set_body, "data=" + le32_hex(3), kJson + "{ \"res\": 3 }", {{1218, bytes_of(set)}}},
        {"set, no data", "/2061", set_body, "short=1", kJsonError, {{1218, bytes_of(set)}}},
        {"set chnid 64", "/2061", R"({"chnid": 64})", "", kJsonError, {}},
        {"set chnid -1", "/2061", R"({"chnid": -1})", "", kJsonError, {}},
    };
    check_all(cases);
}
} // namespace
