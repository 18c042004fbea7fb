// Image enhancement, display and common parameters end to end: reply keys in
// their order and at their offsets, the set records, refusals, short replies.
#include "route_case.h"

#include "camera_records.h"

#include <chrono>

namespace {
// Adds nothing to RouteTest; it only gives these cases their own suite name.
class CameraImage : public RouteTest {};

// A record whose int at byte k holds k, and whose texts are given.
template <class T> T numbered() {
    // Value-initialised, so any trailing bytes the loop cannot reach stay zero: for a 10-byte
    // record the loop writes ints at bytes 0 and 4, and bytes 8 and 9 stay 0.
    T rec{};
    auto *p = reinterpret_cast<unsigned char *>(&rec);
    for (size_t k = 0; k + 4 <= sizeof rec; k += 4) {
        int32_t v = int32_t(k);
        // memcpy instead of a pointer cast, so no field has to sit on a 4-byte boundary; the int
        // is stored in the host's byte order.
        memcpy(p + k, &v, 4);
    }
    return rec;
}

// "key": offset pairs, offsets within the block as numbers.
std::string keys_at(const std::vector<std::pair<std::string, int>> &keys, int base) {
    std::string out;
    for (const auto &[k, off] : keys) {
        if (!out.empty())
            out += ", ";
        // With base 8, {{"smartir", 0}, {"whiteblance", 4}} gives "\"smartir\": 8,
        // \"whiteblance\": 12": each expected value is the byte offset in the whole record, which
        // is exactly what numbered() stored there.
        out += "\"" + k + "\": " + std::to_string(base + off);
    }
    return out;
}

TEST_F(CameraImage, EnhancementReadListsEveryKeyInOrder) {
    ipc_image_enhancement_reply r = numbered<ipc_image_enhancement_reply>();
    // Overwrites the offset number, so the reply's id 9 (not the requested 63) shows that the id
    // is taken from the camera's record.
    r.id = 9;
    set_text(r.block.exposeregion, std::string(64, 'r')); // no NUL: cut at the field
    set_text(r.block.sdkversion, "sdk 1.2");
    // Block offsets are shifted by 8, the block's start within the reply record. The expected
    // order puts exposurectrl (172) before hlclevel (168), so the reply follows its own key order,
    // not the field layout.
    std::string keys = keys_at({{"smartir", 0}, {"whiteblance", 4}, {"focusmode", 8}, {"antiblurry", 12},
                                {"wdrenable", 16}, {"wdrlevel", 20}, {"wdrstarthour", 24}, {"wdrstartminute", 28},
                                {"wdrstophour", 32}, {"wdrstopminute", 36}, {"regiontype", 40}, {"hlcmode", 44},
                                {"exclude", 48}, {"exposemode", 52}},
                               8) +
                       ", \"exposeregion\": \"" + std::string(64, 'r') + "\", " +
                       keys_at({{"imageschemode", 124}, {"hlcday", 128}, {"hlcnight", 132}, {"redgain", 136},
                                {"bluegain", 140}, {"defogmode", 144}, {"defoglevel", 148}, {"dismode", 152},
                                {"exposetime", 156}, {"exposegain", 160}, {"wdraflevel", 164}, {"exposurectrl", 172},
                                {"hlclevel", 168}, {"enblur", 176}, {"deblur", 180}},
                               8) +
                       ", \"sdkversion\": \"sdk 1.2\", \"lensType\": 224, \"reduceVideoStuttering\": 228";
    // Forces the field's last byte to 'r' whatever set_text left there, so exposeregion holds no
    // NUL and the expected 64 'r's show the reply stopping at the field's size.
    memset(r.block.exposeregion + 63, 'r', 1);
    // Ids 64 and -1 are refused with nothing sent, so only 0 to 63 reach the camera. A reply
    // shorter than the record is refused after the request for id 1 has gone out, and an
    // unparsable body gives no output at all.
    const RouteCase cases[] = {
        {"read", "/2019", R"({"id": 63})", "data=" + hex_of(r), kJson + "{ \"id\": 9, " + keys + " }", {{3221, le32(63)}}},
        {"232 bytes", "/2019", R"({"id": 1})", "short=4", kTextError, {{3221, le32(1)}}},
        {"id 64", "/2019", R"({"id": 64})", "", kTextError, {}},
        {"id -1", "/2019", R"({"id": -1})", "", kTextError, {}},
        {"unparsable", "/2019", "{", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraImage, DisplayReadListsEveryKeyInOrder) {
    ipc_image_display d = numbered<ipc_image_display>();
    d.id = 4;
    set_text(d.chipninterface, "chip");
    set_text(d.sensortype, "sensor");
    set_text(d.productmodel, "model");
    set_text(d.softversion, "soft");
    set_text(d.sdkversion, "sdk");
    // The id was set to 4 by hand above, so it is written out here instead of coming from keys_at.
    std::string keys = "\"id\": 4, ";
    // Base 0: these are the record's own offsets. No key carries 60 or 64, so the bytes at those
    // offsets are not in the reply.
    keys +=
        keys_at({{"colorkiller", 8}, {"modestarthour", 12}, {"modestartminute", 16}, {"modestophour", 20},
                 {"modestopminute", 24}, {"exposurectrl", 28}, {"lighttype", 32}, {"mirctrl", 36},
                 {"localdisplay", 40}, {"ircutaddaytonight", 44}, {"ircutadnighttoday", 48}, {"corridormode", 52},
                 {"imagerotation", 56}, {"smartIRType", 68}, {"nearIRLevel", 72}, {"farIRLevel", 76},
                 {"midIRLevel", 80}, {"lencorrect", 84}, {"smartIrMath", 88}, {"smartIrLimit", 92}},
                0) +
        ", \"chipninterface\": \"chip\", " +
        keys_at({{"nearSmartirValue", 160}, {"farSmartirValue", 164}, {"midSmartirValue", 168}, {"lenCorrectType", 172},
                 {"fovadjust", 176}},
                0) +
        ", \"sensortype\": \"sensor\", \"productmodel\": \"model\", \"softversion\": \"soft\", " +
        keys_at({{"smokeddomecover", 260}, {"smartwhitestrength", 264}, {"dnRefocus", 268}}, 0) +
        ", \"sdkversion\": \"sdk\", " +
        keys_at({{"structuretype", 304}, {"keepCorrectAspectRatio", 308}, {"dayNightSens", 312}, {"nightDaySens", 316},
                 {"zoomLimit", 320}},
                0);
    const RouteCase cases[] = {
        {"read", "/2021", R"({"id": 4})", "data=" + hex_of(d), kJson + "{ " + keys + " }", {{3223, le32(4)}}},
        {"short", "/2021", R"({"id": 4})", "short=1", kTextError, {{3223, le32(4)}}},
        {"id 64", "/2021", R"({"id": 64})", "", kTextError, {}},
    };
    check_all(cases);
}

// Every slot of s.channel is set to -1 first, so the slots past the given channels read -1.
// Callers keep channels within the size of s.channel.
ipc_image_enhancement_set enhancement_set(std::vector<int32_t> channels, int type) {
    ipc_image_enhancement_set s{};
    for (auto &c : s.channel)
        c = -1;
    for (size_t i = 0; i < channels.size(); ++i)
        s.channel[i] = channels[i];
    s.type = type;
    return s;
}

TEST_F(CameraImage, EnhancementSetSendsTheChannelListAndOneForm) {
    auto plain = enhancement_set({3, 5}, 0);
    ipc_image_enhancement block{};
    block.smartir = 1;
    block.aflevel = 7;
    set_text(block.exposeregion, std::string(63, 'e'));
    block.reduceVideoStuttering = 2;
    // The record the route should build. Only smartir, aflevel, exposeregion and
    // reduceVideoStuttering are taken from the body. wdraflevel, dismode, exposurectrl and
    // sdkversion in the body stay zero, and the 70 'e's are cut to 63.
    memcpy(plain.block, &block, sizeof block);
    std::string seventy;
    std::vector<int32_t> first64;
    // seventy becomes "0,1,...,63,0,1,...,5". i % 64 keeps every value a valid channel, and
    // first64 holds 0 to 63, the part of the 70 entries that is expected to be kept.
    for (int i = 0; i < 70; ++i) {
        if (i)
            seventy += ",";
        seventy += std::to_string(i % 64);
        if (i < 64)
            first64.push_back(i % 64);
    }
    auto scene = enhancement_set({}, 2);
    ipc_image_enhancement_scene form{};
    form.irBalanceMode = 4;
    set_text(form.blcRegionArea, std::string(31, 'b'));
    form.hlcLevel = 6;
    // Type 2 sends the first scene's form only: blcRegionArea's 40 'b's are cut to 31, and the
    // second scene (irBalanceMode 5) is dropped.
    memcpy(scene.block, &form, sizeof form);
    // In "99 left out", 99 and -1 are skipped without ending the list, so [1, 99, -1, 2] becomes
    // {1, 2}. "no scenes" and an unparsable body give no output and send nothing.
    const RouteCase cases[] = {
        {"[3, 5], plain keys", "/2020",
         R"({"channel": [3, 5], "type": 0, "smartir": 1, "aflevel": 7, "wdraflevel": 99, "dismode": 9, "exposurectrl": 9,
             "sdkversion": "x", "exposeregion": ")" + std::string(70, 'e') + R"(", "reduceVideoStuttering": 2})",
         "", kText + "OK", {{3280, bytes_of(plain)}}},
        {"no keys", "/2020", R"({"channel": [0], "type": 0})", "", kText + "OK", {{3280, bytes_of(enhancement_set({0}, 0))}}},
        {"70 channels", "/2020", "{\"channel\": [" + seventy + "]}", "", kText + "OK",
         {{3280, bytes_of(enhancement_set(first64, 0))}}},
        {"99 left out", "/2020", R"({"channel": [1, 99, -1, 2]})", "", kText + "OK",
         {{3280, bytes_of(enhancement_set({1, 2}, 0))}}},
        {"two scenes: the first", "/2020",
         R"({"type": 2, "scenes": [{"irBalanceMode": 4, "blcRegionArea": ")" + std::string(40, 'b') +
             R"(", "hlcLevel": 6}, {"irBalanceMode": 5}]})",
         "", kText + "OK", {{3280, bytes_of(scene)}}},
        {"no scenes", "/2020", R"({"type": 2, "scenes": []})", "", "", {}},
        {"unparsable", "/2020", "{", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraImage, DisplaySetForms) {
    // Type 0 keeps colorkiller, whiteLedLevel and whiteledBrightness. smartwhitestrength,
    // sdkversion and smartIrMath from the body are expected to stay zero.
    ipc_image_display plain{};
    plain.id = 2;
    plain.colorkiller = 1;
    plain.whiteLedLevel = 8;
    plain.whiteledBrightness = 9;
    ipc_image_display scene{};
    scene.id = 2;
    scene.type = 1;
    int32_t scene_values[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Type 1 writes the eleven scene values as consecutive ints from byte 8, in the order
    // scene_keys lists them with powerlineFreq 1 first. colorkiller 5 in the body is not kept in
    // this form.
    memcpy(reinterpret_cast<char *>(&scene) + 8, scene_values, sizeof scene_values);
    ipc_image_display only{};
    only.id = 2;
    // Type 5 sends only id and type, with every other byte zero, even when colorkiller and scenes
    // are given.
    only.type = 5;
    const std::string scene_keys = R"({"powerlineFreq": 1, "dnMode": 2, "d2nSensitivity": 3, "n2dSensitivity": 4,
        "nightStartHour": 5, "nightStartMinute": 6, "nightEndHour": 7, "nightEndMinute": 8, "smartIrMode": 9,
        "irLedLevel": 10, "imageRotation": 11})";
    // The camera's 0 becomes OK and its 1 becomes ERROR. Type 1 with no scenes gives no output and
    // sends nothing.
    const RouteCase cases[] = {
        {"type 0", "/2022",
         R"({"id": 2, "type": 0, "colorkiller": 1, "whiteLedLevel": 8, "smartwhitestrength": 3, "whiteledBrightness": 9,
             "sdkversion": "x", "smartIrMath": 4})",
         "data=" + le32_hex(0), kText + "OK", {{3224, bytes_of(plain)}}},
        {"camera refuses", "/2022", R"({"id": 2, "type": 0, "colorkiller": 1, "whiteLedLevel": 8, "whiteledBrightness": 9})",
         "data=" + le32_hex(1), kText + "ERROR", {{3224, bytes_of(plain)}}},
        {"type 1", "/2022", R"({"id": 2, "type": 1, "colorkiller": 5, "scenes": [)" + scene_keys + "]}",
         "data=" + le32_hex(0), kText + "OK", {{3224, bytes_of(scene)}}},
        {"type 1 without scenes", "/2022", R"({"id": 2, "type": 1})", "", "", {}},
        {"type 5: only id and type", "/2022", R"({"id": 2, "type": 5, "colorkiller": 1, "scenes": [)" + scene_keys + "]}",
         "data=" + le32_hex(0), kText + "OK", {{3224, bytes_of(only)}}},
        {"short reply: the time-out answers", "/2022", R"({"id": 2, "type": 5})", "short=1", kTextError,
         {{3224, bytes_of(only)}}},
        {"id 64", "/2022", R"({"id": 64})", "", kTextError, {}},
    };
    check_all(cases);
}

TEST_F(CameraImage, CommonParameters) {
    ipc_common_param get{};
    get.id = 3;
    // The body's 70 'p's and 130 'k's are expected cut to 63 and 127 characters.
    set_text(get.pagename, std::string(63, 'p'));
    set_text(get.httpname, "h");
    set_text(get.key, std::string(127, 'k'));
    ipc_common_param_reply r{};
    r.id = 3;
    set_text(r.pagename, "page");
    set_text(r.httpname, "http");
    set_text(r.key, "k");
    set_text(r.value, "v\"1");
    // The set record copies the read's fields and adds value. The read request leaves value zero
    // even though the body carries one.
    ipc_common_param set = get;
    set_text(set.value, std::string(127, 'v'));
    const std::string body = R"({"id": 3, "pagename": ")" + std::string(70, 'p') + R"(", "httpname": "h", "key": ")" +
                             std::string(130, 'k') + R"(", "value": ")" + std::string(130, 'v') + "\"}";
    // The reply's value v"1 comes back escaped as v\"1. A read goes out as 3225 and a set as 3226,
    // each carrying its whole record.
    const RouteCase cases[] = {
        {"read", "/2023", body, "data=" + hex_of(r),
         kJson + R"({ "id": 3, "pagename": "page", "httpname": "http", "key": "k", "value": "v\"1" })", {{3225, bytes_of(get)}}},
        {"read, short", "/2023", body, "short=4", kTextError, {{3225, bytes_of(get)}}},
        {"read, id 64", "/2023", R"({"id": 64})", "", kTextError, {}},
        {"set", "/2024", body, "data=" + le32_hex(0), kText + "OK", {{3226, bytes_of(set)}}},
        {"set refused", "/2024", body, "data=" + le32_hex(2), kText + "ERROR", {{3226, bytes_of(set)}}},
        {"set, short reply: the time-out answers", "/2024", body, "short=4", kTextError, {{3226, bytes_of(set)}}},
        {"set, id -1", "/2024", R"({"id": -1})", "", kTextError, {}},
    };
    check_all(cases);
}

TEST_F(CameraImage, RateControlChangesWaitBeforeTheyAreSent) {
    // The pause is 2 s times the scale; the reply comes at once.
    auto timed = [&](const std::string &key, const char *scale) {
        // steady_clock, so a wall-clock change during the run cannot shorten or stretch the
        // measured time.
        auto start = std::chrono::steady_clock::now();
        auto res = run({.method = "POST", .path = "/2024", .body = R"({"id": 1, "key": ")" + key + "\"}",
                        .content_type = "application/json", .cookie = cookie, .env = {{"NVR_TIME_SCALE", scale}}});
        EXPECT_EQ(res.out, kText + "OK") << key;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // 2 s × 0.5 = 1 s. Taking at least that long, with the camera answering at once, shows that
    // the route waited before sending.
    EXPECT_GE(timed("ratecontrol1", "0.5"), 1.0);
    EXPECT_GE(timed("ratecontrol2", "0.5"), 1.0);
    // A pause here would be 20 s.
    EXPECT_LT(timed("ratecontrol", "10"), 10.0);
    EXPECT_LT(timed("ratecontrol12", "10"), 10.0);
}
} // namespace
