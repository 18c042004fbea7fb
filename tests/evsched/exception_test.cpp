// The exception settings and their HTTP notifications ("/6998", "/6999").
#include "evsched_test.h"

namespace {

class Exception : public EvschedTest {
protected:
    // Reads every exception kind's row in one call inside in_store, so index k of the vector is
    // kind k. Unstored kinds are the function's own concern; the tests compare entries field by
    // field or byte for byte.
    std::vector<http_notification_params> table() {
        return in_store([] {
            std::vector<http_notification_params> t(EXCEPTION_KINDS);
            read_http_notification_params_init(VODAVED_DB, EXCEPTION_HTTP_TABLE, t.data(), EXCEPTION_KINDS);
            return t;
        });
    }
};

// An eight-entry "exception" array is accepted, and later tests send twelve. Shorter arrays, a
// non-array, an empty object, non-JSON and an empty body all get no reply at all.
TEST_F(Exception, EightEntriesSufficeAndSevenAreRefused) {
    ASSERT_EQ(post("/6998", R"({"exception": [1, 2, 3, 4, 5, 6, 7, 8], "recordFailedMailInterval": 30})").out,
              kJson + R"({"status":"CGI SUCCESS"})");
    // Value-initialised, so every slot past the eighth and the unsent fields are expected to read
    // back as 0.
    trigger_alarms want{};
    for (int k = 0; k < 8; k++)
        want.exception[k] = k + 1;
    want.recordFailedMailInterval = 30;
    auto got = in_store([] {
        trigger_alarms t;
        read_trigger_alarms(VODAVED_DB, &t);
        return t;
    });
    EXPECT_EQ(hex_of(got), hex_of(want));
    // No "httpParams": only 2104, and the table is untouched.
    ASSERT_EQ(codes(), std::vector<int32_t>{2104});
    // Journal entry 0 is the 2104 request; size 0 means it carries no payload.
    EXPECT_EQ(core.journal()[0].size, 0u);
    EXPECT_FALSE(stored_row("http_notification_params", EXCEPTION_HTTP_TABLE, 0));

    core.clear_journal();
    for (const char *body : {R"({"exception": [1, 2, 3, 4, 5, 6, 7]})", R"({"exception": 8})", "{}", "x", ""})
        EXPECT_EQ(post("/6998", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
    // The interval 30 from the first post survives all five refused posts.
    EXPECT_EQ(in_store([] {
                  trigger_alarms t;
                  read_trigger_alarms(VODAVED_DB, &t);
                  return t.recordFailedMailInterval;
              }),
              30);
}

TEST_F(Exception, EmptyHttpParamsMarkEveryKindUnconfigured) {
    const std::string twelve = R"("exception": [0,0,0,0,0,0,0,0,0,0,0,0])";
    ASSERT_EQ(post("/6998", "{" + twelve + R"(, "httpParams": {}})").out, kJson + R"({"status":"CGI SUCCESS"})");
    // An "httpParams" object adds a 3394 request after 2104, and that request also has no payload.
    ASSERT_EQ(codes(), (std::vector<int32_t>{2104, 3394}));
    EXPECT_EQ(core.journal()[1].size, 0u);
    // An empty object writes a row for every kind, each zeroed except chnId, which is -1: the
    // unconfigured mark.
    for (int k = 0; k < EXCEPTION_KINDS; k++) {
        EXPECT_TRUE(stored_row("http_notification_params", EXCEPTION_HTTP_TABLE, k)) << k;
        http_notification_params want{};
        want.chnId = -1;
        EXPECT_EQ(hex_of(table()[size_t(k)]), hex_of(want)) << k;
    }
    // An "httpParams" that is not an object leaves the table alone.
    core.clear_journal();
    ASSERT_EQ(post("/6998", "{" + twelve + R"(, "httpParams": [1]})").out, kJson + R"({"status":"CGI SUCCESS"})");
    EXPECT_EQ(codes(), std::vector<int32_t>{2104});
}

TEST_F(Exception, NamedKindsAreStoredAndTheGetHidesPasswords) {
    ASSERT_EQ(post("/6998", R"({"exception": [9,8,7,6,5,4,3,2,1,0,1,2], "recordFailedMailInterval": 5,
        "httpParams": {"diskFull": {"url": "http://a", "username": "u0", "password": "p0"},
                       "recordFailed": {"url": "http://b", "username": "u6", "password": "p6"},
                       "noSuchKind": {"url": "http://c", "username": "x", "password": "y"}}})")
                  .out,
              kJson + R"({"status":"CGI SUCCESS"})");
    auto t = table();
    EXPECT_EQ(t[0].chnId, 0);
    EXPECT_STREQ(t[0].password, "p0");
    EXPECT_EQ(t[6].chnId, 6);
    EXPECT_STREQ(t[6].url, "http://b");
    EXPECT_EQ(t[1].chnId, -1);
    for (const auto &e : t)
        EXPECT_STRNE(e.url, "http://c");

    // A kind with an empty name is left out of the get.
    set_param("exception_name_13", "");
    json_ptr o = reply_json(post("/6999", "ignored"));
    ASSERT_TRUE(o);
    EXPECT_EQ(keys_of(o.get()), (std::vector<std::string>{"httpParams", "exception", "recordFailedMailInterval"}));
    json_object *http = json_member(o.get(), "httpParams");
    EXPECT_EQ(keys_of(http),
              (std::vector<std::string>{"diskFull", "diskError", "noDisk", "networkDisconnected", "ipConflict",
                                        "illegalAccess", "recordFailed", "diskOffline", "raidDegraded",
                                        "cameraOffline", "fanFailure", "temperatureHigh", "powerFailure"}));
    EXPECT_EQ(jplain(json_member(http, "diskFull")), R"({"url":"http:\/\/a","username":"u0","password":""})");
    EXPECT_EQ(jplain(json_member(http, "diskError")), R"({"url":"","username":"","password":""})");
    EXPECT_EQ(jplain(json_member(o.get(), "exception")), "[9,8,7,6,5,4,3,2,1,0,1,2]");
    EXPECT_EQ(jint(o.get(), "recordFailedMailInterval"), 5);
    // The stored "p0" must appear nowhere in the reply, not only in the password field.
    EXPECT_EQ(std::string(json_object_to_json_string(o.get())).find("p0"), std::string::npos);

    // A set without a password keeps the stored one; a new one replaces it.
    ASSERT_EQ(post("/6998", R"({"exception": [0,0,0,0,0,0,0,0],
        "httpParams": {"diskFull": {"url": "http://a2", "username": "u0"},
                       "recordFailed": {"url": "http://b", "username": "u6", "password": "new"}}})")
                  .out,
              kJson + R"({"status":"CGI SUCCESS"})");
    t = table();
    EXPECT_STREQ(t[0].url, "http://a2");
    EXPECT_STREQ(t[0].password, "p0");
    EXPECT_STREQ(t[6].password, "new");
    // A kind set again after it was unconfigured starts without a password.
    ASSERT_EQ(post("/6998", R"({"exception": [0,0,0,0,0,0,0,0], "httpParams": {}})").out,
              kJson + R"({"status":"CGI SUCCESS"})");
    ASSERT_EQ(post("/6998", R"({"exception": [0,0,0,0,0,0,0,0], "httpParams": {"diskFull": {"url": "u"}}})").out,
              kJson + R"({"status":"CGI SUCCESS"})");
    EXPECT_STREQ(table()[0].password, "");
}

} // namespace
