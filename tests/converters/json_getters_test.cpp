#include "json_ptr.h"
#include "web_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(JsonGetters, TokenerRefusesNullAndUnparsable) {
    EXPECT_EQ(get_request_tokener_json_object(nullptr), nullptr);
    for (const char *bad : {"", "{", "{\"a\":}", "nonsense"})
        EXPECT_EQ(get_request_tokener_json_object(bad), nullptr) << bad;
    json_ptr ok(get_request_tokener_json_object("{\"a\":1}"));
    EXPECT_TRUE(ok);
}

// json-c checks only the bytes' shapes; a body must be real UTF-8 to parse.
TEST(JsonGetters, TokenerRefusesTextThatIsNotUtf8) {
    struct Body {
        const char *what, *bytes;
        bool parses;
    } cases[] = {
        {"U+10000", "\xf0\x90\x80\x80", true},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"U+0800", "\xe0\xa0\x80", true},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"3-byte overlong", "\xe0\x80\xaf", false},
        {"3-byte overlong of U+07FF", "\xe0\x9f\xbf", false},
        {"4-byte overlong", "\xf0\x80\x80\xaf", false},
        {"4-byte overlong of U+FFFF", "\xf0\x8f\xbf\xbf", false},
        {"2-byte overlong", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"byte FF", "\xff", false},
    };
    for (const Body &c : cases) {
        const std::string body = std::string("{\"s\":\"") + c.bytes + "\"}";
        json_ptr o(get_request_tokener_json_object(body.c_str()));
        EXPECT_EQ(o != nullptr, c.parses) << c.what;
    }
}

TEST(JsonGetters, ValuesOnlyWhenTheKeyIsPresent) {
    json_ptr o(get_request_tokener_json_object("{\"n\":12,\"s\":\"abcdef\",\"z\":null}"));
    int v = -5;
    EXPECT_EQ(on_cgi_get_int_from_json(o.get(), "missing", &v), -1);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(on_cgi_get_int_from_json(o.get(), "n", &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(on_cgi_get_int_from_json(nullptr, "n", &v), -1);

    char buf[8];
    std::memset(buf, 'Q', sizeof buf);
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "missing", buf, 4), -1);
    EXPECT_EQ(buf[0], 'Q');
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "s", buf, 4), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'Q');
    // A null value reads as an absent key (json-c's own lookup).
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "z", buf, 4), -1);
    EXPECT_STREQ(buf, "abc");

    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":3}", "n", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":", "n", &v), -1);
    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":3}", "m", &v), -1);
}

TEST(JsonGetters, SmallLookups) {
    for (auto [type, want] : {std::pair{10, 0}, {11, 1}, {14, 1}, {15, 0}})
        EXPECT_EQ(on_cgi_is_kx_lpr(type), want) << type;
    for (auto [kind, want] : {std::pair{0, 5}, {8, 13}, {9, -1}, {-1, -1}})
        EXPECT_EQ(get_smart_event_ptz_type(kind), want) << kind;

    char out[8];
    EXPECT_EQ(get_section_info("a=1&name=cam?x", "name=", out, sizeof out), 0);
    EXPECT_STREQ(out, "cam");
    EXPECT_EQ(get_section_info("name=abcdefghij", "name=", out, sizeof out), 0);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(get_section_info("x", "name=", out, sizeof out), -1);
    EXPECT_EQ(get_section_info("x", "", out, sizeof out), -1);
    EXPECT_EQ(get_section_info("x", "x", out, 0), -1);
}
