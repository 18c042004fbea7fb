// Members of the video module that no route leads to, called in this process
// against a running coresvc and the test root's store: the motion e-mail
// schedule setter and the exception body check.
#include "reply_heads.h"
#include "actions_test.h"

#include "capture.h"
#include "cgi_reply.h"
#include "event_schedule_routes.h"
#include "video_store.h"

namespace {

// Stands alone rather than deriving from ActionsTest. Members are built in declaration order, so
// root exists before core and env use it.
class RoutelessSetters : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root};
    ScopedRootEnv env{root.dir()};
    // Closes the store handles opened during the test.
    void TearDown() override { vdb_close_all(); }

    // Resets the reply state, then captures whatever the handler prints to stdout.
    std::string call(int (*handler)(const char *), const char *body) {
        cgi_reply_reset_for_test();
        StdoutCapture out;
        handler(body);
        return out.finish();
    }
    // Zeroes the schedule first, so a failed read yields "/0".
    std::string email_plan0(int ch) {
        schedule s;
        std::memset(&s, 0, sizeof s);
        read_motion_email_schedule(VODAVED_DB, &s, ch);
        return std::string(s.days[0].plans[0].startTime) + "/" + std::to_string(s.days[0].plans[0].actionType);
    }
};


TEST_F(RoutelessSetters, MotionEmailScheduleIsStoredWithoutTheMotionRecord) {
    motion m{};
    m.chnid = 5;
    m.email_enable = 1;
    m.email_interval = 30;
    ASSERT_EQ(write_motion(VODAVED_DB, &m), 0);

    const std::string body =
        R"({"camId": 5, "enable": 0, "interval": 9, "schedule": )" + schedule_json("06:00", "07:00", 3) + "}";
    // The body's enable 0 and interval 9 must not reach the motion record.
    EXPECT_EQ(call(OnSetMotionEmailSchedule, body.c_str()), kText + "OK");
    EXPECT_EQ(email_plan0(5), "06:00/3");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1403);
    // One request, carrying channel 5.
    EXPECT_EQ(le_at(j[0].data, 0, 4), 5);
    // "/6118" would have switched the record's e-mail action off.
    motion after{};
    read_motion(VODAVED_DB, &after, 5);
    EXPECT_EQ(after.email_enable, 1);
    EXPECT_EQ(after.email_interval, 30);
}

TEST_F(RoutelessSetters, MotionEmailScheduleRefusals) {
    struct Case {
        const char *body;
        std::string out;
    } cases[] = {
        {R"({"camId": 64, "schedule": [] })", kText + "CGI ERROR"},
        {R"({"camId": -1, "schedule": [] })", kText + "CGI ERROR"},
        {R"({"camId": 2, )", ""},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body ? c.body : "null");
        EXPECT_EQ(call(OnSetMotionEmailSchedule, c.body), c.out);
    }
    EXPECT_TRUE(core.journal().empty());
    // Channel 2's e-mail schedule stays empty.
    EXPECT_EQ(email_plan0(2), "/0");
}

// The result is 0 only when all keys "0" to "5" are present, whatever their values, and extra keys
// are allowed. "00" does not count as "0". Arrays and null give -1.
TEST(ExceptionInfoCheck, AllSixKindsMustBePresent) {
    struct Case {
        const char *json;
        int want;
    } cases[] = {
        {R"({"0": 1, "1": 1, "2": 1, "3": 1, "4": 1, "5": 1})", 0},
        {R"({"5": null, "4": [], "3": "", "2": {}, "1": 0, "0": 0, "6": 1})", 0}, // presence is what counts
        {R"({"0": 1, "1": 1, "2": 1, "3": 1, "4": 1})", -1},
        {R"({"1": 1, "2": 1, "3": 1, "4": 1, "5": 1})", -1},
        {R"({"00": 1, "1": 1, "2": 1, "3": 1, "4": 1, "5": 1})", -1},
        {"{}", -1},
        {R"(["0", "1", "2", "3", "4", "5"])", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        json_ptr o(json_tokener_parse(c.json));
        ASSERT_TRUE(o);
        EXPECT_EQ(check_exception_info(o.get()), c.want);
    }
    EXPECT_EQ(check_exception_info(nullptr), -1);
}

} // namespace
