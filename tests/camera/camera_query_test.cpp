// Camera queries and the relayed command end to end: each route's request,
// its reply and its refusals; replies shorter than their record.
#include "route_case.h"

#include "camera_records.h"

namespace {
// Adds nothing to RouteTest; it only gives these cases their own suite name.
class CameraQuery : public RouteTest {};

ipc_model_info model_info(int ch) {
    ipc_model_info m{};
    m.chnid = ch;
    set_text(m.ipaddr, "10.0.0." + std::to_string(ch));
    set_text(m.model, "M" + std::to_string(ch));
    memset(m.fwversion, 'v', sizeof m.fwversion); // no NUL
    return m;
}
std::string model_json(int ch) {
    // The expected fwversion is all 64 'v's: a field with no NUL is shown in full.
    return "{ \"chnid\": " + std::to_string(ch) + ", \"ipaddr\": \"10.0.0." + std::to_string(ch) + "\", \"model\": \"M" +
           std::to_string(ch) + "\", \"fwversion\": \"" + std::string(64, 'v') + "\" }";
}

TEST_F(CameraQuery, ModelTypeCommandChipCodeAndMotion) {
    std::string cmd100(120, 'c');
    // The command travels as a fixed 100-byte field: the 120 'c's are cut to 99, and byte 99 stays
    // NUL.
    std::string cmd_payload(100, '\0');
    cmd_payload.replace(0, 99, std::string(99, 'c'));
    std::string ls_payload(100, '\0');
    // The command text is sent as given, ';' included, and padded with zeros to 100 bytes.
    ls_payload.replace(0, 7, "reboot;");
    // The first 16 bytes of the reply are skipped. The result starts after them and ends at the
    // first NUL ("done\0junk" gives "done") or at the data's end.
    const std::string result_head(16, 'x');
    uint64_t motion = 1 | uint64_t(1) << 63;
    // Model type with no id sends id 0. A reply with code 9003 still yields its result, and a
    // 12-byte reply, shorter than the 16-byte head, is refused. Chip code is the whole data as
    // text, and a 2-byte reply is refused. Motion bit i becomes character i, and a 4-byte reply is
    // refused.
    const RouteCase cases[] = {
        {"model type", "/2025", R"({"id": 3})", "data=" + le32_hex(2), kJson + "{ \"type\": 2 }", {{2503, le32(3)}}},
        {"model type, no id", "/2025", R"({})", "data=" + le32_hex(1), kJson + "{ \"type\": 1 }", {{2503, le32(0)}}},
        {"model type, id 64", "/2025", R"({"id": 64})", "", kTextError, {}},
        {"model type, id -1", "/2025", R"({"id": -1})", "", kTextError, {}},
        {"model type, unparsable", "/2025", "{", "", "", {}},
        {"model type, short", "/2025", R"({"id": 3})", "short=1", kTextError, {{2503, le32(3)}}},
        {"command, cut at 99", "/2026", "{\"cmd\": \"" + cmd100 + "\"}",
         "data=" + hex_of(result_head + std::string("done\0junk", 9)), kJson + "{ \"result\": \"done\" }",
         {{4002, cmd_payload}}},
        {"command is only data", "/2026", R"({"cmd": "reboot;"})", "data=" + hex_of(result_head + "to-the-end"),
         kJson + "{ \"result\": \"to-the-end\" }", {{4002, ls_payload}}},
        {"command result 9003", "/2026", R"({"cmd": "reboot;"})", "code=9003 data=" + hex_of(result_head + std::string("ok\0\0", 4)),
         kJson + "{ \"result\": \"ok\" }", {{4002, ls_payload}}},
        {"command, 12 bytes", "/2026", R"({"cmd": "reboot;"})", "data=" + hex_of(std::string(12, 'x')), kTextError,
         {{4002, ls_payload}}},
        {"command, unparsable", "/2026", "x", "", "", {}},
        {"chip code", "/2027", "", "data=" + hex_of(std::string("CHIP1234")), kJson + "{ \"chip_code\": \"CHIP1234\" }",
         {{4004, ""}}},
        {"chip code, short", "/2027", "", "data=0102", kTextError, {{4004, ""}}},
        {"chip code to the data's end", "/2027", "", "data=" + hex_of(std::string("CHIP5")),
         kJson + "{ \"chip_code\": \"CHIP5\" }", {{4004, ""}}},
        {"motion bits 0 and 63", "/2028", "", "data=" + hex_of(motion),
         kJson + "{ \"Motion\": \"1" + std::string(62, '0') + "1\" }", {{3307, ""}}},
        {"motion, 4 bytes", "/2028", "", "data=" + le32_hex(1), kTextError, {{3307, ""}}},
    };
    check_all(cases);
}

TEST_F(CameraQuery, ModelsOfAllChannelsAndOfOne) {
    std::string all, all_json;
    // The reply for all channels is 64 records back to back, listed in channel order.
    for (int i = 0; i < 64; ++i) {
        all += bytes_of(model_info(i));
        if (i)
            all_json += ", ";
        all_json += model_json(i);
    }
    // /2029 sends 2505 with no payload; /2057 sends 2507 with the channel.
    const RouteCase cases[] = {
        {"all channels", "/2029", "", "data=" + hex_of(all), kJson + "{ \"IPC\": [ " + all_json + " ] }", {{2505, ""}}},
        {"all channels, short", "/2029", "", "short=1", kJsonError, {{2505, ""}}},
        {"one", "/2057", R"({"chnid": 9})", "data=" + hex_of(model_info(9)), kJson + model_json(9), {{2507, le32(9)}}},
        {"one, short", "/2057", R"({"chnid": 9})", "short=1", kJsonError, {{2507, le32(9)}}},
        {"one, chnid 64", "/2057", R"({"chnid": 64})", "", kJsonError, {}},
        {"one, unparsable", "/2057", "{", "", kJsonError, {}},
    };
    check_all(cases);
}

TEST_F(CameraQuery, TextQueryWritesExactlyTheBytesReceived) {
    ipc_text_query q{};
    q.chnid = 2;
    q.mainType = 3;
    q.subType = 4;
    // The body's 80 't's are expected cut to 63.
    set_text(q.time, std::string(63, 't'));
    const std::string body = R"({"chnid": 2, "mainType": 3, "subType": 4, "time": ")" + std::string(80, 't') + "\"}";
    // The 5 reply bytes come out as received, embedded NUL included. chnid 64 and an unparsable
    // body are refused with nothing sent.
    const RouteCase cases[] = {
        {"5 bytes", "/2053", body, "data=" + hex_of(std::string("ab\0cd", 5)), kText + std::string("ab\0cd", 5),
         {{3360, bytes_of(q)}}},
        {"no data", "/2053", body, "short=1", kTextError, {{3360, bytes_of(q)}}},
        {"chnid 64", "/2053", R"({"chnid": 64})", "", kTextError, {}},
        {"unparsable", "/2053", "{", "", kTextError, {}},
    };
    check_all(cases);
}

TEST_F(CameraQuery, PtzSupportSystemInfoAndCustomParameter) {
    ipc_system_info s{};
    s.res = 1;
    s.audioSupport = 2;
    s.audioSupportMode = 3;
    s.audioLineInputSupport = 4;
    s.systemSpeakerSupport = 5;
    s.systemManualSpeedSupport = 6;
    s.systemAutoTrackingSupport = 7;
    // reserved0 is filled with 0x7f, yet nothing from it appears in the expected reply.
    memset(s.reserved0, 0x7f, sizeof s.reserved0);
    ipc_custom_param_query q{};
    q.chnid = 4;
    // The body's 300 'u's are expected cut to 255.
    set_text(q.url, std::string(255, 'u'));
    ipc_custom_param_result r{};
    r.res = 0;
    r.chnid = 4;
    set_text(r.data, "a=\"1\"");
    const std::string url_body = R"({"chnid": 4, "url": ")" + std::string(300, 'u') + "\"}";
    // chnid 63 is accepted, and a missing chnid sends 0. The quotes in the custom parameter's data
    // come back escaped.
    const RouteCase cases[] = {
        {"PTZ support", "/2056", R"({"chnid": 63})", "data=" + le32_hex(1), kJson + "{ \"res\": 1 }", {{1262, le32(63)}}},
        {"PTZ support, no chnid", "/2056", R"({})", "data=" + le32_hex(0), kJson + "{ \"res\": 0 }", {{1262, le32(0)}}},
        {"PTZ support, no data", "/2056", R"({})", "short=4", kJsonError, {{1262, le32(0)}}},
        {"PTZ support, chnid 64", "/2056", R"({"chnid": 64})", "", kJsonError, {}},
        {"system info", "/2065", R"({"chnid": 1})", "data=" + hex_of(s),
         kJson + "{ \"res\": 1, \"audioSupport\": 2, \"audioSupportMode\": 3, \"audioLineInputSupport\": 4, "
                 "\"systemSpeakerSupport\": 5, \"systemManualSpeedSupport\": 6, \"systemAutoTrackingSupport\": 7 }",
         {{3376, le32(1)}}},
        {"system info, short", "/2065", R"({"chnid": 1})", "short=1", kJsonError, {{3376, le32(1)}}},
        {"system info, chnid -1", "/2065", R"({"chnid": -1})", "", kJsonError, {}},
        {"custom parameter", "/2068", url_body, "data=" + hex_of(r),
         kJson + "{ \"res\": 0, \"chnid\": 4, \"data\": \"a=\\\"1\\\"\" }", {{3377, bytes_of(q)}}},
        {"custom parameter, short", "/2068", url_body, "short=1", kJsonError, {{3377, bytes_of(q)}}},
        {"custom parameter, chnid 70", "/2068", R"({"chnid": 70})", "", kTextError, {}},
        {"custom parameter, unparsable", "/2068", "{", "", kJsonError, {}},
    };
    check_all(cases);
}
} // namespace
