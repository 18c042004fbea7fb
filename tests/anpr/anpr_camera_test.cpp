// The plate-recognition camera's settings, support, zoom and wildcards end to
// end, coresvc answering for the camera.
#include "actions_test.h"

#include "anpr_store.h"

#include <memory>

namespace {

class AnprCamera : public ActionsTest {};

// Builds a full camera settings record for channel 3. It is zeroed with memset first so padding
// bytes are zero too, since tests compare the record as raw bytes. It fills a password, regions 0
// and 63, roi 1, preset [2][3] and a polygon. reserved is set to a non-zero byte so the test can
// prove it never reaches a reply.
std::unique_ptr<anpr_settings> camera_settings(int json_support, int aitype) {
    auto s = std::make_unique<anpr_settings>();
    std::memset(s.get(), 0, sizeof *s);
    s->chnid = 3;
    s->enable = 1;
    s->post_tcp_port = 9000;
    set_text(s->post_http_user, "poster");
    set_text(s->post_http_password, "camsecret");
    set_text(s->post_http_url, "http://cam/post");
    s->confidence = 80;
    s->night_mode_effective_mode = 2;
    set_text(s->region[0], "R0");
    set_text(s->region[63], "R63");
    set_text(s->cur_area, "here");
    s->in_night_mode = 1;
    s->roi[1] = {"roi1", 1, 2, 3, 4};
    s->preset[2][3] = {"p23", 5, 6, 7, 8};
    std::memset(s->reserved, 0x7a, sizeof s->reserved);
    s->jsonSupport = json_support;
    s->irLedExternalSupport = 1;
    s->vehicleBrandEnable = 1;
    set_text(s->normalPolygons[0].polygonX, "1,2,3");
    s->aitype = aitype;
    return s;
}

TEST_F(AnprCamera, SettingsReplyKeysAndPolygonsOnlyWithSupport) {
    const std::vector<std::string> base = {
        "chnid", "enable", "resolution_width", "resolution_height", "area_x", "area_y", "area_width", "area_height",
        "day_night_mode_enable", "scene", "direction_enable", "region_enable", "roiid_enable", "process_mode",
        "repeat_check_time_value", "repeat_check_time_unit", "post_enable", "post_type", "post_tcp_port",
        "post_http_user", "post_http_password", "post_http_url", "confidence", "night_mode_enable",
        "night_mode_level", "night_mode_starthour", "night_mode_startminute", "night_mode_stophour",
        "night_mode_stopminute", "night_mode_effective_mode", "region", "cur_area", "in_night_mode", "roi", "preset",
        "platecolorEnable", "vehicletypeEnable", "vehiclecolorEnable", "jsonSupport", "irLedExternalSupport",
        "vehicleEnhancement", "vehicleBrandEnable", "aitype"};
    struct Case {
        int json_support, aitype;
        bool polygons;
    } cases[] = {{1, 11}, {1, 14}, {0, 12}, {1, 10}, {1, 15}};
    cases[0].polygons = cases[1].polygons = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aitype);
        // The scripted 3289 answer carries the record's bytes. Clearing the journal afterwards
        // leaves only this request's messages.
        core.script(3289, "data=" + hex_of(bytes_of(*camera_settings(c.json_support, c.aitype))));
        core.clear_journal();
        const auto r = post("/6181", R"({"chnid": 3})");
        // The camera's password must never appear in the reply. Its key is still present, with an
        // empty value.
        EXPECT_EQ(r.out.find("camsecret"), std::string::npos);
        EXPECT_EQ(r.out.find("zzzz"), std::string::npos) << "the reserved bytes are never shown";
        json_ptr o = reply_json(r);
        ASSERT_TRUE(o);
        std::vector<std::string> want = base;
        if (c.polygons)
            want.push_back("normalPolygons");
        EXPECT_EQ(keys_of(o.get()), want);
        json_object *j = o.get();
        EXPECT_EQ(jtext(j, "post_http_password"), "");
        EXPECT_EQ(jtext(j, "post_http_user"), "poster");
        EXPECT_EQ(jint(j, "confidence"), 80);
        EXPECT_EQ(jint(j, "in_night_mode"), 1);
        EXPECT_EQ(json_array_len(json_member(j, "region")), 64u);
        EXPECT_EQ(json_text_or_empty(json_array_at(json_member(j, "region"), 63)), std::string("R63"));
        json_object *roi1 = json_array_at(json_member(j, "roi"), 1);
        EXPECT_EQ(jint(roi1, "endY"), 4);
        json_object *p23 = json_array_at(json_array_at(json_member(j, "preset"), 2), 3);
        // Preset entries use the key "endy" while roi entries use "endY", and the test checks each
        // as it stands.
        EXPECT_EQ(keys_of(p23), (std::vector<std::string>{"name", "startX", "startY", "endX", "endy"}));
        EXPECT_EQ(jint(p23, "endy"), 8);
        EXPECT_EQ(jtext(p23, "name"), "p23");
        if (c.polygons) {
            EXPECT_EQ(json_array_len(json_member(j, "normalPolygons")), 4u);
            EXPECT_EQ(jtext(json_array_at(json_member(j, "normalPolygons"), 0), "polygonX"), "1,2,3");
        }
        auto jr = core.journal();
        ASSERT_EQ(jr.size(), 1u);
        EXPECT_EQ(jr[0].code, 3289);
        // The settings request sends a single 3289 message, carrying the channel as le32.
        EXPECT_EQ(jr[0].data, le32(3));
    }
}

TEST_F(AnprCamera, ChannelRoutesAskAndTimeOut) {
    // Each scripted answer is three le32 values. The replies echo them in order: for 5, 1, 7 the
    // reply is chnid 5, vca_support 1, vca_version 7.
    core.script(3293, "data=" + hex_of(le32(5) + le32(1) + le32(7)));
    core.script(1215, "data=" + hex_of(le32(5) + le32(2) + le32(9)));
    EXPECT_EQ(post("/6186", R"({"chnid": 5})").out, kJson + R"({ "chnid": 5, "vca_support": 1, "vca_version": 7 })");
    EXPECT_EQ(post("/6189", R"({"chnid": 5})").out, kJson + R"({ "chnid": 5, "state": 2, "zoomNumber": 9 })");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 3293);
    EXPECT_EQ(j[1].code, 1215);
    core.clear_journal();
    core.script(1215, "none");
    // With "none" scripted, the core gives no answer and the route replies with the JSON error.
    // The request was still sent, carrying channel 0 because the body had no "chnid".
    EXPECT_EQ(post("/6189", "{}").out, kJsonError);
    j = core.journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j[0].data, le32(0)) << "no chnid names channel 0";
    core.clear_journal();
    // All six channel routes refuse channel 64, channel -1, text that is not JSON and an empty
    // body. They do so before sending anything, so the journal stays empty.
    for (const char *path : {"/6181", "/6182", "/6186", "/6189", "/6190", "/6191"})
        for (const char *body : {R"({"chnid": 64})", R"({"chnid": -1})", "x", ""}) {
            SCOPED_TRACE(std::string(path) + " " + body);
            EXPECT_EQ(post(path, body).out, kJsonError);
        }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(AnprCamera, WildcardsAlwaysNineAndResults) {
    anpr_wildcards w{};
    w.chnid = 2;
    w.filter = 1;
    w.enable[8] = 1;
    w.cr_count[8] = 7;
    set_text(w.format[8], "AA-999");
    w.maxPlateCharNum = 10;
    core.script(1207, "data=" + hex_of(bytes_of(w)));
    json_ptr o = reply_json(post("/6190", R"({"chnid": 2})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"chnid", "filter", "maxPlateCharNum", "wildcards"}));
    json_object *list = json_member(o.get(), "wildcards");
    // The reply always lists nine wildcard entries, whatever the record holds.
    ASSERT_EQ(json_array_len(list), 9u);
    EXPECT_EQ(jtext(json_array_at(list, 8), "format"), "AA-999");
    EXPECT_EQ(jint(json_array_at(list, 8), "cr_count"), 7);

    // The scripted result is one le32 word: 0 yields "OK" and 1 yields "FAILED".
    for (auto [result, want] : {std::pair{"00000000", "OK"}, {"01000000", "FAILED"}}) {
        core.clear_journal();
        core.script(1208, std::string("data=") + result);
        EXPECT_EQ(post("/6191", R"({"chnid": 4, "filter": 2, "maxPlateCharNum": 8, "wildcards": [
            {"enable": 1, "cr_count": 3, "format": "0123456789abcdefgh"}, {"enable": 1}, {"cr_count": 5}]})")
                      .out,
                  kText + want);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        anpr_wildcards sent{};
        sent.chnid = 4;
        sent.filter = 2;
        sent.maxPlateCharNum = 8;
        sent.enable[0] = sent.enable[1] = 1;
        sent.cr_count[0] = 3;
        sent.cr_count[2] = 5;
        set_text(sent.format[0], "0123456789abcde");
        // Entry 0's format is cut from 18 to 15 characters. The sent record is compared byte for
        // byte with one built by hand.
        EXPECT_EQ(hex_of(j[0].data), hex_of(sent)) << "entries 3..8 travel as zero";
    }
    core.script(3290, "data=05000000");
    core.script(3289, "data=" + hex_of(bytes_of(*camera_settings(0, 0))));
    // A settings save answered with the value 5 yields "FAILED".
    EXPECT_EQ(post("/6182", R"({"chnid": 1})").out, kText + "FAILED");
}

TEST_F(AnprCamera, SettingsChangeSendsTheWholeRecord) {
    const std::string body = R"({"chnid": 2, "enable": 1, "post_tcp_port": 81, "post_http_user": "u",
        "post_http_password": "given", "post_http_url": "http://x", "confidence": 70, "night_mode_effective_mode": 3,
        "in_night_mode": 1, "irLedExternalSupport": 1, "aitype": 12, "jsonSupport": 1, "vehicleBrandEnable": 1,
        "region": ["A", "B"], "cur_area": "c",
        "roi": [{"name": "r0", "startX": 1, "startY": 2, "endX": 3, "endY": 4}],
        "preset": [[{"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "d", "endY": 9}],
                   [{"startX": 1}, {"startX": 2}],
                   [{}, {}, {}, {"name": "x"}], [{}, {}, {}, {"endY": 5}]],
        "normalPolygons": [{"name": "p", "polygonX": "1%2C2", "polygonY": "3,4"}],
        "dialog": {"effective": )" + schedule_json("01:00", "02:00", 1) + R"(, "interval": 9},
        "formatData": {"chnid": 2, "filter": 1, "wildcards": [{"format": "F"}]}})";
    core.script(3290, "data=00000000");
    EXPECT_EQ(post("/6182", body).out, kText + "OK");
    auto j = core.journal();
    // A password in the body skips the 3289 read. The request sends 1208 built from "formatData",
    // then 3290 with the whole record.
    ASSERT_EQ(j.size(), 2u) << "a given password needs no read";
    EXPECT_EQ(j[0].code, 1208);
    EXPECT_EQ(le_at(j[0].data, 0, 4), 2);
    // Entry 0's format lies at byte 80 of the wildcard record, so "F" and its terminator sit at
    // bytes 80 and 81.
    EXPECT_EQ(j[0].data.substr(80, 2), std::string("F\0", 2));
    EXPECT_EQ(j[1].code, 3290);
    ASSERT_EQ(j[1].data.size(), sizeof(anpr_settings));
    // in_night_mode and irLedExternalSupport are sent as 1 in the body, but the expected record
    // leaves them zero. Any field the body does not set is zero as well.
    anpr_settings want{};
    want.chnid = 2;
    want.enable = 1;
    want.post_tcp_port = 81;
    set_text(want.post_http_user, "u");
    set_text(want.post_http_password, "given");
    set_text(want.post_http_url, "http://x");
    want.confidence = 70;
    want.night_mode_effective_mode = 3;
    want.aitype = 12;
    want.jsonSupport = 1;
    want.vehicleBrandEnable = 1;
    set_text(want.region[0], "A");
    set_text(want.region[1], "B");
    set_text(want.cur_area, "c");
    want.roi[0] = {"r0", 1, 2, 3, 4};
    want.preset[0][0] = {"a", 0, 0, 0, 0};
    want.preset[0][1] = {"b", 0, 0, 0, 0};
    want.preset[0][2] = {"c", 0, 0, 0, 0};
    want.preset[0][3] = {"d", 0, 0, 0, 9};
    want.preset[1][0].startX = 1;
    want.preset[1][1].startX = 2;
    set_text(want.preset[2][3].name, "x");
    want.preset[3][3].endY = 5;
    set_text(want.normalPolygons[0].name, "p");
    set_text(want.normalPolygons[0].polygonX, "1%2C2");
    set_text(want.normalPolygons[0].polygonY, "3,4");
    EXPECT_EQ(hex_of(j[1].data), hex_of(want));
    // The "dialog" part is stored locally as the anpr event of channel 2, mode -1. Its schedule
    // and interval 9 read back from the store.
    json_ptr whole = reply_json(post("/6179", R"({"chnid": 2, "mode": -1})"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(jplan0(whole.get(), "effective"), "01:00-02:00/1");
    EXPECT_EQ(in_store([] {
                  anpr_event e;
                  read_anpr_event(VODAVED_DB, &e, 2, -1);
                  return e.interval;
              }),
              9);

    // AI type 5: the polygons stay zero.
    core.clear_journal();
    std::string other = body;
    // Swaps the 12 characters of "\"aitype\": 12" for aitype 5, so the same polygons go out as
    // zero bytes.
    other.replace(other.find("\"aitype\": 12"), 12, "\"aitype\": 5");
    EXPECT_EQ(post("/6182", other).out, kText + "OK");
    j = core.journal(3290);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data.substr(offsetof(anpr_settings, normalPolygons), sizeof want.normalPolygons),
              std::string(sizeof want.normalPolygons, '\0'));
}

TEST_F(AnprCamera, AbsentPasswordKeepsTheCamerasOwn) {
    core.script(3289, "data=" + hex_of(bytes_of(*camera_settings(0, 0))));
    core.script(3290, "data=00000000");
    // Both an absent and an empty password cause a 3289 read first. The camera's own password is
    // then copied into the sent record: 9 characters and a terminator.
    for (const char *pw : {"", R"(, "post_http_password": "")"}) {
        SCOPED_TRACE(pw);
        core.clear_journal();
        EXPECT_EQ(post("/6182", std::string(R"({"chnid": 3, "enable": 1)") + pw + "}").out, kText + "OK");
        auto j = core.journal();
        ASSERT_EQ(j.size(), 2u);
        EXPECT_EQ(j[0].code, 3289);
        EXPECT_EQ(j[1].code, 3290);
        EXPECT_EQ(j[1].data.substr(offsetof(anpr_settings, post_http_password), 10), std::string("camsecret\0", 10));
    }
    // No answer to the read: nothing saved or sent.
    core.script(3289, "none");
    core.clear_journal();
    EXPECT_EQ(post("/6182", R"({"chnid": 3, "dialog": {"interval": 4}, "formatData": {"chnid": 3}})").out,
              kJsonError);
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 3289);
    EXPECT_EQ(in_store([] {
                  anpr_event e;
                  read_anpr_event(VODAVED_DB, &e, 3, -1);
                  return e.interval;
              }),
              0);
}

} // namespace
