#include "reply_heads.h"
#include "reply_capture.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "json_stream.h"
#include "strict_json.h"
#include "utf8_cases.h"
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string json_c_text(json_object *o) {
    json_ptr owned(o);
    return json_object_to_json_string(o);
}

std::string json_c_quoted(const std::string &text) {
    return json_c_text(json_object_new_string_len(text.data(), int(text.size())));
}

std::string written_quoted(std::string_view text) {
    std::string out;
    json_append_string(out, text);
    return out;
}

const std::string &kR = kReplacement;

// Every byte value, alone and amid others, escapes as json-c escapes it; a
// byte from 0x80 up alone is no character and comes out as U+FFFD.
TEST(JsonStream, StringsEscapeAsJsonCDoes) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        std::string one(1, char(c));
        EXPECT_EQ(written_quoted(one), json_c_quoted(c < 0x80 ? one : kR)) << "byte " << c;
        all += one;
        all += "ab";
    }
    std::string mended;
    utf8_append_valid(mended, all);
    EXPECT_EQ(written_quoted(all), json_c_quoted(mended));
    std::string mine;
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

// Bytes that are not UTF-8, and characters that are, at every offset of the
// writer's 8-byte words (inside one, across the boundary of two, at the end
// of the text) and before texts that need escapes: the invalid bytes come out
// as U+FFFD each, valid characters byte for byte, and the result is strict
// JSON.
TEST(JsonStream, TextsComeOutAsUtf8AtEveryOffsetOfAWord) {
    std::vector<Utf8Form> forms = utf8_invalid_forms();
    forms.insert(forms.end(), {
        {"lead byte before an escape", "\xc3\"", kR + "\\\""},
        {"U+0080", "\xc2\x80", "\xc2\x80"},
        {"U+00E9", "\xc3\xa9", "\xc3\xa9"},
        {"U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
        {"U+20AC", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"U+E000", "\xee\x80\x80", "\xee\x80\x80"},
        {"U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"U+1F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    });
    struct After {
        std::string bytes, out;
    } afters[] = {{"", ""}, {"b", "b"}, {"bcdefghijklmnop", "bcdefghijklmnop"}, {"b/c\n", "b\\/c\\n"}};
    for (const Utf8Form &f : forms)
        for (size_t at = 0; at <= 17; ++at)
            for (const After &a : afters) {
                const std::string text = std::string(at, 'a') + f.bytes + a.bytes;
                SCOPED_TRACE(::testing::Message() << f.what << " at " << at << " before \"" << a.out << "\"");
                const std::string mine = written_quoted(text);
                EXPECT_EQ(mine, "\"" + std::string(at, 'a') + f.mended + a.out + "\"");
                EXPECT_EQ(strict_json_fault(mine), "");
            }
}

// The same rule as the reply writer's, over every pair of bytes from a byte
// 0x80 up on, in the last bytes of a word and across its end.
TEST(JsonStream, MendsAsTheReplyWriterDoes) {
    for (size_t at : {5u, 6u, 7u})
        for (int b1 = 0x80; b1 < 0x100; ++b1)
            for (int b2 = 0; b2 < 0x100; ++b2) {
                const std::string text = std::string(at, 'a') + char(b1) + char(b2) + "\x80\xbf" + "zz";
                std::string mended;
                utf8_append_valid(mended, text);
                const std::string mine = written_quoted(text);
                if (mine != json_c_quoted(mended)) {
                    ADD_FAILURE() << "at " << at << " bytes " << std::hex << b1 << " " << b2 << ": " << mine;
                    return;
                }
            }
}

// A record's text field read no further than the field: a character whose
// last bytes lie beyond the field is cut there, whether the field ends on a
// word's boundary or inside a word, and is written as U+FFFD per byte.
template <size_t N> struct FieldThenMore {
    char field[N];
    char more[8];
};

template <size_t N> void expect_cut_at_field_end(const std::string &character) {
    for (size_t keep = 1; keep < character.size(); ++keep) {
        SCOPED_TRACE(::testing::Message() << "field of " << N << ", " << keep << " of " << character.size()
                                          << " bytes kept");
        FieldThenMore<N> rec;
        std::memset(rec.field, 'a', N);
        std::memcpy(rec.field + N - keep, character.data(), keep);
        std::memset(rec.more, 0, sizeof rec.more);
        std::memcpy(rec.more, character.data() + keep, character.size() - keep);
        std::string want = kJson + "{ \"f\": \"" + std::string(N - keep, 'a');
        for (size_t i = 0; i < keep; ++i)
            want += kR;
        const std::string out = captured([&] { json_stream().object().field("f", rec.field); });
        EXPECT_EQ(out, want + "\" }");
        EXPECT_EQ(strict_json_reply_fault(out), "");
    }
}

TEST(JsonStream, CharacterCutAtAFieldsEndIsMended) {
    for (const std::string c : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        expect_cut_at_field_end<16>(c);
        expect_cut_at_field_end<13>(c);
        expect_cut_at_field_end<7>(c);
    }
    // A whole character ending the field is kept.
    FieldThenMore<8> rec{};
    std::memcpy(rec.field, "abcde\xe2\x82\xac", 8);
    std::memcpy(rec.more, "\xff", 1);
    EXPECT_EQ(captured([&] { json_stream().object().field("f", rec.field); }),
              kJson + "{ \"f\": \"abcde\xe2\x82\xac\" }");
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
