// Plate recognition as a browser reaches it: webcgi behind the web server, driven by
// curl, with coresvc scripting the camera's replies and a store made by the
// store tools. A logged-in user adds, updates and deletes plates (rows of
// anpr.db), reads and sets each list mode's actions, and reads and sets the
// camera's recognition settings and wildcards; no reply carries a password.
#include "anpr_records.h"
#include "anpr_store.h"
#include "coresvc_fixture.h"
#include "event_test.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"

#include "vodaved.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fixture that starts each test logged in as admin, with the coresvc journal empty, and keeps
// every reply body so the test can scan them all for passwords at its end.
class AnprSystem : public WebSystem {
protected:
    // Session cookie filled by log_in_admin and sent with every request made through post.
    std::string cookie;
    std::vector<std::string> replies; // every reply body, checked for passwords at the end

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        // Logging in needs the server from WebSystem::SetUp, so the order matters; a fatal failure
        // in either step stops the test before it runs.
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        // Clearing here keeps any coresvc traffic from the login out of the first sent() and
        // journal() checks.
        core.clear_journal();
    }

    // A status other than 200 fails the test but the body is still recorded and returned, so the
    // caller's comparison also shows what came back.
    std::string post(const std::string &path, const std::string &body) {
        auto a = curl(path, body, cookie);
        EXPECT_EQ(a.status, 200) << path;
        replies.push_back(a.body);
        return a.body;
    }
    // Returns an empty json_ptr when the reply is not JSON; callers ASSERT_TRUE on it before
    // reading members.
    json_ptr post_json(const std::string &path, const std::string &body) {
        std::string text = post(path, body);
        json_ptr o(json_tokener_parse(text.c_str()));
        EXPECT_TRUE(o) << text;
        return o;
    }
    // The codes coresvc received since the last call.
    std::vector<int32_t> sent() {
        // Drains the journal, so each call sees only the codes since the previous call or clear.
        std::vector<int32_t> codes;
        for (const auto &e : core.journal())
            codes.push_back(e.code);
        core.clear_journal();
        return codes;
    }

    // Every row of anpr.db as "type:plate;" in plate order.
    std::string listed() {
        // At most 100 rows are read; any beyond that would not appear in the string.
        return in_store([] {
            std::vector<anpr_list> all(100);
            int n = read_anpr_lists(VODAVED_ANPR_DB, all.data(), int(all.size()));
            EXPECT_GE(n, 0);
            std::string out;
            for (int i = 0; i < n; i++)
                out += std::string(all[size_t(i)].type) + ":" + all[size_t(i)].plate + ";";
            return out;
        });
    }
};

// Reformats expected JSON through json-c, so the comparison is made in the same formatting the CGI
// produces; text that does not parse becomes a "not JSON" marker that cannot match.
std::string spaced(const std::string &json) {
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}

TEST_F(AnprSystem, PlatesModesAndCameraSettingsWithoutPasswords) {
    // Plates: added, updated, deleted.
    EXPECT_EQ(post("/6184", R"({"cnt": 3, "plate": [["black", "A1"], ["white", "B%202"], ["visitor", "C3"]]})"),
              spaced(R"({"count": 3})"));
    // "B%202" is stored as "B 2", and rows come back ordered by plate.
    EXPECT_EQ(listed(), "black:A1;white:B 2;visitor:C3;");
    // Each entry is [old plate, new type, new plate]: A1 keeps its plate and becomes white, and C3
    // becomes black D4.
    EXPECT_EQ(post("/6185", R"({"cnt": 2, "plate": [["A1", "white", "A1"], ["C3", "black", "D4"]]})"), "OK");
    EXPECT_EQ(listed(), "white:A1;white:B 2;black:D4;");
    EXPECT_EQ(post("/6183", R"({"cnt": 2, "plate": ["A1", "B%202"]})"), "OK");
    EXPECT_EQ(listed(), "black:D4;");
    // A count of 0 with one plate given is rejected, and the store is left as it was.
    EXPECT_EQ(post("/6183", R"({"cnt": 0, "plate": ["D4"]})"), "CGI ERROR");
    EXPECT_EQ(listed(), "black:D4;");
    // Plate changes only touch anpr.db and send nothing to coresvc.
    EXPECT_EQ(sent(), std::vector<int32_t>{});

    // Each list mode's actions, with a notification password that is kept but never shown.
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        // The end hour grows with the mode: -1 gives "01:00", and 2 gives "04:00".
        const std::string m = std::to_string(mode), hour = std::string("0") + char('0' + mode + 2) + ":00";
        EXPECT_EQ(post("/6180", R"({"chnid": 2, "mode": )" + m + R"(, "enable": 1, "dialog": {"interval": )" +
                                    std::to_string(20 + mode) + R"(, "triChannels": "01", "effective": )" +
                                    schedule_json("00:00", hour, 1) +
                                    R"(, "httpParams": {"url": "http://h/)" + m +
                                    R"(", "username": "u", "password": "hookpass"}}})"),
                  "OK");
        // Each set of a mode's actions sends exactly one 1416 to coresvc.
        EXPECT_EQ(sent(), std::vector<int32_t>{1416});
        json_ptr o = post_json("/6179", R"({"chnid": 2, "mode": )" + m + "}");
        ASSERT_TRUE(o);
        EXPECT_EQ(json_object_get_int(json_member(o.get(), "mode")), mode);
        EXPECT_EQ(jplan0(o.get(), "effective"), "00:00-" + hour + "/1");
        // For mode -1, only the mode and the schedule are checked.
        if (mode >= 0) {
            EXPECT_EQ(json_object_get_int(json_member(o.get(), "enable")), 1);
            EXPECT_EQ(json_object_get_int(json_member(o.get(), "interval")), 20 + mode);
            EXPECT_STREQ(json_text_or_empty(json_member(o.get(), "triChannels")), "01");
            json_object *hp = json_member(o.get(), "httpParams");
            EXPECT_STREQ(json_text_or_empty(json_member(hp, "url")), ("http://h/" + m).c_str());
            EXPECT_STREQ(json_text_or_empty(json_member(hp, "password")), "");
        }
    }
    // Channel 64 gets an error text that is not JSON, so post is used here rather than post_json.
    EXPECT_EQ(post("/6179", R"({"chnid": 64, "mode": 0})"), R"({status:"CGI ERROR"})");

    // The camera's recognition settings: read, and set with the camera's own password kept.
    auto cam = std::make_unique<anpr_settings>();
    // Zeroing the whole struct makes its padding and unset strings part of a known byte image
    // before it is hex-encoded as the camera's reply.
    std::memset(cam.get(), 0, sizeof *cam);
    cam->chnid = 3;
    cam->enable = 1;
    cam->confidence = 80;
    set_text(cam->post_http_user, "poster");
    set_text(cam->post_http_password, "camsecret");
    set_text(cam->post_http_url, "http://cam/post");
    set_text(cam->region[0], "R0");
    // coresvc answers each 3289 with these bytes until the script is removed.
    core.script(3289, "data=" + hex_of(bytes_of(*cam)));
    json_ptr s = post_json("/6181", R"({"chnid": 3})");
    ASSERT_TRUE(s);
    EXPECT_EQ(json_object_get_int(json_member(s.get(), "confidence")), 80);
    EXPECT_STREQ(json_text_or_empty(json_member(s.get(), "post_http_user")), "poster");
    EXPECT_STREQ(json_text_or_empty(json_member(s.get(), "post_http_url")), "http://cam/post");
    EXPECT_STREQ(json_text_or_empty(json_member(s.get(), "post_http_password")), "");
    EXPECT_EQ(sent(), std::vector<int32_t>{3289});

    core.script(3290, "data=00000000");
    // No password is given, so webcgi reads the settings with 3289 first and keeps the camera's
    // own password in the 3290 it sends.
    EXPECT_EQ(post("/6182", R"({"chnid": 3, "enable": 1, "confidence": 70, "dialog": {"interval": 9}})"), "OK");
    auto j = core.journal();
    core.clear_journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 3289) << "an absent password is read back from the camera";
    EXPECT_EQ(j[1].code, 3290);
    // The 3290 payload is a whole anpr_settings, so it can be copied back and checked field by
    // field.
    ASSERT_EQ(j[1].data.size(), sizeof(anpr_settings));
    anpr_settings got;
    std::memcpy(&got, j[1].data.data(), sizeof got);
    EXPECT_EQ(got.chnid, 3);
    EXPECT_EQ(got.confidence, 70);
    EXPECT_STREQ(got.post_http_password, "camsecret");
    // The dialog's interval is saved as channel 3's actions under mode -1 in VODAVED_DB.
    EXPECT_EQ(in_store([] {
                  anpr_event e;
                  read_anpr_event(VODAVED_DB, &e, 3, -1);
                  return e.interval;
              }),
              9) << "the dialog is saved as the channel's actions";
    // A nonzero result code in the camera's reply makes the set report FAILED; since a password is
    // given, no 3289 read comes before it.
    core.script(3290, "data=05000000");
    EXPECT_EQ(post("/6182", R"({"chnid": 3, "post_http_password": "given"})"), "FAILED");
    EXPECT_EQ(sent(), std::vector<int32_t>{3290});
    // Removing both scripts keeps them from answering later steps.
    core.remove_script(3290);
    core.remove_script(3289);

    // Wildcards: read (always nine) and set.
    anpr_wildcards w{};
    w.chnid = 2;
    w.filter = 1;
    // Index 8 is the last of the nine wildcards.
    w.enable[8] = 1;
    w.cr_count[8] = 7;
    set_text(w.format[8], "AA-999");
    w.maxPlateCharNum = 10;
    core.script(1207, "data=" + hex_of(bytes_of(w)));
    json_ptr wj = post_json("/6190", R"({"chnid": 2})");
    ASSERT_TRUE(wj);
    EXPECT_EQ(json_object_get_int(json_member(wj.get(), "maxPlateCharNum")), 10);
    json_object *list = json_member(wj.get(), "wildcards");
    ASSERT_EQ(json_array_len(list), 9u);
    EXPECT_STREQ(json_text_or_empty(json_member(json_array_at(list, 8), "format")), "AA-999");
    EXPECT_EQ(sent(), std::vector<int32_t>{1207});

    core.script(1208, "data=00000000");
    // Only one wildcard is given, so the expected struct has zeros in every other slot.
    EXPECT_EQ(post("/6191", R"({"chnid": 4, "filter": 2, "maxPlateCharNum": 8,
        "wildcards": [{"enable": 1, "cr_count": 3, "format": "AB-12"}]})"),
              "OK");
    j = core.journal();
    core.clear_journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1208);
    anpr_wildcards want{};
    want.chnid = 4;
    want.filter = 2;
    want.maxPlateCharNum = 8;
    want.enable[0] = 1;
    want.cr_count[0] = 3;
    set_text(want.format[0], "AB-12");
    // Comparing the hex of whole structs also checks the zeroed slots and the padding.
    EXPECT_EQ(hex_of(j[0].data), hex_of(want));
    core.remove_script(1208);
    core.remove_script(1207);

    // No reply carried a password.
    for (const auto &r : replies)
        for (const char *pw : {"hookpass", "camsecret", "given"})
            EXPECT_EQ(r.find(pw), std::string::npos) << pw << " in " << r;

    // Without a session nothing runs and nothing changes.
    auto a = curl("/6183", R"({"cnt": 1, "plate": ["D4"]})", "");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(listed(), "black:D4;");
    EXPECT_TRUE(core.journal().empty());
}

} // namespace
