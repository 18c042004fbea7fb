// The video-analysis routes as a browser reaches them: webcgi behind
// the web server, driven by curl, with coresvc scripting the camera's records and a
// store made by the store tools. A logged-in user reads and sets every
// analysis event of a channel with its actions, the analysis settings,
// left/removed objects and the camera-side second version, and finds the
// saved actions in the smart-event schedule route.
#include "coresvc_fixture.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"
#include "vca_records.h"

#include "fsutil.h"

#include <unistd.h>

#include <optional>

namespace {
// Reprints JSON in json-c's default layout, so an expected reply written freely across lines
// compares equal to a reply in that layout. Text that does not parse comes back as "not JSON: "
// plus the text, so the mismatch shows in the failure.
std::string spaced(const std::string &json) {
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}

using VcaBehindTheWebServer = WebSystem;

// dialog(1, 10) gives "dialog": {"chnid": 1, "interval": 10, "triChannels": "1"}. Each set step
// uses its own interval, which the /6148 reads below check to tell which step saved which action.
std::string dialog(int channel, int interval) {
    return R"("dialog": {"chnid": )" + std::to_string(channel) + R"(, "interval": )" + std::to_string(interval) +
           R"(, "triChannels": "1"})";
}

// The record coresvc returns for the region entrance, tamper and human reads. Each of those routes
// reports only some of its fields: tamper reports enable and sensitivity 3, and human reports
// enable and tracks 4.
vca_event_settings region_record() {
    vca_event_settings r{};
    r.chnid = 1;
    r.enable = 1;
    r.sensitivity = 3;
    set_text(r.region, "0110");
    r.objtype = 2;
    set_text(r.polygonX, "10,20");
    set_text(r.polygonY, "30,40");
    r.tracks = 4;
    return r;
}

// The test requires this line, at 960,540,1920,1080 on a 1920x1080 frame, to read back from /6138
// as position "230;130;460;260" with direction 1; its other three slots read back as zeroes.
vca_line_settings line_record() {
    vca_line_settings r{};
    r.chnid = 1;
    r.enable = 1;
    r.width = 1920;
    r.height = 1080;
    r.line[0] = {960, 540, 1920, 1080, 1, {}};
    return r;
}

// A record for channel 2 on a 2592x1944 frame. Its first line must read back from /6192 as enable
// 1, objtype 2, direction 1, "100;200;460;260", and its three unfilled slots as disabled "0;0;0;0"
// lines.
vca_line2_settings line2_record() {
    vca_line2_settings r{};
    r.chnid = 2;
    r.width = 2592;
    r.height = 1944;
    r.line[0] = {1, 563, 1496, 2592, 1944, 1, 2, {}};
    return r;
}

TEST_F(VcaBehindTheWebServer, UserReadsAndSetsEveryAnalysisEventWithItsActions) {
    // The journal is cleared after login, so the first step's expected codes are counted from an
    // empty journal.
    const std::string cookie = login();
    ASSERT_FALSE(cookie.empty());
    core.clear_journal();

    const std::string json = "application/json", text = "text/plain";
    const std::string no_lines = R"({"direction": 0, "position": "0;0;0;0"})";
    // One route request and what must follow: the reply's type and body, and the codes webcgi sent
    // to coresvc, in order. `script`, when set, makes coresvc answer that code with the given text
    // for this step only.
    struct Step {
        std::string what, path, body;
        std::string type, reply;
        std::vector<int32_t> sent;
        // Each set step sends 1412 and then its own code, while the settings steps send only
        // theirs. A scripted answer to 3250 turns the human step's reply into FAILED. Reads left
        // unscripted must report zeroed fields. Channel 64 is refused before any code is sent, and
        // a "none" answer to 3249 gives CGI ERROR.
        std::optional<std::pair<int32_t, std::string>> script = std::nullopt;
    } steps[] = {
        {"region entrance", "/6133", R"({"chnid": 1, "type": 0, "enable": 1, "regionType": 1, )" + dialog(1, 10) + "}",
         text, "OK", {1412, 3244}},
        {"region exit", "/6133", R"({"chnid": 1, "type": 1, )" + dialog(1, 11) + "}", text, "OK", {1412, 3245}},
        {"advanced motion", "/6135", R"({"chnid": 1, )" + dialog(1, 12) + "}", text, "OK", {1412, 3246}},
        {"tamper", "/6137", R"({"chnid": 1, )" + dialog(1, 13) + "}", text, "OK", {1412, 3247}},
        {"line crossing", "/6139",
         R"({"chnid": 1, "line": [{"position": "230;130;460;260"}], )" + dialog(1, 14) + "}", text, "OK", {1412, 3248}},
        {"loitering", "/6141", R"({"chnid": 1, )" + dialog(1, 15) + "}", text, "OK", {1412, 3249}},
        {"human", "/6143", R"({"chnid": 1, )" + dialog(1, 16) + "}", text, "FAILED", {1412, 3250},
         std::pair{3250, "data=07000000"}},
        {"left/removed", "/6171", R"({"chnid": 1, "left_enable": 1, )" + dialog(1, 18) + "}", text, "OK",
         {1412, 3269}},
        {"second-version line crossing", "/6193",
         R"({"chnid": 2, "width": 1920, "height": 1080, "lineType": 2, )" + dialog(2, 19) + "}", text, "OK",
         {1412, 1210}},
        {"analysis settings", "/6147", R"({"chnid": 1, "width": 1920, "height": 1080, "position": [{}]})", text, "OK",
         {3260}},
        {"second-version settings", "/6195", R"({"chnid": 2, "position": [{"minStartX": 5}]})", text, "OK", {1212}},

        {"read region entrance", "/6132", R"({"channel": 1, "type": 0})", json,
         R"({"region": "0110", "enable": 1, "sensitivity": 3, "objtype": 2, "polygonX": "10,20",
             "polygonY": "30,40"})", {3237}, std::pair{3237, "data=" + hex_of(region_record())}},
        {"read region exit", "/6132", R"({"channel": 1, "type": 1})", json,
         R"({"region": "", "enable": 0, "sensitivity": 0, "objtype": 0, "polygonX": "", "polygonY": ""})", {3238}},
        {"read advanced motion", "/6134", R"({"channel": 1})", json,
         R"({"region": "", "enable": 0, "sensitivity": 0, "ignore_time": 0, "objtype": 0, "polygonX": "",
             "polygonY": ""})", {3239}},
        {"read tamper", "/6136", R"({"channel": 1})", json, R"({"enable": 1, "sensitivity": 3})", {3240},
         std::pair{3240, "data=" + hex_of(region_record())}},
        {"read line crossing", "/6138", R"({"channel": 1})", json,
         R"({"line": [{"direction": 1, "position": "230;130;460;260"}, )" + no_lines + "," + no_lines + "," +
             no_lines + R"(], "enable": 1, "width": 1920, "height": 1080, "objtype": 0})",
         {3241}, std::pair{3241, "data=" + hex_of(line_record())}},
        {"read loitering", "/6140", R"({"channel": 1})", json,
         R"({"region": "", "enable": 0, "time": 0, "size": 0, "objtype": 0, "polygonX": "", "polygonY": ""})",
         {3242}},
        {"read human", "/6142", R"({"channel": 1})", json, R"({"enable": 1, "tracks": 4})", {3243},
         std::pair{3243, "data=" + hex_of(region_record())}},
        {"read support", "/6157", R"({"channel": 1})", json, R"({"support": 0, "type": 0})", {3257}},
        {"read analysis settings", "/6146", R"({"channel": 1})", json,
         R"({"fps": 0, "mode": 0, "installation": 0, "analysis": 0, "width": 0, "height": 0, "vcaType": 0,
             "position": [{"minStartX": 1, "minStartY": 1, "minWidth": 1, "minHeight": 1, "maxStartX": 1,
             "maxStartY": 1, "maxWidth": 1, "maxHeight": 1}]})", {3259}},
        {"read left/removed", "/6172", R"({"channel": 1})", json,
         R"({"region": "", "left_enable": 0, "remove_enable": 0, "min_time": 0, "sensitivity": 0, "polygonX": "",
             "polygonY": ""})", {3268}},
        {"read second-version line crossing", "/6192", R"({"chnid": 2})", json,
         R"({"chnid": 2, "width": 2592, "height": 1944, "sensitivity": 0, "line": [{"enable": 1, "objtype": 2,
             "direction": 1, "position": "100;200;460;260"}, {"enable": 0, "objtype": 0, "direction": 0,
             "position": "0;0;0;0"}, {"enable": 0, "objtype": 0, "direction": 0, "position": "0;0;0;0"},
             {"enable": 0, "objtype": 0, "direction": 0, "position": "0;0;0;0"}]})",
         {1209}, std::pair{1209, "data=" + hex_of(line2_record())}},
        {"bad channel", "/6133", R"({"chnid": 64, "type": 0, )" + dialog(1, 99) + "}", text, "CGI ERROR", {}},
        {"camera silent", "/6141", R"({"chnid": 1})", text, "CGI ERROR", {3249}, std::pair{3249, "none"}},
    };
    // Each step runs in this order: script, request, reply check, script removal, then the journal
    // check.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what + " " + s.path);
        // Scripted before the request, so coresvc's answer is in place when webcgi asks.
        if (s.script)
            core.script(s.script->first, s.script->second);
        auto a = curl(s.path, s.body, cookie);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.type, s.type);
        // JSON replies are compared after both sides pass through json-c's layout; plain text is
        // compared as it is.
        EXPECT_EQ(a.body, s.type == json ? spaced(s.reply) : s.reply);
        // Removed before the next step, so an answer scripted for a code cannot reach a later step
        // using that code, as 3249 is used twice.
        if (s.script)
            core.remove_script(s.script->first);
        std::vector<int32_t> sent;
        for (const auto &e : core.journal())
            sent.push_back(e.code);
        // Cleared so that each step's list holds only the codes it caused.
        core.clear_journal();
        EXPECT_EQ(sent, s.sent);
    }

    // The saved actions, one smart-event kind each.
    struct Saved {
        // kind is the smart-event kind for that channel's action. interval 0 marks a kind no step
        // saved (kind 7, and kind 0 on channel 2): the action must have interval 0 and empty
        // triChannels. Channel 2's second-version line crossing is expected as kind 4, the same
        // kind as the first version.
        int channel, kind, interval;
    } saved[] = {{1, 0, 10}, {1, 1, 11}, {1, 2, 12}, {1, 3, 13}, {1, 4, 14}, {1, 5, 15},
                 {1, 6, 16}, {1, 8, 18}, {2, 4, 19}, {2, 0, 0},   {1, 7, 0}};
    for (const auto &s : saved) {
        SCOPED_TRACE(std::to_string(s.channel) + "/" + std::to_string(s.kind));
        auto a = curl("/6148", R"({"chnid": )" + std::to_string(s.channel) + R"(, "event": )" +
                                   std::to_string(s.kind) + "}",
                      cookie);
        EXPECT_EQ(a.status, 200);
        json_ptr o(json_tokener_parse(a.body.c_str()));
        json_object *action = json_array_at(json_member(o.get(), "action"), 0);
        // ASSERT stops the test when the reply holds no first action to read.
        ASSERT_TRUE(action) << a.body;
        EXPECT_EQ(json_object_get_int(json_member(action, "interval")), s.interval);
        EXPECT_STREQ(json_text_or_empty(json_member(action, "triChannels")), s.interval ? "1" : "");
    }

    // Without a session nothing runs.
    auto a = curl("/6133", R"({"chnid": 1, "type": 0, )" + dialog(1, 50) + "}", "");
    EXPECT_EQ(a.status, 401);
    // The journal was last cleared before the /6148 reads, so this also requires those reads to
    // send nothing to coresvc, as well as the refused request.
    EXPECT_TRUE(core.journal().empty());
}

} // namespace
