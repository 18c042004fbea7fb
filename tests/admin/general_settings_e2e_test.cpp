// The general settings page end to end.
#include "admin_fixture.h"
#include "store_records.h"
#include "system_store.h"

#include <vector>

namespace {

// Each test starts logged in as admin; the helpers below read the settings store directly rather
// than through the program.
class General : public AdminTest {
protected:
    std::string cookie;
    void SetUp() override { cookie = login_cookie("admin"); }
    // Points the store at the test's root for the call, then closes every store handle so nothing
    // read here stays open across the next request.
    template <class F> void in_store(F f) {
        ScopedRootEnv env(root.dir());
        f();
        vdb_close_all();
    }
    // The message codes sent to the core service since the journal was last cleared, in the order
    // they were sent.
    std::vector<int32_t> codes() {
        std::vector<int32_t> out;
        for (const auto &e : core.journal())
            out.push_back(e.code);
        return out;
    }
    std::string text(const char *key) {
        char v[64] = "";
        in_store([&] { get_param_value(VODAVED_DB, key, v, sizeof v, "<none>"); });
        return v;
    }
    // Zero-initialised, so a failed read shows as all fields zero.
    display stored() {
        display d{};
        in_store([&] { read_display(VODAVED_DB, &d); });
        return d;
    }
    // A complete settings body; `changes` is appended after subEnable and so must begin with a
    // comma.
    static std::string body(const std::string &changes) {
        return R"({"mainResolution":1,"audioOutputOn":1,"audioVolume":50,"hdmiAudioOn":0,"subResolution":2,)"
               R"("wizardEnable":0,"hostname":"nvr","deviceId":9,"displayMode":0,"subEnable":0)" +
               changes + "}";
    }
};

// A fresh store answers with deviceId 255 and an empty hostname, while every other field is 0 or
// 1.
TEST_F(General, DefaultsOfAFreshStore) {
    auto r = post("/6080", "", cookie);
    EXPECT_EQ(r.out, kJson + R"({ "displayMode": 0, "hdmihotplug": 1, "mainResolution": 0, "hdmiAudioOn": 0,)"
                             R"( "homologous": 1, "curControl": 0, "subEnable": 0, "subResolution": 0,)"
                             R"( "audioOutputOn": 0, "audioVolume": 0, "deviceId": 255, "hostname": "",)"
                             R"( "wizardEnable": 0 })");
}

// Accepted bodies answer "OK" and send messages to the core. Refused ones answer nothing and send
// none. audioVolume 30, 100 and -20 pass, 35 and 110 do not; deviceId passes up to 256.
TEST_F(General, ValidationTable) {
    struct Case {
        std::string extra;
        bool ok;
    } cases[] = {
        {R"(,"audioVolume":30)", true},  {R"(,"audioVolume":100)", true}, {R"(,"audioVolume":35)", false},
        {R"(,"audioVolume":110)", false}, {R"(,"audioVolume":-20)", true}, {R"(,"deviceId":0)", true},
        {R"(,"deviceId":256)", true},     {R"(,"deviceId":257)", false},  {R"(,"subEnable":2)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra);
        // Cleared per case so that codes() reflects only this case's request.
        core.clear_journal();
        auto r = post("/6081", body(c.extra), cookie);
        EXPECT_EQ(r.out, c.ok ? kText + "OK" : "");
        EXPECT_EQ(codes().empty(), !c.ok);
    }
}

TEST_F(General, StoresAndNotifiesChangedResolutionsOnly) {
    EXPECT_EQ(post("/6081", body(R"(,"streamInfo":1,"hdmihotplug":1)"), cookie).out, kText + "OK");
    // The resolutions move from the fresh store's 0/0 to 1/2, so two 1001 messages and a 1015 are
    // sent.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1705, 1702, 1001, 1001, 1015, 1002, 3485}));
    auto j = core.journal();
    // The second 1001 carries main resolution 1 and sub resolution 2 as little-endian 32-bit
    // values at offsets 0 and 4; the 1002 carries volume 50 at offset 8.
    EXPECT_EQ(le_at(j[3].data, 0, 4), 1);
    EXPECT_EQ(le_at(j[3].data, 4, 4), 2);
    EXPECT_EQ(le_at(j[5].data, 8, 4), 50);
    EXPECT_EQ(text("stream_information"), "1");
    EXPECT_EQ(text("deviceid"), "9");
    EXPECT_EQ(core.oplog().back().sub_type, 204);
    EXPECT_EQ(core.oplog().back().parameter, 913);

    // The same resolutions again send no 1001 or 1015. A sub output change with curControl 0 leads
    // with 1023 and leaves subEnable stored as 0. stream_information returns to "0" because
    // streamInfo is absent.
    core.clear_journal();
    // unchanged resolutions; a changed sub output while curControl is 0
    EXPECT_EQ(post("/6081", body(R"(,"subEnable":1)"), cookie).out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1023, 1705, 1702, 1002, 3485}));
    EXPECT_EQ(stored().subEnable, 0);
    EXPECT_EQ(text("stream_information"), "0");

    in_store([&] {
        display d = stored();
        // With curControl 3 the same change answers "SUB" and sends no 1023.
        d.curControl = 3;
        ASSERT_EQ(write_display(VODAVED_DB, &d), 0);
    });
    core.clear_journal();
    EXPECT_EQ(post("/6081", body(R"(,"subEnable":1)"), cookie).out, kText + "SUB");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1705, 1702, 1002, 3485}));
}

// A homologous change sends a trailing 1703, sets quick_screen to "1" and stores subEnable 1 even
// though the body sends 0.
TEST_F(General, HomologousChangeRestarts) {
    core.clear_journal();
    EXPECT_EQ(post("/6081", body(R"(,"subEnable":0,"homologous":0,"isHomologousChanged":1)"), cookie).out,
              kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{1705, 1702, 1001, 1001, 1015, 1002, 3485, 1703}));
    EXPECT_EQ(text("homologous"), "0");
    EXPECT_EQ(text("quick_screen"), "1");
    EXPECT_EQ(stored().subEnable, 1);
}

} // namespace
