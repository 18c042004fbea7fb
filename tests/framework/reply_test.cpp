/*
 * Checks the exact bytes each reply writer puts on standard output, every case starting from a
 * fresh reply state through captured(). The cases cover the plain text and JSON header prefixes,
 * the cut of the common text reply at 255 bytes, the rule that the JSON callback writes only for
 * exactly one record, the cookie line's expiry time, and a latch under which only the first reply
 * of a process reaches the output.
 */
#include "reply_heads.h"
#include "reply_capture.h"
#include "cgi_reply.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ReplyWriters, ExactBytes) {
    // The header sizes are pinned here so that a change to either prefix fails here first, before
    // it shows up as a byte mismatch in every case below.
    EXPECT_EQ(kText.size(), 28u);
    EXPECT_EQ(kJson.size(), 34u);
    struct Case {
        std::function<void()> write;
        std::string expect;
    } cases[] = {
        {[] { cgi_writeback_webserver(0, "OK"); }, kText + "OK"},
        {[] { cgi_writeback_webserver(1, "{}"); }, kJson + "{}"},
        {[] { cgi_writeback_webserver(7, "raw"); }, "raw"},
        {[] { EXPECT_EQ(cgi_writeback_webserver(0, nullptr), -1); }, ""},
        {[] { cgi_error_to_webserver(0); }, kText + "CGI ERROR"},
        {[] { cgi_error_to_webserver(1); }, kJson + "{status:\"CGI ERROR\"}"},
        {[] { cgi_error_to_webserver(2); }, ""},
        {[] { on_cgi_common_text_cb(0, -5, "x"); }, kText + "CGI ERROR status:[-5], data:[x]"},
        {[] { on_cgi_common_text_cb(0, 0, nullptr); }, kText + "CGI OK status:[0]"},
        {[] { cgiHeaderLocation("/index.html"); }, "Location: /index.html\r\n\r\n"},
        {[] { cgi_status_reply("401 Unauthorized", "login required"); },
         "Status: 401 Unauthorized\r\n" + kText + "login required\n"},
    };
    // captured() resets the reply state before each case, so each case is a first reply; without
    // that reset the latch would silence every case after the first.
    for (auto &c : cases)
        EXPECT_EQ(captured(c.write), c.expect);
}

TEST(ReplyWriters, CommonTextIsCutAt255) {
    std::string data(600, 'd');
    std::string out = captured([&] { on_cgi_common_text_cb(1, 7, data.c_str()); });
    // The body is cut to 255 bytes whatever the data's length: the 25 bytes of "CGI OK status:[7],
    // data:[" leave room for 230 of the 600 'd's.
    ASSERT_EQ(out.size(), kText.size() + 255);
    EXPECT_EQ(out.substr(kText.size(), 26), "CGI OK status:[7], data:[d");
}

TEST(ReplyWriters, CommonJsonNeedsOneRecord) {
    int32_t status = -3;
    g_callback_done = 0;
    // A record count of 0, or a null record, writes nothing and leaves g_callback_done at 0.
    EXPECT_EQ(captured([&] { on_cgi_common_json_cb(0, &status); }), "");
    EXPECT_EQ(g_callback_done.load(), 0);
    EXPECT_EQ(captured([&] { on_cgi_common_json_cb(1, nullptr); }), "");
    EXPECT_EQ(g_callback_done.load(), 0);
    EXPECT_EQ(captured([&] { on_cgi_common_json_cb(1, &status); }), kJson + "{ \"status\": -3 }");
    EXPECT_EQ(g_callback_done.load(), 1);
    // Cleared so that the flag set here does not carry into other tests.
    g_callback_done = 0;
}

TEST(ReplyWriters, CookieLineFormat) {
    std::string out;
    // The two readings bracket the call, so the expected line is built from both ends in case a
    // second ticks over during the call.
    time_t before = time(nullptr);
    out = captured([] { cgiHeaderCookieSetString("sessionId", "123", 600, "/", "nvr.local"); });
    time_t after = time(nullptr);
    auto expect = [](time_t t) {
        char buf[200];
        struct tm g {};
        // The cookie expires 600 seconds after the write, printed in GMT.
        t += 600;
        gmtime_r(&t, &g);
        strftime(buf, sizeof buf, "Set-Cookie: sessionId=123; domain=nvr.local; expires=%a, %d-%b-%Y %H:%M:%S GMT; path=/\r\n",
                 &g);
        return std::string(buf);
    };
    EXPECT_TRUE(out == expect(before) || out == expect(after)) << out;
}

TEST(ReplyLatch, OnlyTheFirstReplyIsWritten) {
    // A builder on another thread answers first; the handler's error reply
    // after its wait, and a late second builder, are silenced.
    std::string out = captured([] {
        std::thread builder([] { cgi_writeback_webserver(1, "{\"a\":1}"); });
        // Joined before the error reply, so the builder's reply is certainly the first one.
        builder.join();
        cgi_error_to_webserver(1);
        std::thread late([] { cgi_writeback_webserver(0, "late"); });
        late.join();
    });
    EXPECT_EQ(out, kJson + "{\"a\":1}");

    // One thread writing its own header lines and then the location line is
    // one reply; another thread cannot join it.
    out = captured([] {
        cgiHeaderCookieSetString("a", "1", 0, "/", "h");
        std::thread other([] { cgi_writeback_webserver(0, "x"); });
        other.join();
        cgiHeaderLocation("/x");
    });
    // The other thread's plain text reply never shows, even though it was written between this
    // thread's two header lines.
    EXPECT_EQ(out.find("text/plain"), std::string::npos);
    EXPECT_NE(out.find("Location: /x\r\n\r\n"), std::string::npos);
}
} // namespace
