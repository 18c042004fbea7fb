// The service switches end to end.
#include "reply_heads.h"
#include "coresvc_fixture.h"
#include "store_records.h"

#include <vector>

namespace {


class Services : public WebcgiCoreTest {
protected:
    std::string cookie;
    void SetUp() override { cookie = login_cookie("admin"); }
    ProcessResult post(const std::string &path, const std::string &body) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = cookie});
    }
    template <class F> void in_store(F f) {
        ScopedRootEnv env(root.dir());
        f();
        vdb_close_all();
    }
    // Returns -99, the default handed to get_param_int, when the key cannot be read, so a value
    // the route never wrote shows up as -99 rather than as a plausible 0.
    int param(const char *key) {
        int v = -99;
        // The read happens inside in_store, so the root environment is set for the store access
        // and vdb_close_all runs after it.
        in_store([&] { v = get_param_int(VODAVED_DB, key, -99); });
        return v;
    }
};

TEST_F(Services, SshAutoLoginAndWizard) {
    // Turning SSH on does two things: it updates the stored port record, and it sends one request
    // with code 1702 whose data is "more" followed by 28 NUL bytes, 32 bytes in all.
    EXPECT_EQ(post("/3300", R"({"sshEnable":1})").out, kText + "OK");
    auto j = core.journal(1702);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data, std::string("more") + std::string(28, '\0'));
    port p{};
    in_store([&] { read_port(VODAVED_DB, &p); });
    EXPECT_EQ(p.enableSsh, 1);

    // The stored value is the posted number as it stands, so 7 reads back as 7 and is not limited
    // to 0 or 1.
    EXPECT_EQ(post("/3301", R"({"autoLoginEnable":7})").out, kText + "OK");
    EXPECT_EQ(param("local_auth_enable"), 7);
    EXPECT_EQ(post("/3303", R"({"wizardEnable":1})").out, kText + "OK");
    EXPECT_EQ(param("wizard_enable"), 1);
    // Each of the five switches, /3300 to /3304, answers a body that is not JSON with empty
    // output.
    for (const char *path : {"/3300", "/3301", "/3302", "/3303", "/3304"})
        EXPECT_EQ(post(path, "not json").out, "") << path;
}

TEST_F(Services, RecordModeOfEveryChannelThenOneNoticePerChannel) {
    // One request sets the mode for all 64 channels and sends 64 code-1407 requests. Entry ch
    // carries ch as a 4-byte little-endian number at offset 0. Channel 63 is read back as the last
    // one written.
    EXPECT_EQ(post("/3302", R"({"recordMode":2})").out, kText + "OK");
    auto j = core.journal(1407);
    ASSERT_EQ(j.size(), 64u);
    for (int ch = 0; ch < 64; ++ch)
        EXPECT_EQ(le_at(j[ch].data, 0, 4), ch);
    record r{};
    in_store([&] { read_record(VODAVED_DB, &r, 63); });
    EXPECT_EQ(r.mode, 2);
}

TEST_F(Services, CameraChannelAddressAndLogin) {
    // Camera 3 is stored beforehand with protocol 5 and password "kept", so the checks after the
    // loop show which stored fields the route overwrites and which it leaves alone.
    camera c{};
    c.id = 3;
    c.protocol = 5;
    std::snprintf(c.password, sizeof c.password, "kept");
    in_store([&] { ASSERT_EQ(write_camera(VODAVED_DB, &c), 0); });
    // The first four bodies are refused, giving empty output and no request: an empty ipAddr,
    // managePort -1, id 64, and enable 2. The accepted bodies send one request each, code 1201 for
    // enable 1 and 1202 for enable 0, and its data starts with the camera id 3.
    struct Case {
        std::string body;
        bool ok;
        int32_t code;
    } cases[] = {
        {R"({"id":3,"enable":1,"ipAddr":"","managePort":80})", false, 0},
        {R"({"id":3,"enable":1,"ipAddr":"10.0.0.2","managePort":-1})", false, 0},
        {R"({"id":64,"enable":1,"ipAddr":"10.0.0.2","managePort":80})", false, 0},
        {R"({"id":3,"enable":2,"ipAddr":"10.0.0.2","managePort":80})", false, 0},
        {R"({"id":3,"enable":1,"ipAddr":"10.0.0.2","managePort":80,"userName":"u"})", true, 1201},
        {R"({"id":3,"enable":0,"ipAddr":"10.0.0.3","managePort":81,"userName":"v","password":""})", true, 1202},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.body);
        // Cleared before each case so that the size check counts only the requests this body
        // caused.
        core.clear_journal();
        EXPECT_EQ(post("/3304", k.body).out, k.ok ? kText + "OK" : "");
        auto j = core.journal();
        ASSERT_EQ(j.size(), k.ok ? 1u : 0u);
        if (k.ok) {
            EXPECT_EQ(j[0].code, k.code);
            EXPECT_EQ(le_at(j[0].data, 0, 4), 3);
        }
    }
    // State after the last case. The route wrote protocol as 0, not the stored 5. The empty
    // password left "kept" in place.
    in_store([&] { read_camera(VODAVED_DB, &c, 3); });
    EXPECT_STREQ(c.ipAddr, "10.0.0.3");
    EXPECT_EQ(c.managePort, 81);
    EXPECT_EQ(c.enable, 0);
    EXPECT_EQ(c.protocol, 0);
    EXPECT_STREQ(c.userName, "v");
    EXPECT_STREQ(c.password, "kept");
    core.clear_journal();
    // Here a non-empty password replaces the stored one, unlike the empty password in the last
    // case.
    post("/3304", R"({"id":3,"enable":1,"ipAddr":"10.0.0.3","managePort":81,"password":"new"})");
    in_store([&] { read_camera(VODAVED_DB, &c, 3); });
    EXPECT_STREQ(c.password, "new");
}

} // namespace
