#include "reply_heads.h"
#include "reply_capture.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "json_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string json_c_text(json_object *o) {
    json_ptr owned(o);
    return json_object_to_json_string(o);
}

// Every byte value, alone and amid others, escapes as json-c escapes it.
TEST(JsonStream, StringsEscapeAsJsonCDoes) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        std::string one(1, char(c));
        std::string mine;
        json_append_string(mine, one);
        EXPECT_EQ(mine, json_c_text(json_object_new_string_len(one.data(), 1))) << "byte " << c;
        all += one;
        all += "ab";
    }
    std::string mine;
    json_append_string(mine, all);
    EXPECT_EQ(mine, json_c_text(json_object_new_string_len(all.data(), int(all.size()))));
    mine.clear();
    json_append_string(mine, "");
    EXPECT_EQ(mine, "\"\"");
}

// Nesting, empty containers, keys that need escapes, integer limits: the
// same bytes as the json-c tree built in the same order.
TEST(JsonStream, ReplyIsTheBytesOfTheSameJsonCTree) {
    json_object *root = json_object_new_object();
    json_object_object_add(root, "status", json_object_new_string("OK"));
    json_object_object_add(root, "min", json_object_new_int64(INT64_MIN));
    json_object_object_add(root, "max", json_object_new_int(INT_MAX));
    json_object_object_add(root, "a\"/b", json_object_new_int(-1));
    json_object_object_add(root, "empty", json_object_new_array());
    json_object_object_add(root, "none", json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < 3; ++i) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "t", json_object_new_string("x/y\n"));
        json_object *words = json_object_new_array();
        for (int k = 0; k < i; ++k)
            json_object_array_add(words, json_object_new_int(k - 1));
        json_object_object_add(o, "w", words);
        json_object_array_add(list, o);
    }
    json_object_object_add(root, "list", list);
    const std::string expect = kJson + json_c_text(root);

    const char field[4] = {'a', 'b', 'c', 'd'}; // no terminating NUL: read no further
    std::string out = captured([&] {
        json_stream s;
        s.object().text("status", "OK").num("min", INT64_MIN).num("max", INT_MAX).num("a\"/b", -1);
        s.array("empty").end().object("none").end().array("list");
        for (int i = 0; i < 3; ++i) {
            s.object().text("t", "x/y\n").array("w");
            for (int k = 0; k < i; ++k)
                s.num(nullptr, k - 1);
            s.end().end();
        }
        EXPECT_EQ(s.finish(), 0); // closes the list and the root
        EXPECT_EQ(s.finish(), 0);
    });
    EXPECT_EQ(out, expect);

    out = captured([&] { json_stream().object().field("f", field); });
    EXPECT_EQ(out, kJson + "{ \"f\": \"abcd\" }");
}

// A reply larger than the stream's buffer comes out whole, once, and the
// reply latch is closed after it: a later writer is silenced.
TEST(JsonStream, LongReplyIsWrittenWholeAndTakesTheLatch) {
    std::string expect = kJson + "[";
    for (int i = 0; i < 20000; ++i)
        expect += (i ? ", " : " ") + std::to_string(i);
    expect += " ]";
    std::string out = captured([&] {
        {
            json_stream s;
            s.array();
            for (int i = 0; i < 20000; ++i)
                s.num(nullptr, i);
        }
        EXPECT_EQ(cgi_writeback_webserver(CGI_REPLY_TEXT, "late"), -1);
    });
    EXPECT_EQ(out, expect);
}

TEST(JsonStream, WritesNothingWhenAnotherReplyWasWritten) {
    std::string out = captured([] {
        cgi_writeback_webserver(CGI_REPLY_TEXT, "first");
        json_stream s;
        s.object().num("n", 1);
        EXPECT_EQ(s.finish(), -1);
    });
    EXPECT_EQ(out, "Content-type: text/plain\r\n\r\nfirst");
}
} // namespace
