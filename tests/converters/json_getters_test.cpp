/*
 * Tests the JSON request helpers. The tokener turns a body into an object and refuses null,
 * unparsable and non-UTF-8 text. The key getters write their output only when the key holds a
 * value. The typed readers accept a list element or member only when it has the expected JSON type
 * and fits its range. A few small lookups are checked too: a type flag, the mapping from kind to
 * PTZ type, and pulling a named section out of a query text.
 */
#include "json_ptr.h"
#include "web_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(JsonGetters, TokenerRefusesNullAndUnparsable) {
    // Null input, empty text and truncated text all give nullptr rather than a partial object.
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
        // The bytes sit inside a string member, so the encoding alone decides whether the body
        // parses.
        const std::string body = std::string("{\"s\":\"") + c.bytes + "\"}";
        json_ptr o(get_request_tokener_json_object(body.c_str()));
        EXPECT_EQ(o != nullptr, c.parses) << c.what;
    }
}

TEST(JsonGetters, ValuesOnlyWhenTheKeyIsPresent) {
    json_ptr o(get_request_tokener_json_object("{\"n\":12,\"s\":\"abcdef\",\"z\":null}"));
    int v = -5;
    // A missing key or a null object returns -1 and leaves v unchanged.
    EXPECT_EQ(on_cgi_get_int_from_json(o.get(), "missing", &v), -1);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(on_cgi_get_int_from_json(o.get(), "n", &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(on_cgi_get_int_from_json(nullptr, "n", &v), -1);

    char buf[8];
    std::memset(buf, 'Q', sizeof buf);
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "missing", buf, 4), -1);
    EXPECT_EQ(buf[0], 'Q');
    // A size of 4 copies three characters plus the NUL and writes nothing past them, so buf[4] is
    // still 'Q'.
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "s", buf, 4), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'Q');
    // A null value reads as an absent key (json-c's own lookup).
    EXPECT_EQ(on_cgi_get_string_from_json(o.get(), "z", buf, 4), -1);
    EXPECT_STREQ(buf, "abc");

    // Parses the text, then reads the key. Either a parse failure or a missing key gives -1.
    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":3}", "n", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":", "n", &v), -1);
    EXPECT_EQ(on_cgi_get_value_by_json("{\"n\":3}", "m", &v), -1);
}

TEST(JsonGetters, SmallLookups) {
    // These cases probe both edges: 10 and 15 give 0, while 11 and 14 give 1.
    for (auto [type, want] : {std::pair{10, 0}, {11, 1}, {14, 1}, {15, 0}})
        EXPECT_EQ(on_cgi_is_kx_lpr(type), want) << type;
    // Kinds 0 and 8 map to 5 and 13, and a kind outside the table, such as 9 or -1, gives -1.
    for (auto [kind, want] : {std::pair{0, 5}, {8, 13}, {9, -1}, {-1, -1}})
        EXPECT_EQ(get_smart_event_ptz_type(kind), want) << kind;

    char out[8];
    // The value is copied after its key up to the '?', so "cam?x" gives "cam". A value longer than
    // the buffer is cut to size-1 characters ("abcdefg"). A missing key, an empty key or a zero
    // size returns -1.
    EXPECT_EQ(get_section_info("a=1&name=cam?x", "name=", out, sizeof out), 0);
    EXPECT_STREQ(out, "cam");
    EXPECT_EQ(get_section_info("name=abcdefghij", "name=", out, sizeof out), 0);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(get_section_info("x", "name=", out, sizeof out), -1);
    EXPECT_EQ(get_section_info("x", "", out, sizeof out), -1);
    EXPECT_EQ(get_section_info("x", "x", out, 0), -1);
}

// The readers of a body's numbers, each given every JSON type: what json-c's
// own getters would turn into 0 or 1 (a text, true, a fraction, a list, an
// object) names no number.
TEST(JsonGetters, NumberReadersTakeOnlyTheirTypes) {
    json_ptr o(get_request_tokener_json_object(
        R"({"list": [7, "8", true, 1.5, "x", null, [], {}, -2147483648, 2147483648],)"
        R"( "wide": [9223372036854775807, 9223372036854775808, "-9223372036854775808", "9223372036854775808", 2.0],)"
        R"( "pos": [0.25, 3, "0.5", true, Infinity, NaN, null]})"));
    ASSERT_TRUE(o);
    // json_list_read reports ok, wrong or absent. json_list_int is true only for ok.
    // json_list_int_or also accepts digit texts. json_list_key_or gives kNoKey for anything that
    // is not an in-range integer and uses the fallback only past the array's end (index 10).
    json_object *list = json_member(o.get(), "list");
    struct ListCase {
        size_t i;
        JsonInt read; // json_list_read: integers only
        int as_value; // json_list_int_or(.., -9): the value reader's rule
        int as_key;   // json_list_key_or(.., -9)
    } cases[] = {
        {0, JsonInt::ok, 7, 7},
        {1, JsonInt::wrong, 8, kNoKey}, // digits read as a value, never as a list's channel
        {2, JsonInt::wrong, -9, kNoKey},
        {3, JsonInt::wrong, -9, kNoKey},
        {4, JsonInt::wrong, -9, kNoKey},
        {5, JsonInt::wrong, -9, kNoKey},
        {6, JsonInt::wrong, -9, kNoKey},
        {7, JsonInt::wrong, -9, kNoKey},
        {8, JsonInt::ok, INT32_MIN, INT32_MIN},
        {9, JsonInt::wrong, -9, kNoKey}, // 2^31: cut to 32 bits it would be some channel
        {10, JsonInt::absent, -9, -9},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.i);
        int v = -9;
        EXPECT_EQ(json_list_read(list, c.i, v), c.read);
        EXPECT_EQ(json_list_int(list, c.i, v), c.read == JsonInt::ok);
        EXPECT_EQ(json_list_int_or(list, c.i, -9), c.as_value);
        EXPECT_EQ(json_list_key_or(list, c.i, -9), c.as_key);
    }
    int v = -9;
    // A missing member counts as absent, a list whose element is 0.25 counts as wrong, and an
    // object passed as a list gives the fallback.
    EXPECT_EQ(json_list_read(json_member(o.get(), "missing"), 0, v), JsonInt::absent);
    EXPECT_EQ(json_list_read(json_member(o.get(), "pos"), 0, v), JsonInt::wrong);
    EXPECT_EQ(json_list_int_or(o.get(), 0, -9), -9) << "an object is no list";

    json_object *wide = json_member(o.get(), "wide");
    int64_t n = 0;
    // Accepts integers and digit texts within int64. 2^63 is refused both as a number and as text,
    // and so is 2.0.
    ASSERT_TRUE(json_value_int64(json_object_array_get_idx(wide, 0), n));
    EXPECT_EQ(n, INT64_MAX);
    EXPECT_FALSE(json_value_int64(json_object_array_get_idx(wide, 1), n)) << "json-c keeps 2^63 unsigned";
    ASSERT_TRUE(json_value_int64(json_object_array_get_idx(wide, 2), n));
    EXPECT_EQ(n, INT64_MIN);
    EXPECT_FALSE(json_value_int64(json_object_array_get_idx(wide, 3), n));
    EXPECT_FALSE(json_value_int64(json_object_array_get_idx(wide, 4), n)) << "a written fraction";

    json_object *pos = json_member(o.get(), "pos");
    const struct {
        size_t i;
        bool ok;
        double want;
    } positions[] = {{0, true, 0.25}, {1, true, 3}, {2, false, 0}, {3, false, 0},
                     {4, false, 0},   {5, false, 0}, {6, false, 0}};
    for (const auto &c : positions) {
        SCOPED_TRACE(c.i);
        // json_read_number reads a member, so each element is placed under "p". Only integers and
        // fractions are accepted; on refusal d keeps -1.
        json_ptr holder(json_object_new_object());
        json_object_object_add(holder.get(), "p", json_object_get(json_object_array_get_idx(pos, c.i)));
        double d = -1;
        EXPECT_EQ(json_read_number(holder.get(), "p", d), c.ok);
        EXPECT_EQ(d, c.ok ? c.want : -1);
    }
    double d = -1;
    EXPECT_FALSE(json_read_number(o.get(), "absent", d));
}
