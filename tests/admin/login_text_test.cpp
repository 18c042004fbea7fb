/*
 * Checks two login helpers: the digest comparison, which folds ASCII letter case only and fails on
 * any difference in length, and the cookie domain, which keeps the host's allowed characters up to
 * its first colon, drops every other character and cuts the result to fit a 50-byte buffer.
 */
#include "system_module.h"

#include <gtest/gtest.h>
#include <string>

namespace {
TEST(LoginDigest, CaseIgnoredLengthCounted) {
    const char *stored = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(login_digest_equal(stored, "0123456789ABCDEF0123456789abcdef"));
    EXPECT_TRUE(login_digest_equal("ABCDEF", "abcdef"));
    EXPECT_FALSE(login_digest_equal(stored, "0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(login_digest_equal(stored, "0123456789abcdef0123456789abcdeg"));
    EXPECT_FALSE(login_digest_equal(stored, ""));
    EXPECT_FALSE(login_digest_equal("", "x"));
    // only letters fold: '@' (0x40) and '`' (0x60) stay apart, as do '[' and '{'
    EXPECT_FALSE(login_digest_equal("@", "`"));
    EXPECT_FALSE(login_digest_equal("[", "{"));
    EXPECT_TRUE(login_digest_equal("", ""));
}

TEST(LoginCookieDomain, HostCharactersUpToThePort) {
    struct Case {
        const char *host, *domain;
    } cases[] = {
        {"192.168.1.10:8080", "192.168.1.10"},
        {"nvr.local", "nvr.local"},
        {"", ""},
        {"Nvr-1.example.com", "Nvr-1.example.com"},
        {"[fe80::1]:80", "[fe80"},
        {"evil\r\nSet-Cookie: a=b", "evilSet-Cookie"},
        {"host;domain=x", "hostdomainx"},
        {"a b\tc\"d<e>f/g", "abcdefg"},
        {"0123456789012345678901234567890123456789012345678901234567", "0123456789012345678901234567890123456789012345678"},
    };
    for (const auto &c : cases) {
        // With a 50-byte buffer, the 58-character host comes out as its first 49 characters,
        // leaving room for the terminating NUL.
        char out[50];
        login_cookie_domain(c.host, out);
        EXPECT_STREQ(out, c.domain) << c.host;
    }
    char out[50];
    // A null host still writes an empty string.
    login_cookie_domain(nullptr, out);
    EXPECT_STREQ(out, "");
}
} // namespace
