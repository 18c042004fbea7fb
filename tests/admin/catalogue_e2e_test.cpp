// The log-type catalogue and the auto maintenance settings end to end.
#include "admin_fixture.h"

#include "json_ptr.h"

#include <memory>
#include <vector>

namespace {
using Json = json_ptr;

// Seeds and logs in an administrator as Accounts does. catalogue posts to "/1015", checks the JSON
// header and parses the rest; a reply that does not parse gives an empty Json, which ASSERT_TRUE
// catches.
class Catalogue : public AdminTest {
protected:
    std::string admin;
    void SetUp() override {
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
    ProcessResult as_admin(const std::string &path, const std::string &body) { return post(path, body, admin); }
    Json catalogue(const std::string &body) {
        auto r = as_admin("/1015", body);
        EXPECT_EQ(r.out.compare(0, kJson.size(), kJson), 0);
        return Json(json_tokener_parse(r.out.c_str() + kJson.size()));
    }
    // Sets "oem_type" and adds the parameter only when setting it fails, so the helper works
    // whether or not the store already holds it.
    void set_oem(int v) {
        ScopedRootEnv env(root.dir());
        std::string t = std::to_string(v);
        if (set_param_value(VODAVED_DB, "oem_type", t.c_str()) != 0) {
            ASSERT_EQ(add_param_value(VODAVED_DB, "oem_type", t.c_str()), 0);
        }
        vdb_close_all();
    }
};

// json-c aborts on an array call with anything but an array: a reply of
// another shape fails the checks instead.
json_object *item(json_object *list, size_t i) {
    return json_object_is_type(list, json_type_array) ? json_object_array_get_idx(list, i) : nullptr;
}

// For anything that is not an array the list stays empty; an element without "key" gives 0, since
// json-c reads a null object as 0.
std::vector<int> keys(json_object *list) {
    std::vector<int> out;
    for (size_t i = 0; json_object_is_type(list, json_type_array) && i < json_object_array_length(list); ++i) {
        json_object *k = nullptr;
        json_object_object_get_ex(item(list, i), "key", &k);
        out.push_back(json_object_get_int(k));
    }
    return out;
}

json_object *member(json_object *o, const char *k) {
    json_object *v = nullptr;
    return json_object_object_get_ex(o, k, &v) ? v : nullptr;
}

TEST_F(Catalogue, ListsSixMainTypesWithTheirSubTypes) {
    // Names come from the translation file for the language sent in "lan": "Start" is the name
    // listed for sub-type 101.
    root.write("/opt/app/trans/de.json", R"({"3":"Bedienung","10":"Alle","101":"Start"})");
    Json j = catalogue(R"({"lan":"de"})");
    ASSERT_TRUE(j);
    json_object *mains = member(j.get(), "mainType");
    EXPECT_EQ(keys(mains), (std::vector<int>{1, 2, 4, 8, 32, 64}));
    EXPECT_STREQ(json_object_get_string(member(item(mains, 2), "name")), "Bedienung");
    json_object *subs = member(j.get(), "subType");
    ASSERT_TRUE(json_object_is_type(subs, json_type_array));
    ASSERT_EQ(json_object_array_length(subs), 6u);
    struct Case {
        size_t main;
        size_t count;
    } counts[] = {{0, 1}, {1, 31}, {2, 70}, {3, 17}, {4, 14}, {5, 5}};
    for (const auto &c : counts)
        EXPECT_EQ(keys(json_object_array_get_idx(subs, c.main)).size(), c.count) << c.main;
    std::vector<int> op = keys(json_object_array_get_idx(subs, 2));
    ASSERT_EQ(op.size(), 70u);
    EXPECT_EQ(op[0], 10);
    EXPECT_EQ(op[1], 101);
    EXPECT_EQ(op[43], 143);
    EXPECT_EQ(op[44], 200);
    EXPECT_EQ(op.back(), 225);
    json_object *first_op = item(item(subs, 2), 1);
    EXPECT_STREQ(json_object_get_string(member(first_op, "name")), "Start");

    std::vector<int> ev = keys(json_object_array_get_idx(subs, 1));
    ASSERT_FALSE(ev.empty());
    // pos returns ev.size() for a key that is not listed, which the check on 15 relies on.
    auto pos = [&](int k) { return std::find(ev.begin(), ev.end(), k) - ev.begin(); };
    EXPECT_EQ(pos(15), long(ev.size())); // not listed
    EXPECT_GT(pos(37), pos(41));
    EXPECT_EQ(pos(42), pos(37) + 1);
    EXPECT_EQ(ev.back(), 44);

    // With oem_type 90 the event list holds 33 keys, with 14 to 17 at positions 4 to 7, so 15 now
    // appears.
    set_oem(90);
    j = catalogue("{}"); // no language: the keys, empty names
    ev = keys(item(member(j.get(), "subType"), 1));
    ASSERT_EQ(ev.size(), 33u);
    EXPECT_EQ(std::vector<int>(ev.begin() + 4, ev.begin() + 8), (std::vector<int>{14, 15, 16, 17}));

    // A body that does not parse gets this fixed error object rather than the catalogue.
    EXPECT_EQ(as_admin("/1015", "{").out, kJson + "{status:\"CGI ERROR\"}");
}

TEST_F(Catalogue, MaintenanceTakesOnlyTheAllowedValues) {
    // Before anything is set, both settings read back as 0.
    EXPECT_EQ(as_admin("/1016", "").out, kJson + "{ \"logRetention\": 0, \"photoRetention\": 0 }");
    // Refused: log retention 3, 13 and -2, a missing photoRetention, a value sent as a string, and
    // a body that does not parse.
    const char *refused[] = {R"({"logRetention":3,"photoRetention":0})", R"({"logRetention":13,"photoRetention":0})",
                             R"({"logRetention":-2,"photoRetention":0})", R"({"logRetention":2})",
                             R"({"logRetention":"2","photoRetention":2})", "{"};
    core.clear_journal();
    for (const char *b : refused) {
        SCOPED_TRACE(b);
        EXPECT_EQ(as_admin("/1017", b).out, "");
    }
    // None of the refused bodies sent a 2102 request to the core service.
    EXPECT_TRUE(core.journal(2102).empty());
    // 12 and -1 are accepted, read back unchanged, and cause exactly one 2102 request.
    EXPECT_EQ(as_admin("/1017", R"({"logRetention":12,"photoRetention":-1})").out, kText + "OK");
    EXPECT_EQ(as_admin("/1016", "").out, kJson + "{ \"logRetention\": 12, \"photoRetention\": -1 }");
    EXPECT_EQ(core.journal(2102).size(), 1u);
    EXPECT_EQ(as_admin("/1017", R"({"logRetention":1,"photoRetention":0})").out, kText + "OK");
}
} // namespace
