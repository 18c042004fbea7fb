// A channel, id, index or count of a body is an integer: a JSON integer of
// 32 bits, or a text of a whole decimal number of 32 bits ("-1" and
// "2147483647" read as those integers). A member of any other type
// names nothing. A channel or id: the route answers as it answers the key out
// of range (-1), writing no store row and sending the core service nothing;
// a key that may hold any integer ("*") is answered as a body the route cannot
// read. A count ("#") names no element, as a count of -1. A channel inside an
// entry ("!", an element of a list of numbers or a member of a list's
// object) refuses the whole body: nothing stored or sent, every other type
// answered alike. An element of a list of numbers is a JSON integer: a text
// of digits names nothing there either. Each row lists the
// key members a route reads; its body holds each of them at the integer the
// row gives (else 1) and the other members given, a body the route acts on.
#include "key_routes.h"
#include "store_effect.h"

#include <json-c/json.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace key_routes;

// 4294967297 is 2^32 + 1: cut to 32 bits it would be channel 1. A text of
// no digits, or only a sign, is no number 0.
const char *const kNotAKey[] = {"\"x\"", "\"1x\"", "true", "false", "null", "[]", "{}", "1.5", "[0]", "{\"a\":0}",
                                "4294967297", "\"4294967297\"", "\"\"", "\"-\""};

int key_value(const KeyRoute &r, const std::string &key) {
    json_object *o = json_tokener_parse(body_with(r, "", "").c_str()), *v = nullptr;
    std::string leaf;
    v = key_get(key_parent(o, key, leaf), leaf);
    const int n = json_object_get_int(v);
    json_object_put(o);
    return n;
}

// What a key that may hold any integer is compared with: the body with the
// row's first key of a bounded range at -1, or, when it has none, a body the
// route cannot read.
std::string refusal(const KeyRoute &r) {
    std::istringstream keys(r.keys);
    for (std::string k; keys >> k;)
        if (k.back() != '*' && k.back() != '#')
            return body_with(r, k, "-1");
    return "[]";
}

class KeyType : public StoreEffect {
protected:
    bool same(const Effect &a, const Effect &b) { return a == b && a.reply == b.reply; }

    template <size_t N> void check(const KeyRoute (&routes)[N]) {
        for (const KeyRoute &r : routes) {
            SCOPED_TRACE(r.path);
            const std::string valid = body_with(r, "", "");
            if (r.setup_path) {
                ASSERT_NE(effect_of(r.setup_path, r.setup_body).writes, std::vector<std::string>{});
            }
            // The first request may create the rows that the next ones only rewrite.
            effect_of(r.path, valid);
            const Effect acted = effect_of(r.path, valid);
            std::istringstream keys(r.keys);
            for (std::string k; keys >> k;) {
                SCOPED_TRACE(k);
                const std::string key = key_name(k);
                const bool count = k.back() == '#', entry = k.back() == '!', element = names_element(key);
                const Effect refused = entry            ? effect_of(r.path, body_with(r, key, "\"x\""))
                                       : k.back() == '*' ? effect_of(r.path, refusal(r))
                                                         : effect_of(r.path, body_with(r, key, "-1"));
                if (!count) {
                    EXPECT_EQ(refused.writes, std::vector<std::string>{});
                    EXPECT_EQ(refused.requests, std::vector<std::string>{});
                }
                EXPECT_FALSE(same(acted, refused)) << "the valid body is refused too: " << ::testing::PrintToString(acted);
                for (const char *value : kNotAKey) {
                    SCOPED_TRACE(value);
                    const Effect e = effect_of(r.path, body_with(r, key, value));
                    EXPECT_EQ(e, refused);
                    EXPECT_EQ(e.reply, refused.reply);
                }
                // Pages may send the digits of a member as text; a list of
                // numbers holds integers.
                const std::string digits = "\"" + std::to_string(key_value(r, key)) + "\"";
                const Effect as_digits = effect_of(r.path, body_with(r, key, digits.c_str()));
                EXPECT_EQ(as_digits, element ? refused : acted) << "the text " << digits;
                if (element) {
                    EXPECT_EQ(as_digits.reply, refused.reply) << "the text " << digits;
                    continue;
                }
                if (entry)
                    continue;
                if (k.back() != '*') {
                    const Effect minus = effect_of(r.path, body_with(r, key, "\"-1\""));
                    EXPECT_EQ(minus, refused) << "the text \"-1\"";
                    EXPECT_EQ(minus.reply, refused.reply) << "the text \"-1\"";
                    continue;
                }
                // A key that may hold any integer takes the text of -1 and of
                // the largest integer as that integer (the integer sent twice:
                // the first may create a row that the next ones only rewrite).
                for (const std::string n : {"-1", "2147483647"}) {
                    SCOPED_TRACE(n);
                    effect_of(r.path, body_with(r, key, n.c_str()));
                    const Effect as_int = effect_of(r.path, body_with(r, key, n.c_str()));
                    const Effect as_text = effect_of(r.path, body_with(r, key, ("\"" + n + "\"").c_str()));
                    EXPECT_EQ(as_text, as_int);
                    EXPECT_EQ(as_text.reply, as_int.reply);
                }
            }
        }
    }
};


// Routes whose body is the bare number of a channel, input or disk: only a
// whole decimal number names one; "1x", "1.5", "1e0", a text or a list are
// answered as a number out of range.
const char *const kNumberRoutes[] = {"/3002", "/4014", "/4015", "/4016", "/4017", "/4024", "/6090", "/6092"};
const char *const kNotANumber[] = {"1x", "1.5", "1e0", "\"1\"", "[1]", "{\"chnid\": 1}", "0x1", "true"};

TEST_F(KeyType, NumberBodiesAreWholeNumbers) {
    for (const char *path : kNumberRoutes) {
        SCOPED_TRACE(path);
        effect_of(path, "1");
        const Effect acted = effect_of(path, "1"), refused = effect_of(path, "-1");
        EXPECT_EQ(refused.writes, std::vector<std::string>{});
        EXPECT_EQ(refused.requests, std::vector<std::string>{});
        EXPECT_FALSE(same(acted, refused)) << "the number 1 is refused too";
        for (const char *body : kNotANumber) {
            SCOPED_TRACE(body);
            const Effect e = effect_of(path, body);
            EXPECT_EQ(e, refused);
            EXPECT_EQ(e.reply, refused.reply);
        }
    }
}

// A plain value that a route reads with the default 0 takes the text "-1" as
// the integer -1: the store holds what the integer -1 stores, not what 0
// does. Each body holds the value at "@".
const char *const kPlainValues[][2] = {
    {"/6063", R"({"alarm": {"camId": 1, "name": "door", "type": 1, "enable": @}})"},
    {"/3303", R"({"wizardEnable": @})"},
    {"/7031", R"({"enable": @, "smtpPort": 25, "enableTls": 0, "enableAttach": 0, "captureInterval": 5})"},
};

TEST_F(KeyType, NumberTextsOfPlainValuesAreTheirInteger) {
    const auto stored = [&] {
        std::string all;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_,
                           "SELECT kind || ' ' || key || ' ' || id || ' ' || hex(data) FROM records"
                           " UNION ALL SELECT name || '=' || value FROM params ORDER BY 1",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            all += reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) + std::string("\n");
        sqlite3_finalize(st);
        return all;
    };
    for (const auto &row : kPlainValues) {
        const char *path = row[0];
        SCOPED_TRACE(path);
        const auto body = [&](const char *value) {
            std::string b = row[1];
            return b.replace(b.find('@'), 1, value);
        };
        const Effect as_int = effect_of(path, body("-1"));
        EXPECT_NE(as_int.writes, std::vector<std::string>{});
        const std::string minus = stored();
        effect_of(path, body("0"));
        EXPECT_NE(stored(), minus) << "the integer -1 stores what 0 does";
        const Effect as_text = effect_of(path, body("\"-1\""));
        EXPECT_EQ(as_text, as_int);
        EXPECT_EQ(as_text.reply, as_int.reply);
        EXPECT_EQ(stored(), minus);
    }
}

TEST_F(KeyType, CameraKeysOfAnotherTypeNameNothing) { check(kCamera); }
TEST_F(KeyType, PlaybackPtzKeysOfAnotherTypeNameNothing) { check(kPlaybackPtz); }
TEST_F(KeyType, EventsAKeysOfAnotherTypeNameNothing) { check(kEventsA); }
TEST_F(KeyType, EventsBKeysOfAnotherTypeNameNothing) { check(kEventsB); }
TEST_F(KeyType, StorageKeysOfAnotherTypeNameNothing) { check(kStorage); }

} // namespace
