#include "json_ptr.h"
#include "web_utils.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(JsonGetters, TokenerRefusesNullAndUnparsable) {
    EXPECT_EQ(get_request_tokener_json_object(nullptr), nullptr);
    for (const char *bad : {"", "{", "{\"a\":}", "nonsense"})
        EXPECT_EQ(get_request_tokener_json_object(bad), nullptr) << bad;
    json_ptr ok(get_request_tokener_json_object("{\"a\":1}"));
    EXPECT_TRUE(ok);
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
