// The channel end to end: a test-route webcgi asks, notifies and times out
// against a running coresvc.
#include "reply_heads.h"
#include "coresvc_fixture.h"

#include <regex>
#include <string>

namespace {
const std::string kTextError = kText + "CGI ERROR";
const std::string kJsonError = kJson + "{status:\"CGI ERROR\"}";
std::string status_reply(int n) { return kJson + "{ \"status\": " + std::to_string(n) + " }"; }

class Channel : public WebcgiCoreTest {
protected:
    void SetUp() override {
        program = built_program("tests/channel/webcgi_channelroutes");
        cookie = login_cookie();
    }
    ProcessResult post(const std::string &path, const std::string &body, const std::string &scale = "0.001") {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie, .env = {{"NVR_TIME_SCALE", scale}}});
    }
    static long waited_ms(const ProcessResult &r) {
        std::smatch m;
        return std::regex_search(r.err, m, std::regex("waited (\\d+)")) ? std::stol(m[1]) : -1;
    }
    std::string cookie;
};

TEST_F(Channel, AskAndWaitIsAnsweredByTheBuilderOnce) {
    core.script(1001, "data=07000000\ndelay=5 data=08000000");
    auto r = post("/ask", "1001 1", "1"); // both replies come within the 10 ms send pause
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, status_reply(7)); // the second reply is silenced
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1001);
    EXPECT_EQ(j[0].size, 4u);
    EXPECT_EQ(j[0].data, std::string("\x44\x33\x22\x11", 4));
}

// Replies that no builder handles leave the flag 0: the handler answers
// with its error reply of the asked kind when the wait runs out.
TEST_F(Channel, UnhandledRepliesEndInTheHandlersErrorReply) {
    struct Case {
        const char *script, *kind, *expect, *delivered;
    } cases[] = {
        {"none", "0", kTextError.c_str(), nullptr},
        {"none", "1", kJsonError.c_str(), nullptr},
        {"null", "1", kJsonError.c_str(), "delivered 6001 0"},
        {"code=9999 data=07000000", "0", kTextError.c_str(), "delivered 9999 4"},
        {"data=0700", "1", kJsonError.c_str(), "delivered 6001 2"}, // count 0: common builder writes nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(1001, c.script);
        // the channel stays open until a reply has been delivered
        auto r = post("/ask", std::string("1001 ") + c.kind + (c.delivered ? " 20000" : " 300"));
        EXPECT_EQ(r.out, c.expect);
        if (c.delivered)
            EXPECT_NE(r.err.find(c.delivered), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("delivered"), std::string::npos) << r.err;
    }
}

TEST_F(Channel, LateReplyAfterTimeOutWritesNothingMore) {
    core.script(1001, "delay=1500 data=07000000");
    auto r = post("/ask", "1001 1 20000"); // waits 40 ms, keeps the channel open until the reply
    EXPECT_EQ(r.out, kJsonError);
    EXPECT_NE(r.err.find("delivered 6001 4"), std::string::npos) << r.err;
}

// Scale 100: send pause 1 s, poll period 4 s. A reply at 2 s ends the wait
// then, not at the first poll's end (5 s).
TEST_F(Channel, WaitEndsWhenTheBuilderSetsTheFlag) {
    struct Case {
        const char *script;
        long at_least, below;
    } cases[] = {
        {"data=01000000", 1000, 3500},             // during the send pause: no poll at all
        {"delay=2000 data=01000000", 2000, 4500}, // inside the first poll (which ends at 5000)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(1001, c.script);
        auto r = post("/ask", "1001 1", "100");
        EXPECT_EQ(r.out, status_reply(1));
        long ms = waited_ms(r);
        EXPECT_GE(ms, c.at_least);
        EXPECT_LT(ms, c.below);
    }
}

TEST_F(Channel, NotifyReturnsAfterTheFirstAcceptedSendAndItsPause) {
    core.script(1002, "delay=10000 data=01000000");
    auto r = post("/notify", "1002", "1");
    EXPECT_EQ(r.out, kText + "OK");
    long ms = waited_ms(r);
    EXPECT_GE(ms, 10);
    EXPECT_LT(ms, 5000); // the reply, which it does not wait for, comes at 10 s
    EXPECT_EQ(r.err.find("delivered"), std::string::npos);
    EXPECT_EQ(core.journal(1002).size(), 1u);
}

TEST_F(Channel, RequestNeverAcceptedEndsInTheErrorReply) {
    core.stop();
    auto r = post("/ask", "1001 0");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTextError);
    EXPECT_GE(waited_ms(r), 30 + 40); // 3000 tries of 10 us, then 1000 polls of 40 us
}

TEST_F(Channel, BuilderSendsNoticesFromTheDeliveryThread) {
    core.script(1005, "data=03000000");
    auto r = post("/ask", "1005 1", "1");
    EXPECT_EQ(r.out, status_reply(3));
    auto j = core.journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].code, 1005);
    EXPECT_EQ(j[1].code, 1006);
    EXPECT_EQ(j[1].data, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(j[2].code, 3509);
    EXPECT_EQ(j[2].size, 680u);
    EXPECT_EQ(le_at(j[2].data, 672, 8), 5);
}
} // namespace
