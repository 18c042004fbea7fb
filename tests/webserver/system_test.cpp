// The whole system as the demo runs it: the real webcgi behind the web server,
// driven by curl, with coresvc in the root and a fresh store whose first
// administrator nvr-store-user made. Each step is one request: its reply
// and what reached the core service (journal and operation log).
#include "camera_records.h"
#include "coresvc_fixture.h"
#include "web_system.h"
#include "module_test.h"
#include "video_records.h"

#include "cgi_form.h"
#include "fsutil.h"
#include "raw_http.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <optional>

namespace {
// Runs the recorder's web requests end to end: webcgi behind the web server, driven by curl or by
// a raw socket. Each test checks the reply, the requests the core service received (its journal)
// and the rows its operation log gained. Step describes one request and its expected outcome, Sent
// and Logged describe the expected core traffic, and System::run_steps sends each step and then
// calls expect_core. expect_core clears the journal and remembers how many log rows it has
// checked, so every test calls it right after logging in, and each later call sees only what the
// last step caused.
const std::string kOnes(64, '1');

// One request the core service must receive: its code, and its payload unless data is nullopt; an
// empty string means the payload must be empty.
struct Sent {
    int32_t code;
    std::optional<std::string> data; // nullopt: not compared
};
// One operation-log row a step must add; main type, address and remote flag are checked as fixed
// values in expect_core.
struct Logged {
    int64_t sub_type;
    int32_t parameter, chan_no;
    std::string user;
};
// One request and everything it must cause. body nullopt sends a GET; sent and logged list the
// core traffic in order, and an empty list means none.
struct Step {
    std::string what, path;
    std::optional<std::string> body; // nullopt: a GET
    // Must not be null, since run_steps dereferences it when the step runs, so a step built with
    // &admin sends whatever admin holds at that moment. A pointer to an empty string is used for
    // requests that expect "login required".
    const std::string *cookie;
    int status;
    std::string type, reply;
    std::vector<Sent> sent;
    std::vector<Logged> logged;
    // Canned core replies, by code, active for this step only; the default lets most steps leave
    // it out of their brace list.
    std::vector<std::pair<int32_t, std::string>> scripts = {};
};

// Test fixture adding the step runner and core checks on top of WebSystem; admin holds the
// administrator's session cookie.
class System : public WebSystem {
protected:
    std::string admin;
    // Count of operation-log rows already matched; expect_core compares only rows past it and then
    // sets it to the full count.
    size_t logged_rows = 0;

    // Sends each step in order, comparing status, content type and body exactly, then checks the
    // core traffic that step alone caused.
    void run_steps(const std::vector<Step> &steps) {
        for (const auto &s : steps) {
            // Names the step in every failure reported inside this iteration.
            SCOPED_TRACE(s.what + " " + s.path);
            // Scripts go in before the request so the core answers those codes with the given text
            // while webcgi handles it.
            for (const auto &[code, text] : s.scripts)
                core.script(code, text);
            auto a = curl(s.path, s.body, *s.cookie);
            EXPECT_EQ(a.status, s.status);
            EXPECT_EQ(a.type, s.type);
            EXPECT_EQ(a.body, s.reply);
            // Removed before the next step, so a later step gets the core's default answer for the
            // same code.
            for (const auto &[code, text] : s.scripts)
                core.remove_script(code);

            expect_core(s.sent, s.logged);
        }
    }

    // The requests coresvc received since the last call, and the new rows of
    // its operation log.
    void expect_core(const std::vector<Sent> &want_sent, const std::vector<Logged> &want_logged) {
        // The journal is read and cleared together so the next call sees only requests made after
        // this one.
        auto sent = core.journal();
        core.clear_journal();
        // On a count mismatch this returns from expect_core only, before the log check, so the
        // indexing below stays in range.
        ASSERT_EQ(sent.size(), want_sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].code, want_sent[i].code) << "request " << i;
            // A nullopt payload means only the code is compared.
            if (want_sent[i].data) {
                // Both sides go through hex_of before comparison, so byte payloads are compared as
                // text.
                EXPECT_EQ(hex_of(sent[i].data), hex_of(*want_sent[i].data)) << "request " << i;
            }
        }
        auto rows = core.oplog();
        // The log only grows: it must now hold exactly the rows already checked plus the expected
        // ones, so an extra row fails too.
        ASSERT_EQ(rows.size(), logged_rows + want_logged.size());
        for (size_t i = 0; i < want_logged.size(); ++i) {
            // New rows follow the checked ones, oldest first, in the order the steps expect them.
            const auto &row = rows[logged_rows + i];
            EXPECT_EQ(row.main_type, 4);
            EXPECT_EQ(row.sub_type, want_logged[i].sub_type);
            EXPECT_EQ(row.parameter, want_logged[i].parameter);
            EXPECT_EQ(row.chan_no, want_logged[i].chan_no);
            EXPECT_EQ(row.user, want_logged[i].user);
            // curl and the server run on the same host, so every request comes from the loopback
            // address.
            EXPECT_EQ(row.ip, "127.0.0.1");
            EXPECT_EQ(row.remote, 1);
        }
        // Marks every current row as checked, including any that are not compared because a size
        // check failed earlier.
        logged_rows = rows.size();
    }
};

// Content types and fixed reply bodies webcgi sends; the refusals end in a newline.
const std::string kPlain = "text/plain", kJsonType = "application/json";
const std::string kLoginRequired = "login required\n", kDenied = "permission denied\n";

// Writes ten JSON members named prefix plus names[i], each valued by bit i of bits. For example,
// bits 0x11 with prefix "remote" gives remoteLiveView 1 and remoteEvent 1 (bits 0 and 4), and 0
// for the other eight. Every member ends in ", ", so the caller must follow with another member.
std::string flags(const char *const (&names)[10], const std::string &prefix, unsigned bits) {
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += "\"" + prefix + names[i] + "\": " + std::to_string(bits >> i & 1) + ", ";
    return out;
}
// Array order is bit order: LiveView is bit 0 and Shutdown is bit 9.
const char *const kRightNames[10] = {"LiveView", "Playback", "Retrieve", "SmartAnalysis", "Event",
                                     "Camera",   "Storage",  "Settings", "Status",        "Shutdown"};

// One account of the "/6070" list.
std::string account_json(int id, const std::string &name, int type, int permission, unsigned local,
                         const std::string &localliveview, const std::string &localplayback, int remote_permission,
                         unsigned remote, const std::string &remoteliveview, const std::string &remoteplayback) {
    // Members come in the fixed order the reply uses, and enable is always written as 1.
    return "{ \"id\": " + std::to_string(id) + ", \"enable\": 1, \"name\": \"" + name +
           "\", \"type\": " + std::to_string(type) + ", \"permission\": " + std::to_string(permission) + ", " +
           flags(kRightNames, "local", local) + "\"localliveview\": \"" + localliveview + "\", \"localplayback\": \"" +
           localplayback + "\", \"remotePermission\": " + std::to_string(remote_permission) + ", " +
           flags(kRightNames, "remote", remote) + "\"remoteliveview\": \"" + remoteliveview +
           "\", \"remoteplayback\": \"" + remoteplayback + "\" }";
}
// The store's first administrator: id 0, all ten rights on both sides (0x3ff) and 64-character
// all-ones view masks.
const std::string kAdminAccount = account_json(0, "admin", 0, -1, 0x3ff, kOnes, kOnes, -1, 0x3ff, kOnes, kOnes);
const std::string kOpLiveView(40, '1');
// Request body for adding the account "op": type 1, no remote permission bits except
// remoteLiveView, and a 40-character live-view mask.
const std::string kNewAccount = "{\"name\":\"op\",\"password\":\"" + std::string(kOtherMd5) +
                                "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,\"localliveview\":\"" +
                                kOpLiveView + "\",\"remoteLiveView\":1}";

// Logs in as admin, adds, edits and deletes a second account, checks that the second account is
// refused and then loses its session, and finally logs out.
TEST_F(System, AdministratorManagesAccountsAndLogsOut) {
    std::string reply;
    admin = login("admin", kSecretMd5, &reply);
    // The cookie is 42 characters long; its part from index 10 on is the sessionId the reply
    // carries.
    ASSERT_EQ(admin.size(), 42u) << reply;
    EXPECT_EQ(reply, "{ \"type\": 0, \"userName\": \"admin\", \"permission\": -1, " + flags(kRightNames, "local", 0x3ff) +
                         "\"localliveview\": \"" + kOnes + "\", \"localplayback\": \"" + kOnes +
                         "\", \"remotePermisson\": -1, " + flags(kRightNames, "remote", 0x3ff) +
                         "\"remoteliveview\": \"" + kOnes + "\", \"remoteplayback\": \"" + kOnes +
                         "\", \"sessionId\": \"" + admin.substr(10) +
                         "\", \"failoverMode\": 0, \"sameChannel\": 0, \"hardwareVersion\": \"V1.1\", "
                         "\"softwareVersion\": \"7x.7.0.9\", \"model\": \"\" }");
    // A login reaches the core as one 3485 request with an unchecked payload, and adds one log
    // row: sub type 201, parameter 900, channel 0.
    expect_core({{3485, {}}}, {{201, 900, 0, "admin"}});

    // The payload of the edit and delete requests, which address account id 1.
    const std::string one = le32(1);
    // How the edited account must list: type 2 from the edit, remote bits 0x11 (LiveView from the
    // add's remoteLiveView, Event from the edit's remoteEvent), and the add's local live-view mask
    // kept.
    const std::string edited = account_json(1, "op", 2, -1, 0, kOpLiveView, "", 0, 0x11, "", "");
    const std::string none;
    // Adding sends 3505 with an empty payload, then 3485, and logs 921. A second add with the same
    // name answers SAMEUSER and reaches the core not at all. An edit sends 3505 with id 1 and logs
    // nothing.
    run_steps({
        {"list", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + " ]", {}, {}},
        {"add", "/6071", kNewAccount, &admin, 200, kPlain, "id=1", {{3505, ""}, {3485, {}}}, {{204, 921, 0, "admin"}}},
        {"same name again", "/6071", kNewAccount, &admin, 200, kPlain, "SAMEUSER", {}, {}},
        {"edit", "/6072", "{\"id\":1,\"type\":2,\"remoteEvent\":1}", &admin, 200, kPlain, "OK", {{3505, one}}, {}},
        {"list both", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + ", " + edited + " ]", {}, {}},
    });

    // The new account can log in, and its login is logged under its own name.
    const std::string op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    expect_core({{3485, {}}}, {{201, 900, 0, "op"}});
    // op has neither the camera right nor the account right, so it gets 403. After admin deletes
    // op, op's cookie gets 401 instead. After logout, admin's old cookie and no cookie both get
    // 401.
    run_steps({
        {"camera route without the right", "/2000", "{\"chnid\": 0}", &op, 403, kPlain, kDenied, {}, {}},
        {"accounts without the right", "/6070", std::nullopt, &op, 403, kPlain, kDenied, {}, {}},
        {"delete", "/6073", "{\"id\":1,\"type\":2}", &admin, 200, kPlain, "OK", {{3505, one}, {3485, {}}},
         {{204, 922, 0, "admin"}}},
        {"the deleted account's session ended", "/2000", "{\"chnid\": 0}", &op, 401, kPlain, kLoginRequired, {}, {}},
        {"list after the delete", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + " ]", {}, {}},
        {"logout", "/1014", "", &admin, 200, kPlain, "OK", {{3485, {}}}, {{202, 900, 0, "admin"}}},
        {"old cookie", "/6070", std::nullopt, &admin, 401, kPlain, kLoginRequired, {}, {}},
        {"no cookie", "/6070", std::nullopt, &none, 401, kPlain, kLoginRequired, {}, {}},
    });
    // The deleted account can no longer log in, so login returns an empty cookie.
    EXPECT_TRUE(login("op", kOtherMd5).empty());
}
// The camera record the core returns for 3201; the "listed" JSON is the reply webcgi must build
// from it.
ipc_list_entry listed_camera() {
    ipc_list_entry e{};
    e.id = 4;
    e.managePort = 80;
    e.state = 1;
    e.mainRtspPort = 554;
    set_text(e.ipAddr, "192.168.1.50");
    set_text(e.vendor, "V");
    set_text(e.model, "M");
    e.connectState = 2;
    return e;
}

// Serves both as the core's reply to 3211 and as the exact payload that setting kSetCameraOsd must
// send with 3210.
ipc_osd_config camera_osd() {
    ipc_osd_config c{};
    c.ch = 4;
    c.enable_text = 1;
    set_text(c.text_name, "Main");
    c.textpos = 2;
    c.enable_date = 1;
    c.datepos = 3;
    c.dateformat = 4;
    c.fontSize = 5;
    c.type = 6;
    return c;
}

ipc_privacy_mask camera_mask() {
    ipc_privacy_mask m{};
    m.id = 4;
    m.enable = 1;
    m.num = 1;
    m.areaEnable = 1;
    m.mosaicSupport = 1;
    m.maxMaskSum = 1;
    // The brace list leaves the name empty, so it is set on the next line.
    m.area[0] = {0, 1, 10, 20, 30, 40, 2, 1, {}};
    set_text(m.area[0].name, "door");
    return m;
}

// The 2509 payload kSetMask must produce: a 64-character channel text of '0' with '1' at index 4
// for chnid [4], followed by the mask record. The body carries no maxMaskSum, so that field is 0.
ipc_privacy_mask_set mask_sent() {
    ipc_privacy_mask_set set{};
    memset(set.chn_text, '0', 64);
    set.chn_text[4] = '1';
    set.mask = camera_mask();
    set.mask.id = 0; // the channels travel in the text
    set.mask.maxMaskSum = 0;
    return set;
}

const char *const kAddCamera =
    R"J({"id": 4, "name": "Front", "enable": 1, "camProtocol": 1, "ipAddr": "192.168.1.50", "managePort": 80,
        "transmitProtocol": 1, "userName": "cam", "password": "pw1", "minorid": 0, "enableSubStream": 1,
        "syncTime": 1, "mainRtspPort": 554, "mainSourcePath": "/main", "subRtspPort": 555, "subSourcePath": "/sub",
        "mainrtspurl": "rtsp://192.168.1.50/main", "subrtspurl": "rtsp://192.168.1.50/sub", "mac_addr": "",
        "poechannel": 0, "physicalport": 0, "ddns": "", "httpsPort": 443})J";
// Leaves out password, enableSubStream and the other add-only keys to show which stored values an
// edit keeps.
const char *const kEditCamera =
    R"J({"id": 4, "name": "Gate", "enable": 1, "camProtocol": 1, "ipAddr": "192.168.1.51", "managePort": 8080,
        "transmitProtocol": 0, "userName": "cam2", "syncTime": 0, "mainRtspPort": 1554, "mainSourcePath": "/m",
        "subRtspPort": 1555, "subSourcePath": "/s", "mainrtspurl": "rtsp://192.168.1.51/m",
        "subrtspurl": "rtsp://192.168.1.51/s"})J";
const char *const kSetOsd = R"J({"camId": 4, "camName": "Gate", "showName": 1, "showDate": 1, "showWeek": 0,
    "dateFormat": 1, "timeFormat": 1, "datePosX": 0.5, "datePosY": 0.25, "namePosX": 0, "namePosY": 0.75, "alpha": 200})J";
const char *const kSetCameraOsd = R"J({"type": 6, "ch": 4, "enable_text": 1, "text_name": "Main", "textpos": 2,
    "enable_date": 1, "datepos": 3, "dateformat": 4, "fontSize": 5})J";
const char *const kSetMask = R"J({"enable": 1, "cgiSdkFlag": 0, "num": 1, "areaMaskEnable": 1, "mosaicSupport": 1,
    "mosaicNum": 0, "area": [{"area_id": 0, "enable": 1, "start_x": 10, "start_y": 20, "area_width": 30,
    "area_height": 40, "fill_color": 2, "ratio": 1, "name": "door"}], "chnid": [4], "cnt": 1})J";

// Lists cameras, then adds, reads, edits and deletes channel 4, sets and reads OSD on both sides,
// and sets and reads a privacy mask.
TEST_F(System, CamerasOsdAndPrivacyMasks) {
    admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    expect_core({{3485, {}}}, {{201, 900, 0, "admin"}});

    // The /2001 reply built from listed_camera(): fields absent from the record come out as 0 or
    // empty, and maxIPCNums is 32.
    const std::string listed =
        R"J({ "IPC": [ { "id": 4, "enable": 1, "name": "", "ipAddr": "192.168.1.50", "managePort": 80, "camProtocol": 0, )J"
        R"J("vendor": "V", "sn": "", "snReal": "", "mac": "", "model": "M", "fwVersion": "", "state": 1, )J"
        R"J("mainRtspPort": 554, "physicalport": 0, "poechannel": 0, "alarmin": 0, "alarmout": 0, "whiteLed": 0, )J"
        R"J("ledAlarm": 0, "ledManual": 0, "minorid": 0, "subState": 0, "connectState": 2, "ddns": "", )J"
        R"J("chipinfo": "" } ], "maxIPCNums": 32 })J";
    // The stored password is never shown.
    auto channel = [](const std::string &name, const std::string &fields) {
        // Builds a /2000 reply up to the httpsPort value; callers append that value and " }".
        return R"J({ "id": 4, "name": ")J" + name + "\", " + fields + R"J(, "physicalport": 0, "poechannel": 0, )J" +
               R"J("mac_addr": "", "minorid": 0, "ddns": "", "httpsPort": )J";
    };
    const std::string empty_fields =
        R"J("ipAddr": "", "managePort": 0, "protocol": 0, "model": 0, "userName": "", "password": "", )J"
        R"J("transmitProtocol": 0, "mainRtspPort": 0, "mainSourcePath": "", "subRtspEnable": 0, "subRtspPort": 0, )J"
        R"J("subSourcePath": "", "syncTime": 0, "mainRtspUrl": "", "subRtspUrl": "")J";
    // Slashes come back escaped as "\/", and the password comes back empty even though the add set
    // one.
    const std::string added = channel("Front",
        R"J("ipAddr": "192.168.1.50", "managePort": 80, "protocol": 0, "model": 1, "userName": "cam", )J"
        R"J("password": "", "transmitProtocol": 1, "mainRtspPort": 554, "mainSourcePath": "\/main", )J"
        R"J("subRtspEnable": 1, "subRtspPort": 555, "subSourcePath": "\/sub", "syncTime": 1, )J"
        R"J("mainRtspUrl": "rtsp:\/\/192.168.1.50\/main", "subRtspUrl": "rtsp:\/\/192.168.1.50\/sub")J") + "443 }";
    // Keys the edit leaves out are written as 0 or empty, but the password stays.
    const std::string edited = channel("Gate",
        R"J("ipAddr": "192.168.1.51", "managePort": 8080, "protocol": 0, "model": 1, "userName": "cam2", )J"
        R"J("password": "", "transmitProtocol": 0, "mainRtspPort": 1554, "mainSourcePath": "\/m", )J"
        R"J("subRtspEnable": 0, "subRtspPort": 1555, "subSourcePath": "\/s", "syncTime": 0, )J"
        R"J("mainRtspUrl": "rtsp:\/\/192.168.1.51\/m", "subRtspUrl": "rtsp:\/\/192.168.1.51\/s")J") + "0 }";
    // namePosX was sent as 0 and is read back as 0.0.
    const std::string osd = R"J({ "camId": 4, "camName": "Gate", "showName": 1, "showDate": 1, "showWeek": 0, )J"
                            R"J("dateFormat": 1, "timeFormat": 1, "datePosX": 0.5, "datePosY": 0.25, "namePosX": 0.0, )J"
                            R"J("namePosY": 0.75, "alpha": 200 })J";
    const std::string camera_osd_json =
        R"J({ "enable_text": 1, "text_name": "Main", "textpos": 2, "enable_date": 1, "datepos": 3, "dateformat": 4, )J"
        R"J("enable_text_sub": 0, "text_name_sub": "", "textpos_sub": 0, "enable_date_sub": 0, "datepos_sub": 0, )J"
        R"J("dateformat_sub": 0, "disconnect": 1 })J";
    // The /6115 reply from camera_mask(): besides the record's own fields it carries width, height
    // and left/top/right/bottom for the area.
    const std::string masks =
        R"J([ { "id": 4, "num": 1, "maxPtzZoomRatio": 0, "areaEnable": 1, "enable": 1, "sdkversion": "", )J"
        R"J("cgiSdkFlag": 0, "colorList": "", "mosaicSupport": 1, "mosaicNum": 0, "colorSupport": 0, "maxMaskSum": 1, )J"
        R"J("area": [ { "area_id": 0, "enable": 1, "start_x": 10, "start_y": 20, "area_width": 30, "area_height": 40, )J"
        R"J("width": 460, "height": 260, "fill_color": 2, "left": 10, "top": 20, "right": 30, "bottom": 40, )J"
        R"J("ratio": 1, "name": "door" } ] } ])J";
    // Adding channel id 4 sends 1201, then 1206 with 4 and 0, then 3485, and logs on channel 5. A
    // deleted channel reads back named "CAM5". Setting a mask reaches the core only, so the stored
    // list at /6018 stays empty.
    run_steps({
        {"list", "/2001", "", &admin, 200, kJsonType, listed, {{3201, ""}}, {}, {{3201, "data=" + hex_of(listed_camera())}}},
        {"read a free channel", "/2000", R"J({"chnid": 4})J", &admin, 200, kJsonType, channel("", empty_fields) + "0 }", {}, {}},
        {"add", "/2004", kAddCamera, &admin, 200, kPlain, "OK", {{1201, le32(4)}, {1206, le32(4) + le32(0)}, {3485, {}}},
         {{210, 901, 5, "admin"}}},
        {"read", "/2000", R"J({"chnid": 4})J", &admin, 200, kJsonType, added, {}, {}},
        {"edit", "/2003", kEditCamera, &admin, 200, kPlain, "OK", {{1203, le32(4)}, {3485, {}}}, {{204, 903, 5, "admin"}}},
        {"read the edit", "/2000", R"J({"chnid": 4})J", &admin, 200, kJsonType, edited, {}, {}},
        {"set the OSD", "/6001", kSetOsd, &admin, 200, kPlain, "OK", {{1007, le32(4) + le32(1) + le32(0)}}, {}},
        {"read the OSD", "/6000", "4", &admin, 200, kJsonType, osd, {}, {}},
        {"read the camera's OSD", "/6997", R"J({"id": 4})J", &admin, 200, kJsonType, camera_osd_json, {{3211, le32(4)}}, {},
         {{3211, "data=" + hex_of(camera_osd())}}},
        {"set the camera's OSD", "/6996", kSetCameraOsd, &admin, 200, kPlain, "OK", {{3210, bytes_of(camera_osd())}}, {},
         {{3210, "data=00000000"}}},
        {"set a mask", "/6019", kSetMask, &admin, 200, kPlain, "OK", {{2509, bytes_of(mask_sent())}}, {}},
        {"read the camera's masks", "/6115", R"J({"id": 4})J", &admin, 200, kJsonType, masks, {{2502, le32(4)}}, {},
         {{2502, "data=" + hex_of(camera_mask())}}},
        {"stored masks", "/6018", "", &admin, 200, kJsonType, "[ ]", {}, {}},
        {"delete", "/2005", R"J({"chnid": 4})J", &admin, 200, kPlain, "OK",
         {{1202, le32(4)}, {1206, le32(4) + le32(0)}, {3485, {}}}, {{211, 902, 5, "admin"}}},
        {"read the deleted channel", "/2000", R"J({"chnid": 4})J", &admin, 200, kJsonType, channel("CAM5", empty_fields) + "0 }", {}, {}},
    });
}
} // namespace

namespace {
// The search reply entry webcgi must build from searched_camera().
const std::string kSearchedCamera = R"J({ "ipAddr": "192.168.1.64", "managePort": 80, "protocol": 1, "macAddr": "aa:bb", )J"
    R"J("vendor": "V", "sn": "", "fwVersion": "", "model": "M", "modelId": 0, "netmask": "", "dns": "", "gateway": "", )J"
    R"J("netif": "eth0", "active_status": 0, "name": "cam", "snReal": "" })J";

// The bytes the core returns for 3200, through the script in the search step.
std::string searched_camera() {
    ipc_search_result r{};
    set_text(r.ipAddr, "192.168.1.64");
    set_text(r.macAddr, "aa:bb");
    r.managePort = 80;
    r.protocol = 1;
    set_text(r.vendor, "V");
    set_text(r.model, "M");
    set_text(r.netif, "eth0");
    set_text(r.name, "cam");
    return bytes_of(r);
}
} // namespace

// Searches for a camera, re-addresses it, tests its account, sets its streams and reads its model,
// then uploads, starts, polls and stops a camera upgrade.
TEST_F(System, CameraSearchStreamsModelAndUpgrade) {
    admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    expect_core({{3485, {}}}, {{201, 900, 0, "admin"}});

    // The 3205 payload the re-address body must produce, field for field.
    ipc_addr_change change{};
    set_text(change.macAddr, "aa:bb");
    set_text(change.oldIpcAddr, "192.168.1.64");
    set_text(change.newIpcAddr, "192.168.1.65");
    set_text(change.netmask, "255.255.255.0");
    set_text(change.gateway, "192.168.1.1");
    set_text(change.primaryDNS, "192.168.1.1");
    change.port = 80;
    set_text(change.username, "admin");
    set_text(change.password, "campw");
    change.protocol = 1;
    // The 3202 payload the account test must produce.
    ipc_connect_test test{};
    set_text(test.ipAddr, "192.168.1.65");
    test.managePort = 80;
    set_text(test.userName, "admin");
    set_text(test.password, "campw");
    test.camProtocol = 1;
    // The record the core returns for 2507; its fields come back unchanged in the /2057 reply.
    ipc_model_info model{};
    model.chnid = 4;
    set_text(model.ipaddr, "192.168.1.65");
    set_text(model.model, "M");
    set_text(model.fwversion, "1.0");
    // The 3385 payload for the start step. chnMask "00001" has '1' at index 4, which gives 0x10.
    // The empty resetMask gives every bit set, and fileSize 9 is the length of "CAM IMAGE".
    ipc_upgrade_request start{};
    start.chnMask = 0x10;
    start.reset = int64_t(~uint64_t(0));
    start.fileSize = 9;
    // What both the upload and the poll answer while no channel is being upgraded: channel 0 and a
    // 64-character all-zero mask.
    const std::string no_status = "chnid=0\r\nchnMask=" + std::string(64, '0') + "\r\n";
    // The streams step scripts 3203 to answer with the 64-bit value 0x10; bit 4 is set, so the res
    // string has '1' at index 4 only.
    run_steps({
        {"search", "/2006", R"({"protocol": 1, "nic": "eth0"})", &admin, 200, kJsonType,
         "{ \"resultString\": \"OK\", \"IPC\": [ " + kSearchedCamera + " ] }", {{3200, le32(1)}}, {},
         {{3200, "data=" + hex_of(searched_camera())}}},
        {"re-address", "/2011",
         R"({"macAddr": "aa:bb", "oldIpcAddr": "192.168.1.64", "newIpcAddr": "192.168.1.65", "netmask": "255.255.255.0",
             "gateway": "192.168.1.1", "primaryDNS": "192.168.1.1", "port": 80, "username": "admin", "password": "campw",
             "protocol": 1})",
         &admin, 200, kJsonType, "{\"resultString\":\"OK\"}", {{3205, bytes_of(change)}}, {}},
        {"test the account", "/2014",
         R"({"ipAddr": "192.168.1.65", "managePort": 80, "userName": "admin", "password": "campw", "camProtocol": 1})",
         &admin, 200, kPlain, "OK", {{3202, bytes_of(test)}}, {}},
        {"set the streams", "/2010",
         R"({"id": 4, "mainFramerate": 25, "mainBitrate": 4096, "subEnable": 1, "audioEnable": 0, "mainResWidth": 1920,
             "mainResHeight": 1080})",
         &admin, 200, kJsonType, "{ \"res\": \"0000100000000000000000000000000000000000000000000000000000000000\" }",
         {{3203, {}}, {3485, {}}}, {{212, 903, 5, "admin"}}, {{3203, "data=" + hex_of(uint64_t(0x10))}}},
        {"read the model", "/2057", R"({"chnid": 4})", &admin, 200, kJsonType,
         R"J({ "chnid": 4, "ipaddr": "192.168.1.65", "model": "M", "fwversion": "1.0" })J", {{2507, le32(4)}}, {},
         {{2507, "data=" + hex_of(model)}}},
    });

    // The camera image through curl's multipart upload.
    root.write("/mnt/nand/fw.img", "CAM IMAGE");
    // The upload uses the same path as the poll, with curl's -F sending the file as multipart form
    // data.
    auto upload = curl("/2079", std::nullopt, admin, {"-F", "file=@" + root.path("/mnt/nand/fw.img")});
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(upload.body, no_status);
    // The uploaded image is stored under the recorder root at /dev/shm/updateIPCFM.bin with its
    // bytes unchanged.
    EXPECT_EQ(root.read("/dev/shm/updateIPCFM.bin"), "CAM IMAGE");
    // After storing the image, the upload reaches the core once, as 3386 with an empty payload.
    expect_core({{3386, ""}}, {});

    run_steps({
        {"start", "/2078", R"({"chnMask": "00001", "resetMask": "", "fileSize": 9})", &admin, 200, kJsonType,
         "{ \"res\": 0 }", {{3385, bytes_of(start)}}, {}},
        {"poll", "/2079", "", &admin, 200, kPlain, no_status, {{3386, ""}}, {}},
    });
    // The stop writes no reply, so the server answers with its own error page.
    EXPECT_EQ(curl("/2081", R"({"stop": 1})", admin).status, 502);
    // Even without a reply, the stop still reached the core as 3390 with payload 1.
    expect_core({{3390, le32(1)}}, {});
}

// Sets camera image, schedule, motion and audio options, then reads each record back. Most set
// steps check only the request code. The exposure presets reach no core request and are still read
// back, so they are kept outside the core.
TEST_F(System, CameraImageSettingsSchedulesMotionAndAudio) {
    admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    expect_core({{3485, {}}}, {{201, 900, 0, "admin"}});

    // The record the core returns for 1213; the watermark read reply repeats its three fields.
    ipc_watermark mark{};
    mark.chnid = 2;
    mark.enable = 1;
    set_text(mark.watermark, "Yard");
    ipc_common_param param{};
    param.id = 2;
    set_text(param.pagename, "video");
    set_text(param.httpname, "cfg");
    set_text(param.key, "bitrate");
    set_text(param.value, "2048");
    ipc_watermark_set mark_set{};
    mark_set.chnid = 2;
    mark_set.enable = 1;
    set_text(mark_set.watermark, "Yard");
    set_text(mark_set.copy, "001");
    // The 3372 payload for the audio step: chnMask 0x6 has bits 1 and 2 set, and the config
    // carries channel 2 with audio enabled.
    ipc_audio_set audio{};
    audio.chnMask = 0x6;
    audio.config.chnid = 2;
    audio.config.audioEnable = 1;
    const std::string ok = "OK";
    run_steps({
        {"set enhancement", "/2020", R"({"channel": [2], "type": 0, "smartir": 1})", &admin, 200, kPlain, ok,
         {{3280, {}}}, {}},
        {"set display", "/2022", R"({"id": 2, "type": 0, "colorkiller": 1})", &admin, 200, kPlain, ok, {{3224, {}}}, {}},
        {"set a web parameter", "/2024",
         R"({"id": 2, "pagename": "video", "httpname": "cfg", "key": "bitrate", "value": "2048"})", &admin, 200, kPlain,
         ok, {{3226, bytes_of(param)}}, {}},
        {"set a day/night entry", "/2038", R"({"channel": 2, "id": 0, "enable": 1})", &admin, 200, kPlain, ok,
         {{3279, {}}}, {}},
        {"set areas", "/2040", R"({"enable": 1, "cnt": 1, "chnid": [2], "area": [{"enable": 1, "right": 10}]})", &admin,
         200, kPlain, ok, {{3288, {}}}, {}},
        {"read the watermark", "/2058", R"({"chnid": 2})", &admin, 200, kJsonType,
         R"({ "chnid": 2, "enable": 1, "watermark": "Yard" })", {{1213, le32(2)}}, {}, {{1213, "data=" + hex_of(mark)}}},
        {"set the watermark", "/2059", R"({"chnid": 2, "enable": 1, "watermark": "Yard", "copy": ""})", &admin, 200,
         kJsonType, "{ \"res\": 0 }", {{1216, bytes_of(mark_set)}}, {}},
        {"set the image schedule", "/2042", R"({"channel": [2], "schedule": [[["00:00", "12:00", 1]]]})", &admin, 200,
         kPlain, ok, {{3281, {}}}, {}},
        {"set the exposure schedule", "/2044", R"({"channel": [2], "schedule": [[["00:00", "12:00", 1, 5, 6]]]})",
         &admin, 200, kPlain, ok, {{3282, {}}}, {}},
        {"store exposure presets", "/2048", R"({"channel": 2, "exposure": [{"exposureTime": 33, "gainLevel": 4}]})",
         &admin, 200, kPlain, ok, {}, {}},
        {"read them back", "/2049", R"({"channel": 2})", &admin, 200, kJsonType,
         R"({ "exposure": [ { "exposureTime": 33, "gainLevel": 4 } ] })", {}, {}},
        {"set camera motion", "/2052", R"({"chnid": 2, "enable": 1, "copyChn": [3], "copyCnt": 1})", &admin, 200,
         kJsonType, "{ \"res\": 0 }", {{3366, {}}}, {}},
        {"set tracking", "/2055", R"({"chnid": 2, "enable": 1, "channels": "0001"})", &admin, 200, kJsonType,
         "{ \"res\": 0 }", {{3375, {}}}, {}},
        {"set audio", "/2064", R"({"chnid": 2, "audioEnable": 1, "channels": "01"})", &admin, 200, kPlain, ok,
         {{3372, bytes_of(audio)}}, {}},
    });
    // The reads answer the camera's whole records (zero-filled by coresvc here).
    struct Read {
        const char *path, *body;
        int32_t code;
        const char *starts;
    } reads[] = {
        {"/2019", R"({"id": 2})", 3221, "{ \"id\": 0, \"smartir\": 0,"},
        {"/2021", R"({"id": 2})", 3223, "{ \"id\": 0, \"colorkiller\": 0,"},
        {"/2023", R"({"id": 2, "key": "bitrate"})", 3225, "{ \"id\": 0, \"pagename\": \"\","},
        {"/2037", R"({"id": 2})", 3278, "{ \"image\": [ { \"id\": 0,"},
        {"/2039", R"({"id": 2})", 3271, "{ \"enable\": 0, \"sdkversion\": \"\", \"area\": ["},
        {"/2041", R"({"id": 2})", 3273, "{ \"schedule\": [ [ { \"startTime\": \"\""},
        {"/2043", R"({"id": 2})", 3275, "{ \"schedule\": [ [ { \"startTime\": \"\""},
        {"/2051", R"({"chnid": 2})", 3358, "{ \"chnid\": 0, \"enable\": 0,"},
        {"/2054", R"({"chnid": 2})", 3294, "{ \"chnid\": 0, \"enable\": 0,"},
        {"/2063", R"({"chnid": 2})", 3371, "{ \"res\": 0, \"support\": 0,"},
    };
    // Each read must send its code with channel 2 as payload. The core answers with zero-filled
    // records, so every reply starts with zero ids and flags.
    for (const auto &r : reads) {
        SCOPED_TRACE(r.path);
        auto a = curl(r.path, r.body, admin);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.type, kJsonType);
        // rfind with position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(a.body.rfind(r.starts, 0), 0u) << a.body.substr(0, 80);
        std::optional<std::string> sent = le32(2);
        // The 3225 request carries the whole parameter record, so only its code is compared.
        if (r.code == 3225)
            sent.reset(); // the whole parameter record
        expect_core({{r.code, sent}}, {});
    }
}

// A body longer than its route takes is refused by its length at once, by
// the server, as webcgi replies: a login's past 4 KiB, any other route's but
// an upload's past 1 MiB, an upload's past the largest (the firmware's). An
// upload without a session cookie is refused before its body too. No part
// of any of them is kept in a file: not in the server's temporary folder,
// not in the recorder's "/tmp" or "/dev/shm".
TEST_F(System, LargeBodiesAreAnsweredAtOnceAndKeptNowhere) {
    // Every folder where the server or the recorder could keep part of a request body.
    const std::vector<std::string> folders = {server.upload_dir(), root.path("/tmp"), root.path("/dev/shm"),
                                              root.path("/var/tmp")};
    // Sorted list of every entry in the folders, skipping folders that cannot be opened, so two
    // listings compare equal whatever order readdir returns.
    auto kept = [&] {
        std::vector<std::string> names;
        for (const auto &f : folders)
            if (DIR *d = opendir(f.c_str())) {
                while (dirent *e = readdir(d))
                    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                        names.push_back(f + "/" + e->d_name);
                closedir(d);
            }
        std::sort(names.begin(), names.end());
        return names;
    };
    // Baseline taken before any request; each case must leave the folders exactly like this.
    const auto before = kept();
    constexpr size_t kMiB = 1 << 20;
    // The firmware limit is the largest upload any route takes, and also the server's body limit.
    const size_t limit = size_t(CGI_UPLOAD_LIMIT_FIRMWARE); // the server's client_max_body_size
    const char *multipart = "multipart/form-data; boundary=XyZ";
    struct Case {
        const char *what, *path, *type;
        std::string start; // the body's first bytes; blanks follow
        size_t length;
        int status;
        const char *reply; // in the reply's body
    } cases[] = {
        {"JSON far longer than any", "/6070", "application/json", "{", 150 * kMiB, 413, "body too large"},
        {"an upload without a session", "/1008", multipart, "--XyZ\r\n", 150 * kMiB, 401, "login required"},
        {"a firmware image without a session", "/1010", multipart, "--XyZ\r\n", 200 * kMiB, 401,
         "login required"},
        {"a login far longer than any", "/1000", "application/json", R"({"userName":"admin","md5":"0"})", 150 * kMiB,
         413, "body too large"},
        {"four times the largest body", "/1010", multipart, "--XyZ\r\n", 4 * limit, 413, "upload too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttp client;
        // Raw HTTP written by hand, so the declared length can far exceed what the client will
        // ever send.
        ASSERT_TRUE(client.open(server.port(), std::string("POST /cgi-bin/webcgi") + c.path +
                                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.type +
                                                   "\r\nContent-Length: " + std::to_string(c.length) +
                                                   "\r\nConnection: close\r\n\r\n" + c.start));
        size_t sent = 0;
        // Sends the rest of the body as blanks until it is all sent or the peer stops taking it;
        // sent records how much actually went out.
        client.send_body(c.length - c.start.size(), ' ', 30000, &sent);
        client.read_until(SIZE_MAX, 30000); // the server closes after the reply
        const std::string &got = client.received();
        EXPECT_EQ(client.status(), c.status) << got.substr(0, 300);
        // The expected phrase is looked for only after the end of the headers, in the reply body.
        const size_t body = got.find("\r\n\r\n");
        EXPECT_TRUE(body != std::string::npos && got.find(c.reply, body) != std::string::npos) << got;
        // An answer given from the headers leaves most of the body unsent; here, less than a
        // quarter.
        EXPECT_LT(sent, c.length / 4) << "answered only after most of the body had been sent";
        client.close();
        // What the server held of the body goes with the connection.
        for (int i = 0; i < 500 && kept() != before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(kept(), before);
    }
}
