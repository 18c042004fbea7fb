// Firmware upgrades of the recorder and its cameras end to end.
#include "admin_fixture.h"

#include <vector>

namespace {

// Each test runs as an admin logged in during SetUp; codes() lists the code of every message the
// fake core journal holds, and log_subs() the sub types of the operation log rows.
class Upgrade : public AdminTest {
protected:
    std::string cookie;
    void SetUp() override { cookie = login_cookie("admin"); }
    ProcessResult as_admin(const std::string &path, const std::string &body = "{}") { return post(path, body, cookie); }
    std::vector<int32_t> codes() {
        std::vector<int32_t> out;
        for (const auto &e : core.journal())
            out.push_back(e.code);
        return out;
    }
    std::vector<int64_t> log_subs() {
        std::vector<int64_t> out;
        for (const auto &r : core.oplog())
            out.push_back(r.sub_type);
        return out;
    }
};

TEST_F(Upgrade, UploadedRecorderImage) {
    struct Case {
        // script is the fake core's answer to code 1713, reply the text that "/1010" must give,
        // reset the first word the request sends, and restart whether two more messages follow.
        std::string body, script, reply;
        int32_t reset;
        bool restart;
    } cases[] = {
        {"temp & reset=1", "data=00000000", "OK", 1, true},
        {"temp & normal", "data=07000000", "7", 0, false},
        {"temp", "none", "0", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        // "data=" gives the reply bytes in hex, so "07000000" is little-endian 7 and comes back as
        // "7"; "none" sends no reply and the page answers "0".
        core.script(1713, c.script);
        EXPECT_EQ(as_admin("/1010", c.body).out, kText + c.reply);
        auto j = core.journal();
        // Every case sends 3485 and then 1713; only a zero result adds two more messages, the last
        // of them 1703.
        ASSERT_GE(j.size(), 2u);
        EXPECT_EQ(j[0].code, 3485);
        EXPECT_EQ(j[1].code, 1713);
        EXPECT_EQ(le_at(j[1].data, 0, 4), c.reset);
        ASSERT_EQ(codes().size(), c.restart ? 4u : 2u);
        if (c.restart) {
            EXPECT_EQ(codes().back(), 1703);
        }
    }
    // The journal is cleared for each case, but the operation log is not, so its rows build up
    // over all three cases.
    EXPECT_EQ(log_subs(), (std::vector<int64_t>{203, 200, 203, 203}));
}

TEST_F(Upgrade, OnlineRecorderUpgrade) {
    struct Case {
        std::string script, reply;
        bool restart;
    } cases[] = {{"data=00000000", "{\"res\":0}", true}, {"data=05000000", "{\"res\":5}", false},
                 {"none", "{\"res\":-1}", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(1713, c.script);
        EXPECT_EQ(as_admin("/6088").out, kJson + c.reply);
        // The online path sends 1721 first; a zero result adds 3485 and 1703, while 5 comes back
        // as res 5 and no reply as res -1.
        std::vector<int32_t> want{1721, 3485, 1713};
        if (c.restart)
            want.insert(want.end(), {3485, 1703});
        EXPECT_EQ(codes(), want);
    }
}

TEST_F(Upgrade, CameraMaskAndOnlineDownload) {
    struct Case {
        std::string ch;
        uint64_t mask;
    } cases[] = {{"0101", 0xa}, {"01x1", 0x2}, {"", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ch);
        core.clear_journal();
        auto r = as_admin("/6089", "{\"ch\":\"" + c.ch + "\"}");
        EXPECT_EQ(r.out.compare(0, kJson.size() + 10, kJson + "{ \"check\":"), 0) << r.out;
        auto j = core.journal(3365);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), c.mask);
    }
    core.clear_journal();
    // A type-2 download is refused before anything is sent; type 1 sends 1716 with the URL at
    // offset 0 and the camera image path at offset 128.
    EXPECT_EQ(as_admin("/6085", R"({"type":2,"url":"http://x"})").out, kJson + "{status:\"CGI ERROR\"}");
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(as_admin("/6085", R"({"type":1,"url":"http://x/fw.bin"})").out, kJson + "{\"res\":0}");
    auto j = core.journal(1716);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data.substr(0, 15), "http://x/fw.bin");
    EXPECT_EQ(j[0].data.substr(128, 24), "/dev/shm/updateIPCFM.bin");
}

TEST_F(Upgrade, CameraUpgradeOfOneChannel) {
    struct Case {
        std::string body, script, reply;
        int32_t channel, reset; // -1: nothing sent
    } cases[] = {
        {R"({"chnid":5,"reset":1})", "data=" + le32_hex(5) + le32_hex(3), R"({ "chnid": 5, "status": 3 })", 5, 1},
        {"{}", "zero=8", R"({ "chnid": 0, "status": 0 })", 0, 0},
        {R"({"chnid":63})", "data=" + le32_hex(63) + le32_hex(0) + le32_hex(1) + le32_hex(9),
         R"({ "chnid": 63, "status": 0 })", 63, 0},
        {R"({"chnid":7})", "data=070000", "", 7, 0}, // less than a record: the time-out answers
        {R"({"chnid":64})", "zero=8", "", -1, 0},
        {R"({"chnid":-1})", "zero=8", "", -1, 0},
        {"not json", "zero=8", "", -1, 0},
    };
    // The expected output depends on the case: a full reply gives its JSON; a sent request without
    // a full reply gives the plain-text error; a refused channel (64, -1 or a body that is not
    // JSON) sends nothing and gives the JSON error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        core.script(3350, c.script);
        auto r = as_admin("/6083", c.body);
        if (!c.reply.empty())
            EXPECT_EQ(r.out, kJson + c.reply);
        else if (c.channel >= 0)
            EXPECT_EQ(r.out, kText + "CGI ERROR");
        else
            EXPECT_EQ(r.out, kJson + "{status:\"CGI ERROR\"}");
        auto j = core.journal(3350);
        ASSERT_EQ(j.size(), c.channel < 0 ? 0u : 1u);
        if (c.channel < 0)
            continue;
        // 264 bytes: the channel word at 0, the reset word at 4, then the 24-character image path
        // zero-padded to 256.
        ASSERT_EQ(j[0].size, 264u);
        EXPECT_EQ(le_at(j[0].data, 0, 4), c.channel);
        EXPECT_EQ(le_at(j[0].data, 4, 4), c.reset);
        EXPECT_EQ(j[0].data.substr(8), "/dev/shm/updateIPCFM.bin" + std::string(232, '\0'));
    }
}

// "/1011" answers OK only while no recorder image exists and leaves the file in place; "/6082"
// answers OK only once a camera image exists; "/6084" deletes the camera image and "/6086" with
// type 0 the recorder image.
TEST_F(Upgrade, ImageFilesPresentOrNot) {
    EXPECT_EQ(as_admin("/1011").out, kText + "OK");
    EXPECT_EQ(as_admin("/6082").out, kText + "Error");
    root.write("/dev/shm/updateFM.bin", "img");
    root.write("/dev/shm/updateIPCFM.bin", "img");
    EXPECT_EQ(as_admin("/1011").out, kText + "Error");
    EXPECT_TRUE(root.exists("/dev/shm/updateFM.bin"));
    EXPECT_EQ(as_admin("/6082").out, kText + "OK");
    EXPECT_EQ(as_admin("/6084").out, kText + "OK");
    EXPECT_FALSE(root.exists("/dev/shm/updateIPCFM.bin"));
    EXPECT_EQ(as_admin("/6086", R"({"type":0})").out, kJson + "{\"res\":0}");
    EXPECT_FALSE(root.exists("/dev/shm/updateFM.bin"));
}

} // namespace
