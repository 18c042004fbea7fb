// The storage routes as a browser reaches them: the real webcgi behind
// the web server, driven by curl, coresvc in the root, a store made by the store
// tools. An administrator manages disks, arrays, network disks, quotas,
// groups and the eSATA backup; an account without the storage right is
// refused every storage route.
#include "coresvc_fixture.h"
#include "disk_module.h"
#include "web_system.h"
#include "module_test.h"
#include "store_records.h"

#include "fsutil.h"

#include <unistd.h>

#include <optional>

namespace {
// Reads one disk row straight from the store under the test root, then closes the store handles; a
// failed read returns the zeroed record.
class DiskSystem : public WebSystem {
protected:
    disk stored_disk(int port) {
        ScopedRootEnv env(root.dir());
        disk d{};
        read_disk(VODAVED_DB, &d, port);
        vdb_close_all();
        return d;
    }
};

// One browser action: the route and body, the expected status, content type and reply, the request
// codes expected in order, and core replies scripted only for that step.
struct Step {
    std::string what, path, body;
    int status;
    std::string type, reply;
    std::vector<int32_t> sent; // request codes, the operation log's included
    std::vector<std::pair<int32_t, std::string>> scripts = {};
};

TEST_F(DiskSystem, AdministratorManagesDisksOthersAreRefused) {
    const std::string admin = login("admin", kSecretMd5);
    ASSERT_FALSE(admin.empty());
    // The journal is cleared after logging in so the first step's codes start empty.
    core.clear_journal();

    disk_info local{};
    local.port = 1;
    local.hddType = 1;
    local.state = 1;
    // The size is given in bytes and listed in units of 2^20: 1000 << 20 = 1048576000 bytes shows
    // as totalSize 1000.
    local.totalSize = uint64_t(1000) << 20;
    set_text(local.vendor, "WD");
    const std::string text = "text/plain", json = "application/json";
    // Type 10 with a percent-encoded user name and password; the listing shows the password empty,
    // and the edit step checks that p@ss was stored.
    const std::string nas_add = R"({"num": 1, "type": 10, "port": [9], "vendor": ["nas"], "address": ["10.0.0.9"],
        "directory": ["/rec"], "userName": ["rec%20user"], "password": ["p%40ss"]})";
    // raid_id repeats portId in both listings, and the slash in the directory comes out escaped.
    const std::string listed_nas =
        R"({ "portId": 9, "vendorName": "nas", "address": "10.0.0.9", "directory": "\/rec", "totalSize": 0, )"
        R"("usedSize": 0, "freeSize": 0, "hddType": 10, "state": 2, "group": 0, "property": 1, "bUsable": 0, )"
        R"("raid_id": 9, "raid_level": 0, "raid_state": 0, "raid_progress": 0, "raid_sata_cnt": 0, "raid_task": 0, )"
        R"("userName": "rec%20user", "password": "", "raid_sata_port": 0 })";
    const std::string listed_local =
        R"({ "portId": 1, "vendorName": "WD", "address": "", "directory": "", "totalSize": 1000, "usedSize": 0, )"
        R"("freeSize": 0, "hddType": 1, "state": 1, "group": 0, "property": 0, "bUsable": 0, "raid_id": 1, )"
        R"("raid_level": 0, "raid_state": 0, "raid_progress": 0, "raid_sata_cnt": 0, "raid_task": 0, )"
        R"("userName": "", "password": "", "raid_sata_port": 0 })";
    const std::vector<Step> steps = {
        {"list", "/6100", "", 200, json,
         R"({ "resultString": "OK", "esataType": 0, "HDD": [ )" + listed_local + R"( ], "maxDiskNum": 36 })",
         {3433}, {{3433, "data=" + hex_of(local)}}},
        {"set a property", "/6101", R"({"portId": 1, "property": 1, "group": 2})", 200, text, "OK", {3435, 3485}},
        {"format", "/6102", "1", 200, text, "OK", {3434, 3485}},
        {"build an array", "/6104", R"({"id": 10, "enable": 1, "level": 1, "sata_cnt": 2, "sata_port": 6})", 200,
         text, "OK", {3420}},
        {"remove it", "/6105", "10", 200, text, "OK", {3421}},
        {"add a network disk", "/6201", nas_add, 200, json, R"({ "status": 0, "res": 0 })", {3507, 3485}},
        {"list with the share", "/6100", "", 200, json,
         R"({ "resultString": "OK", "esataType": 0, "HDD": [ )" + listed_local + ", " + listed_nas +
             R"( ], "maxDiskNum": 36 })",
         {3433}, {{3433, "data=" + hex_of(local)}}},
        {"edit it without a password", "/6203",
         R"({"port": 9, "type": 10, "vendor": "nas", "address": "10.0.0.10", "directory": "/rec2", "userName": "u2"})",
         200, json, R"({ "status": 0, "res": 0 })", {3439, 3485}},
        {"quotas", "/6209", R"({"enable": 1, "quota_array": [{"channel": 3, "video_quota": 50, "picture_quota": 5}]})",
         200, text, "OK", {3530}},
        {"groups", "/6210", R"({"group_enable": 1, "channel": ["1100"]})", 200, text, "OK", {3442, 3436, 1307}},
        {"eSATA backup", "/6221", R"({"enable": 1, "backupTime": "02:00", "channel": "1"})", 200, json,
         R"({ "result": 0 })", {1316}},
        {"delete the network disk", "/6200", R"({"num": 1, "port": [9]})", 200, text, "OK", {3508, 3485}},
    };
    // Scripts are installed before the request and removed after it, and the journal is read and
    // cleared each step, so no reply or code leaks into the next step.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        for (const auto &[code, script] : s.scripts)
            core.script(code, script);
        auto a = curl(s.path, s.body, admin);
        EXPECT_EQ(a.status, s.status);
        EXPECT_EQ(a.type, s.type);
        EXPECT_EQ(a.body, s.reply);
        for (const auto &[code, script] : s.scripts)
            core.remove_script(code);
        std::vector<int32_t> codes;
        for (const auto &e : core.journal())
            codes.push_back(e.code);
        core.clear_journal();
        EXPECT_EQ(codes, s.sent);
        // The edit gave no password, so the one stored by the add must survive.
        if (s.path == "/6203") {
            disk d = stored_disk(9);
            EXPECT_STREQ(d.password, "p@ss"); // kept by the edit
            EXPECT_STREQ(d.address, "10.0.0.10");
        }
    }
    // Group 2 from the property step is still stored after all later steps.
    EXPECT_EQ(stored_disk(1).group, 2);

    // Adds a second account with permission value -1; the answer id=1 is required before logging
    // in as it.
    auto added = curl("/6071",
                      "{\"name\":\"op\",\"password\":\"" + std::string(kOtherMd5) +
                          "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,\"remoteLiveView\":1}",
                      admin);
    ASSERT_EQ(added.body, "id=1");
    const std::string op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    core.clear_journal();
    // Every storage route answers 403 with the same text. The body would set port 1's property to
    // 0 on the property route, so the empty journal and unchanged property show that no refused
    // request reached the core or the store.
    for (const char *path : {"/6100", "/6101", "/6102", "/6104", "/6201", "/6203", "/6209", "/6210", "/6221", "/6227"}) {
        SCOPED_TRACE(path);
        auto a = curl(path, R"({"portId": 1, "property": 0})", op);
        EXPECT_EQ(a.status, 403);
        EXPECT_EQ(a.body, "permission denied\n");
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(stored_disk(1).property, 1);
}
} // namespace
