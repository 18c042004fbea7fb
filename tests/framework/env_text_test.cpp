/*
 * Checks how the CGI environment is captured and the text helpers that go with it.
 * cgi_capture_environment reads CONTENT_TYPE and CONTENT_LENGTH from the process environment into
 * the globals cgiContentType, cgiMultipartBoundary, cgiContentLength and cgiContentLengthSet. For
 * that reason each case sets or unsets the variable first and then calls the capture again. The
 * cookie, URL and case-insensitive helpers are called directly on literal text.
 */
#include "cgi_env.h"
#include "session.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// The type is the text before the first ';'. The boundary parameter matches without regard to
// case, after any other parameters, and stops at a space. An unset variable gives two empty
// strings.
TEST(EnvText, ContentTypeAndBoundary) {
    struct Case {
        const char *value, *type, *boundary;
    } cases[] = {
        {"multipart/form-data; boundary=XyZ", "multipart/form-data", "XyZ"},
        {"multipart/form-data;  BOUNDARY=abc", "multipart/form-data", "abc"},
        {"multipart/form-data; charset=x; boundary=abc", "multipart/form-data", "abc"},
        {"multipart/form-data; boundary=abc def", "multipart/form-data", "abc"},
        {"application/json; charset=UTF-8", "application/json", ""},
        {"text/plain", "text/plain", ""},
        {nullptr, "", ""},
    };
    for (const auto &c : cases) {
        if (c.value)
            setenv("CONTENT_TYPE", c.value, 1);
        else
            unsetenv("CONTENT_TYPE");
        cgi_capture_environment();
        EXPECT_STREQ(cgiContentType, c.type) << (c.value ? c.value : "unset");
        EXPECT_STREQ(cgiMultipartBoundary, c.boundary) << (c.value ? c.value : "unset");
    }
    std::string huge = "a/b; boundary=" + std::string(2000, 'q');
    setenv("CONTENT_TYPE", huge.c_str(), 1);
    cgi_capture_environment();
    // The whole value is cut to 1023 characters, so the boundary keeps 1023 − 14 = 1009 of its
    // 2000.
    EXPECT_EQ(strlen(cgiMultipartBoundary), 1023u - strlen("a/b; boundary="));
    unsetenv("CONTENT_TYPE");
}

// Only an all-digit value counts as set. "12x" still yields 12 but stays unset; "", "abc" and an
// unset variable give 0.
TEST(EnvText, ContentLength) {
    struct Case {
        const char *value;
        int length;
        bool set;
    } cases[] = {{"42", 42, true}, {"0", 0, true}, {"abc", 0, false}, {"12x", 12, false}, {"", 0, false},
                 {nullptr, 0, false}};
    for (const auto &c : cases) {
        if (c.value)
            setenv("CONTENT_LENGTH", c.value, 1);
        else
            unsetenv("CONTENT_LENGTH");
        cgi_capture_environment();
        EXPECT_EQ(cgiContentLength, c.length);
        EXPECT_EQ(cgiContentLengthSet, c.set);
    }
    unsetenv("CONTENT_LENGTH");
}

TEST(EnvText, TextHelpers) {
    EXPECT_EQ(cgiEqualNoCase("Post", "pOST"), 1);
    EXPECT_EQ(cgiEqualNoCase("post", "posts"), 0);
    EXPECT_EQ(cgiStartsNoCase("Boundary=x", "boundary="), 1);
    EXPECT_EQ(cgiStartsNoCase("bound", "boundary="), 0);
    char out[64];
    // Every non-overlapping match is replaced left to right. The incomplete "%2" stays, and "aaaa"
    // becomes "bb".
    EXPECT_STREQ(strrpl(out, "%22a%22%2", "%22", "\""), "\"a\"%2");
    EXPECT_STREQ(strrpl(out, "aaaa", "aa", "b"), "bb");
}

TEST(EnvText, CookieValue) {
    char v[8];
    // v holds 7 characters plus the terminator. The name must match whole, so "xsessionId" fails.
    // An absent cookie, empty text or null text returns -1.
    EXPECT_EQ(cgi_cookie_value("a=1; sessionId=42;b=2", "sessionId", v, sizeof v), 0);
    EXPECT_STREQ(v, "42");
    EXPECT_EQ(cgi_cookie_value("sessionId=123456789012", "sessionId", v, sizeof v), 0);
    EXPECT_STREQ(v, "1234567"); // cut to the room
    EXPECT_EQ(cgi_cookie_value("xsessionId=1", "sessionId", v, sizeof v), -1);
    EXPECT_EQ(cgi_cookie_value("", "sessionId", v, sizeof v), -1);
    EXPECT_EQ(cgi_cookie_value(nullptr, "sessionId", v, sizeof v), -1);
}

TEST(EnvText, UrlAuthority) {
    // The host is lowercased and the port kept, while scheme, userinfo, path and query are
    // dropped. "null" gives an empty result, and a bracketed IPv6 host stays intact.
    EXPECT_EQ(cgi_url_authority("http://Nvr.Local:8080/x?y"), "nvr.local:8080");
    EXPECT_EQ(cgi_url_authority("https://user@host/"), "host");
    EXPECT_EQ(cgi_url_authority("null"), "");
    EXPECT_EQ(cgi_url_authority("http://[::1]:80"), "[::1]:80");
}
} // namespace
