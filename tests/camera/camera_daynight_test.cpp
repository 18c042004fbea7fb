// Day/night entries, image areas, the watermark and the plate camera's night
// mode end to end: the records sent, the replies and the refusals.
#include "route_case.h"

#include "camera_records.h"

namespace {
class CameraDayNight : public RouteTest {};

// Treats the 13 int32 fields from enable onward as one array, so they must lie next to each other
// in the same order as the keys in entry_body; entry(10) gives enable 10, startHour 11 and so on
// up to colorMode 22.
ipc_daynight_entry entry(int base) {
    ipc_daynight_entry e{};
    int32_t *f = &e.enable;
    for (int i = 0; i < 13; ++i)
        f[i] = base + i;
    // present is not one of the 13 values and is set to 1 whatever the base.
    e.present = 1;
    return e;
}
// The entry keys as a JSON object, after `head`.
std::string entry_body(int base, const std::string &head = "{") {
    // Same order as the fields entry() fills, so entry_body(b) and entry(b) agree key by key.
    const char *keys[] = {"enable", "startHour", "startMinute", "endHour", "endMinute", "exposureLevel", "minShutter",
                          "maxShutter", "gainLevel", "irCutLatency", "irCutState", "irLedState", "colorMode"};
    // The head lets a caller put other keys in front, e.g. R"({"channel": 3, )" followed by
    // "\"enable\": 10"; the default "{" yields a bare object such as {"enable": 0, ...,
    // "colorMode": 12}.
    std::string out = head;
    for (int i = 0; i < 13; ++i) {
        if (i)
            out += ", ";
        out += std::string("\"") + keys[i] + "\": " + std::to_string(base + i);
    }
    return out + "}";
}

TEST_F(CameraDayNight, ReadListsMaxShutterBeforeMinShutter) {
    ipc_image_daynight d{};
    d.type = 1;
    d.hasSche = 1;
    // Entry i starts at 100*i, so each of the seven entries is told apart in the reply; entry 2
    // carries 200 to 212.
    for (int i = 0; i < 7; ++i)
        d.entry[i] = entry(100 * i);
    std::string image;
    for (int i = 0; i < 7; ++i) {
        int b = 100 * i;
        // n(k) is field k of entry i. maxShutter is n(7) and is written before minShutter n(6),
        // which is the reply order under test.
        auto n = [&](int k) { return std::to_string(b + k); };
        image += std::string(i ? ", " : "") + "{ \"id\": " + std::to_string(i) + ", \"enable\": " + n(0) +
                 ", \"startHour\": " + n(1) + ", \"startMinute\": " + n(2) + ", \"endHour\": " + n(3) +
                 ", \"endMinute\": " + n(4) + ", \"exposureLevel\": " + n(5) + ", \"maxShutter\": " + n(7) +
                 ", \"minShutter\": " + n(6) + ", \"gainLevel\": " + n(8) + ", \"irCutLatency\": " + n(9) +
                 ", \"irCutState\": " + n(10) + ", \"irLedState\": " + n(11) + ", \"colorMode\": " + n(12) + " }";
    }
    // The read sends only the id as 4 little-endian bytes. A short reply gives the JSON error. Id
    // 64 is refused before anything is sent. An unparsable body yields no output at all.
    const RouteCase cases[] = {
        {"read", "/2037", R"({"id": 6})", "data=" + hex_of(d), kJson + "{ \"image\": [ " + image + " ] }", {{3278, le32(6)}}},
        {"short", "/2037", R"({"id": 6})", "short=1", kJsonError, {{3278, le32(6)}}},
        {"id 64", "/2037", R"({"id": 64})", "", kJsonError, {}},
        {"unparsable", "/2037", "{", "", "", {}},
    };
    check_all(cases);
}

// The id picks which of the seven entry slots receives the values; without an id, slot 0 is
// filled. The hasSche in the first body does not reach the record, which keeps hasSche 0.
TEST_F(CameraDayNight, OneEntrySet) {
    ipc_image_daynight d{};
    d.channel = 3;
    d.entry[6] = entry(10);
    ipc_image_daynight first{};
    first.entry[0] = entry(10);
    const RouteCase cases[] = {
        {"entry 6", "/2038", entry_body(10, R"({"channel": 3, "id": 6, "hasSche": 1, )"), "", kText + "OK",
         {{3279, bytes_of(d)}}},
        {"no id: entry 0", "/2038", entry_body(10), "", kText + "OK", {{3279, bytes_of(first)}}},
        {"entry 7", "/2038", R"({"channel": 3, "id": 7})", "", kJsonError, {}},
        {"entry -1", "/2038", R"({"channel": 3, "id": -1})", "", kJsonError, {}},
        {"channel 64", "/2038", R"({"channel": 64, "id": 0})", "", kJsonError, {}},
        {"unparsable", "/2038", "{", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraDayNight, BatchSendsOneRecordPerValidChannel) {
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? ", " : "") + (i == 1 ? std::string("null") : entry_body(10 * i));
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += std::string(i ? ", " : "") + R"({"startTime": "0)" + std::to_string(i) + R"(:00", "endTime": ")" +
                  std::string(40, 'e') + R"(", "templateId": )" + std::to_string(i) + "}";
    auto entries = [](int ch) {
        ipc_image_daynight d{};
        d.channel = ch;
        // Slot 1 stays zero for the null element.
        for (int i = 0; i < 7; ++i)
            if (i != 1)
                d.entry[i] = entry(10 * i);
        d.hasSche = 1;
        // Only ten plan slots are filled, out of the twelve plans in the body.
        for (int i = 0; i < 10; ++i) {
            set_text(d.plan[i].startTime, std::string("0") + std::to_string(i) + ":00");
            set_text(d.plan[i].endTime, std::string(31, 'e'));
            d.plan[i].templateId = i;
        }
        return bytes_of(d);
    };
    ipc_image_daynight two_plans{};
    two_plans.channel = 1;
    set_text(two_plans.plan[0].startTime, "a");
    set_text(two_plans.plan[1].startTime, "b");
    // Models a type 1 record: the scenes block takes the place of the entries, and both present
    // flags are set even when the second scene is absent.
    auto scenes = [](bool second) {
        ipc_image_daynight d{};
        d.channel = 4;
        d.type = 1;
        ipc_daynight_scenes s{};
        s.present[0] = s.present[1] = 1;
        s.minShutter[0] = 1;
        s.colorMode[0] = 7;
        if (second)
            s.maxShutter[1] = 9;
        // The scenes block is copied into the record starting 8 bytes in, over the area that the
        // entry layout uses for other types.
        memcpy(reinterpret_cast<char *>(&d) + 8, &s, sizeof s);
        return bytes_of(d);
    };
    ipc_image_daynight other{};
    other.channel = 2;
    other.type = 3;
    const std::string first_scene = R"({"minShutter": 1, "colorMode": 7})";
    // Channel -1 and channel 70 send nothing but still answer OK. A cnt above the list length
    // yields one record per channel actually listed. Type 1 without any scene sends nothing and
    // gives empty output. A third scene is ignored.
    const RouteCase cases[] = {
        {"nine entries, twelve plans, [2, -1, 5]", "/2047",
         R"({"cnt": 3, "chnid": [2, -1, 5], "type": 0, "hasSche": 1, "image": [)" + nine + "], \"effective\": [" +
             twelve + "]}",
         "", kText + "OK", {{3279, entries(2)}, {3279, entries(5)}}},
        {"[70]", "/2047", R"({"cnt": 1, "chnid": [70], "type": 0})", "", kText + "OK", {}},
        {"cnt above the list", "/2047", R"({"cnt": 5, "chnid": [1], "type": 2})", "", kText + "OK",
         {{3279, bytes_of([] { ipc_image_daynight d{}; d.channel = 1; d.type = 2; return d; }())}}},
        {"a null plan stops the copy", "/2047",
         R"({"cnt": 1, "chnid": [1], "effective": [{"startTime": "a"}, {"startTime": "b"}, null, {"startTime": "c"}]})",
         "", kText + "OK", {{3279, bytes_of(two_plans)}}},
        {"two scenes", "/2047", R"({"cnt": 1, "chnid": [4], "type": 1, "scenes": [[)" + first_scene +
             R"(, {"maxShutter": 9}, {"maxShutter": 5}]]})", "", kText + "OK", {{3279, scenes(true)}}},
        {"one scene: the second as zeros", "/2047", R"({"cnt": 1, "chnid": [4], "type": 1, "scenes": [[)" +
             first_scene + "]]}", "", kText + "OK", {{3279, scenes(false)}}},
        {"empty inner scenes", "/2047", R"({"cnt": 1, "chnid": [4], "type": 1, "scenes": [[]]})", "", "", {}},
        {"no scenes", "/2047", R"({"cnt": 1, "chnid": [4], "type": 1})", "", "", {}},
        {"other type: only the type", "/2047", R"({"cnt": 1, "chnid": [2], "type": 3, "hasSche": 1})", "",
         kText + "OK", {{3279, bytes_of(other)}}},
        {"unparsable", "/2047", "{", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraDayNight, ImageAreas) {
    // The sdkversion text and the area values are picked so that the decoded reply can be checked
    // field by field.
    ipc_image_area a{};
    a.enable = 1;
    set_text(a.sdkversion, "sdk");
    std::string areas;
    for (int i = 0; i < 16; ++i) {
        // The values map to enable, left, top, right and bottom; area 3 becomes enable 1, left 3,
        // top 4, right 5, bottom 6.
        a.area[i] = {i % 2, i, i + 1, i + 2, i + 3};
        areas += std::string(i ? ", " : "") + "{ \"id\": " + std::to_string(i) + ", \"enable\": " +
                 std::to_string(i % 2) + ", \"left\": " + std::to_string(i) + ", \"top\": " + std::to_string(i + 1) +
                 ", \"right\": " + std::to_string(i + 2) + ", \"bottom\": " + std::to_string(i + 3) + " }";
    }
    std::string seventy;
    ipc_image_area_set all{};
    all.enable = 1;
    for (int i = 0; i < 70; ++i) {
        // Seventy ids that wrap at 64, to show that only the first 64 are kept, with count 64.
        seventy += std::string(i ? "," : "") + std::to_string(i % 64);
        if (i < 64)
            all.channel[all.count++] = i % 64;
    }
    // [3, 99, 4]: 99 is out of range and skipped, so the count is 2. The body has no enable, so
    // enable stays 0.
    ipc_image_area_set two{};
    two.channel[0] = 3;
    two.channel[1] = 4;
    two.count = 2;
    // Both "cnt 3 of [5]" and "[null, 5]" must send this same record: entries that are missing or
    // null add no channel.
    ipc_image_area_set only_5{};
    only_5.enable = 1;
    only_5.channel[0] = 5;
    only_5.count = 1;
    std::string seventeen_areas;
    for (int i = 0; i < 17; ++i) {
        seventeen_areas += std::string(i ? "," : "") + R"({"enable": 1, "left": )" + std::to_string(i) + "}";
        // Only 16 of the 17 areas fit; each has enable 1 and left set to i.
        if (i < 16)
            two.area[i] = {1, i, 0, 0, 0};
    }
    // The delete cases fix the bounds: chan_id 63 and area_id 16 pass, while 64, 17 and -1 are
    // refused. The payload is the channel, then the area, each as 4 little-endian bytes.
    const RouteCase cases[] = {
        {"read", "/2039", R"({"id": 2})", "data=" + hex_of(a),
         kJson + "{ \"enable\": 1, \"sdkversion\": \"sdk\", \"area\": [ " + areas + " ] }", {{3271, le32(2)}}},
        {"read, short", "/2039", R"({"id": 2})", "short=1", kJsonError, {{3271, le32(2)}}},
        {"read, id -1", "/2039", R"({"id": -1})", "", kJsonError, {}},
        {"set, cnt 70", "/2040", "{\"enable\": 1, \"cnt\": 70, \"chnid\": [" + seventy + "]}", "", kText + "OK",
         {{3288, bytes_of(all)}}},
        {"set, [3, 99, 4], 17 areas", "/2040", "{\"cnt\": 3, \"chnid\": [3, 99, 4], \"area\": [" + seventeen_areas + "]}",
         "", kText + "OK", {{3288, bytes_of(two)}}},
        // A count past the list names no channel for the missing entries.
        {"set, cnt 3 of [5]", "/2040", R"({"enable": 1, "cnt": 3, "chnid": [5]})", "", kText + "OK",
         {{3288, bytes_of(only_5)}}},
        {"set, [null, 5]", "/2040", R"({"enable": 1, "cnt": 2, "chnid": [null, 5]})", "", kText + "OK",
         {{3288, bytes_of(only_5)}}},
        {"set, unparsable", "/2040", "{", "", "", {}},
        {"delete area 16", "/2050", R"({"chan_id": 63, "area_id": 16})", "", kText + "OK",
         {{3284, le32(63) + le32(16)}}},
        {"delete area 17", "/2050", R"({"chan_id": 1, "area_id": 17})", "", kJsonError, {}},
        {"delete area -1", "/2050", R"({"chan_id": 1, "area_id": -1})", "", kJsonError, {}},
        {"delete channel 64", "/2050", R"({"chan_id": 64, "area_id": 0})", "", kJsonError, {}},
        {"delete, no body", "/2050", "", "", kJsonError, {}},
    };
    check_all(cases);
}

TEST_F(CameraDayNight, WatermarkAndNightMode) {
    ipc_watermark w{};
    w.chnid = 5;
    w.enable = 1;
    memset(w.watermark, 'w', sizeof w.watermark); // no NUL
    // The record keeps 31 of the 40 'm' that body() sends; copy is the channel list the route is
    // expected to build.
    auto set = [](int ch, const std::string &copy) {
        ipc_watermark_set s{};
        s.chnid = ch;
        s.enable = 1;
        set_text(s.watermark, std::string(31, 'm'));
        set_text(s.copy, copy);
        return bytes_of(s);
    };
    auto body = [](int ch, const std::string &copy) {
        return "{\"chnid\": " + std::to_string(ch) + R"(, "enable": 1, "watermark": ")" + std::string(40, 'm') +
               R"(", "copy": ")" + copy + "\"}";
    };
    // Fills chnid 7 and nightMode 2, which the reply must show.
    ipc_lpr_night_mode n{7, 2};
    // The reply reads the watermark up to the field's 32 bytes, although the field has no NUL. In
    // the copy string, the character at position chnid becomes '1', with '0' padding up to that
    // point and a 64-character limit: channel 5 in ten '0' gives "0000010000", channel 3 in ""
    // gives "0001", and channel 63 in seventy '0' gives 63 '0' then "1".
    const RouteCase cases[] = {
        {"read", "/2058", R"({"chnid": 5})", "data=" + hex_of(w),
         kJson + "{ \"chnid\": 5, \"enable\": 1, \"watermark\": \"" + std::string(32, 'w') + "\" }", {{1213, le32(5)}}},
        {"read, short", "/2058", R"({"chnid": 5})", "short=1", kJsonError, {{1213, le32(5)}}},
        {"read, no body", "/2058", "", "", kJsonError, {}},
        {"read, chnid 64", "/2058", R"({"chnid": 64})", "", kJsonError, {}},
        {"set, ten '0'", "/2059", body(5, std::string(10, '0')), "data=" + le32_hex(0), kJson + "{ \"res\": 0 }",
         {{1216, set(5, "0000010000")}}},
        {"set, empty copy", "/2059", body(3, ""), "data=" + le32_hex(1), kJson + "{ \"res\": 1 }", {{1216, set(3, "0001")}}},
        {"set, copy of 70", "/2059", body(63, std::string(70, '0')), "data=" + le32_hex(0), kJson + "{ \"res\": 0 }",
         {{1216, set(63, std::string(63, '0') + "1")}}},
        {"set, no data", "/2059", body(0, ""), "short=4", kJsonError, {{1216, set(0, "1")}}},
        {"set, chnid -1", "/2059", body(-1, ""), "", kJsonError, {}},
        {"set, unparsable", "/2059", "{", "", kJsonError, {}},
        {"night mode", "/2062", R"({"chnid": 7})", "data=" + hex_of(n), kJson + "{ \"chnid\": 7, \"nightMode\": 2 }",
         {{1219, le32(7)}}},
        {"night mode, short", "/2062", R"({"chnid": 7})", "short=1", kJsonError, {{1219, le32(7)}}},
        {"night mode, chnid 64", "/2062", R"({"chnid": 64})", "", kJsonError, {}},
    };
    check_all(cases);
}
} // namespace
