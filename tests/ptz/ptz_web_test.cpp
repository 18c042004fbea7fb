// The PTZ routes as a browser reaches them: webcgi behind the web server, driven by
// curl, with coresvc answering with its default records and a store made by
// the store tools. A user with the camera right drives a camera through its
// presets and tours and the recorder's PTZ settings; one without it is
// refused.
#include "coresvc_fixture.h"
#include "web_system.h"
#include "module_test.h"
#include "ptz_records.h"

#include "fsutil.h"
#include "ptz_store.h"

#include <unistd.h>

#include <memory>
#include <optional>

namespace {
class PtzBehindTheWebServer : public WebSystem {
protected:
    // Reads the stored tours of channel ch straight from the store file under the fixture's root
    // and fails the test if the read does not return 0. It then closes every store handle, so no
    // handle of the test stays open while later requests write.
    std::unique_ptr<ptz_tour> stored_tours(int ch) {
        auto t = std::make_unique<ptz_tour>();
        ScopedRootEnv scoped(root.dir());
        EXPECT_EQ(read_ptz_tour(VODAVED_DB, t.get(), ch), 0);
        vdb_close_all();
        return t;
    }
};

TEST_F(PtzBehindTheWebServer, CameraUserDrivesAPtzCameraAndOthersAreRefused) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    // This is the exact reply of the "/5011" step: all 17 fields of the basic-settings record,
    // each 0.
    const std::string zeros17 =
        R"J({ "status": 0, "chnId": 0, "zoomStatus": 0, "panTiltStatus": 0, "presetStatus": 0, "patrolStatus": 0, )J"
        R"J("patternStatus": 0, "autoScanStatus": 0, "presetFreezing": 0, "presetSpeed": 0, "manualSpeed": 0, )J"
        R"J("patrolRecovering": 0, "patrolRecoveryTime": 0, "focusMode": 0, "minFocusDistance": 0, )J"
        R"J("resumeTime": 0, "fanWorkingMode": 0 })J";
    // Each step is posted in table order, and later steps rely on earlier ones. The two "/6055"
    // tour writes and the run, stop and read-back steps need the records set just before them.
    // `what` labels a failure and `reply` is matched whole.
    struct Step {
        std::string what, path, body, reply;
    } steps[] = {
        {"move", "/5000", R"J({"channelId": 1, "action": 3, "panSpeed": 4})J", "OK"},
        {"set a preset", "/5001",
         R"J({"channelId": 1, "action": 22, "presetId": 2, "name": "Door", "panSpeed": 0, "tiltSpeed": 0, )J"
         R"J("zoomSpeed": 0, "focusSpeed": 0})J", "OK"},
        {"call it", "/5006", R"J({"channelId": 1, "action": 2})J", "OK"},
        {"set a tour", "/6055",
         R"J({"chn": 1, "tourid": 1, "rowsize": 2, "path": [{"preset": 2, "time": 5, "speed": 3}, )J"
         R"J({"preset": 4, "time": 6, "speed": 1}]})J", "OK"},
        {"change its first point", "/6055",
         R"J({"chn": 1, "tourid": 1, "rowsize": 1, "path": [{"preset": 7, "time": 8, "speed": 9}]})J", "OK"},
        {"run it", "/5002", R"J({"chn": 1, "tourid": 1})J", "OK"},
        {"stop it", "/5003", R"J({"chn": 1, "tourid": 1})J", "OK"},
        {"set the port", "/6051",
         R"J({"cnt": 1, "chnid": [1], "connectType": 0, "baudRate": 2400, "dataBits": 8, "stopBits": 1, )J"
         R"J("parityType": 0, "protocol": 2, "address": 1})J", "OK"},
        {"read it back", "/6050", R"J({"chnid": 1})J",
         R"J({ "camId": 1, "connectType": 0, "baudRate": 2400, "dataBits": 8, "stopBits": 1, "parityType": 0, )J"
         R"J("protocol": 2, "address": 1 })J"},
        {"set the speeds", "/6054", R"J({"camId": 1, "pan_speed": 3, "tilt_speed": 4, "zoom_speed": 5, "foucs_speed": 6})J",
         "OK"},
        {"read them back", "/6053", R"J({"camId": 1})J",
         R"J({ "pan_speed": 3, "tilt_speed": 4, "zoom_speed": 5, "foucs_speed": 6 })J"},
        {"control", "/5009", R"J({"chnid": 1, "ptzCmd": 3})J", R"J({ "res": 0 })J"},
        {"LED status", "/5010", R"J({"chnid": 1})J", R"J({ "chnid": 0, "status": 0 })J"},
        {"basic settings", "/5011", R"J({"chnId": 1})J", zeros17},
    };
    // Every step goes through the web server as the admin session and must answer 200 with exactly
    // the expected body.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        auto a = curl(s.path, s.body, admin);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, s.reply);
    }
    // The second change kept the tour's second point.
    auto tours = stored_tours(1);
    // Tour 1 sits at index 0. The second write sent rowsize 1, so only point 0 became preset 7.
    // Point 1 still holds preset 4 and time 6 from the first write.
    EXPECT_EQ(tours->tours[0][0].preset, 7);
    EXPECT_EQ(tours->tours[0][1].preset, 4);
    EXPECT_EQ(tours->tours[0][1].time, 6);

    auto info = curl("/5005", R"J({"chn": 1})J", admin);
    // This is a prefix test: rfind at position 0 returns 0 only when the body starts with the
    // status and a first preset that is disabled and unnamed.
    EXPECT_EQ(info.body.rfind(R"J({ "status": "OK", "PRESET": [ { "enable": 0, "name": "" }, )J", 0), 0u) << info.body;

    // Clearing tour 1 zeroes the point's preset but keeps its time, 8 from the earlier change, and
    // the test pins exactly that.
    EXPECT_EQ(curl("/6057", R"J({"chn": 1, "tourid": 1})J", admin).body, "OK");
    tours = stored_tours(1);
    EXPECT_EQ(tours->tours[0][0].preset, 0);
    EXPECT_EQ(tours->tours[0][0].time, 8);

    // The codes the core service received are compared as one vector, so both their count and
    // their order must match.
    auto j = core.journal();
    std::vector<int32_t> codes;
    for (const auto &e : j)
        codes.push_back(e.code);
    const std::vector<int32_t> want{
        3485,                   // login
        1251, 3226, 3485,       // move
        1253, 3485,             // preset
        1266, 3485,             // call
        1264, 3485, 1264, 3485, // tours
        1260, 3485, 1261, 3485, // run, stop
        1252, 3485,             // port
        3485,                   // speeds
        3361, 3485,             // control
        3363, 1270, 1265,       // LED, basic settings, info
        1257, 3485,             // clear
    };
    EXPECT_EQ(codes, want);

    // An account with live view only.
    auto added = curl("/6071",
                      std::string(R"J({"name":"op","password":")J") + kOtherMd5 +
                          R"J(","type":1,"permission":-1,"remotePermission":0,"remoteLiveView":1})J",
                      admin);
    // The new account is expected to get id 1. With permission -1 and remote live view only, it
    // should lack the camera right.
    ASSERT_EQ(added.body, "id=1");
    const std::string op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    // The journal is cleared here so the check after the loop covers only the refused requests.
    core.clear_journal();
    for (const char *path : {"/5000", "/5005", "/6050", "/6055", "/5012"}) {
        SCOPED_TRACE(path);
        // One body carries every channel key the routes read (channelId, chnid, chn), so each
        // route is refused for the right, not for a missing field.
        auto a = curl(path, R"J({"channelId": 1, "action": 3, "chnid": 1, "chn": 1})J", op);
        EXPECT_EQ(a.status, 403);
        EXPECT_EQ(a.body, "permission denied\n");
    }
    // A refused request must not reach the core service at all.
    EXPECT_TRUE(core.journal().empty());
}
} // namespace
