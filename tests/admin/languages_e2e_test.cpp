// The language list and the page texts end to end.
#include "admin_fixture.h"

#include <thread>

namespace {
// A valid two-language list in the compact form the file is expected to hold after a write.
const std::string kList = R"({"defaultLan":"en","list":[{"value":"en","name":"English","isDefault":true},)"
                          R"({"value":"de-DE","name":"Deutsch","isDefault":false}]})";

// Logs in as admin and seeds languages.json with "original\n", so each test can see whether a
// request replaced the file.
class Languages : public AdminTest {
protected:
    std::string admin;
    void SetUp() override {
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
        root.write("/opt/app/www/webfile/json/languages.json", "original\n");
    }
    ProcessResult as_admin(const std::string &path, const std::string &body) { return post(path, body, admin); }
    std::string page(const std::string &query) {
        return run({.method = "GET", .path = "/json", .query = query, .cookie = admin}).out;
    }
    std::string list() { return root.read("/opt/app/www/webfile/json/languages.json"); }
};

TEST_F(Languages, ListReplacesTheFileWithTheParsedObject) {
    // Surrounding whitespace is dropped and the file gets the compact object plus one newline; no
    // backup file is left behind.
    EXPECT_EQ(as_admin("/1001", "  " + kList + "\n").out, kText + "OK");
    EXPECT_EQ(list(), R"({"defaultLan":"en","list":[{"value":"en","name":"English","isDefault":true},)"
                      R"({"value":"de-DE","name":"Deutsch","isDefault":false}]})"
                      "\n");
    EXPECT_FALSE(root.exists("/opt/app/www/webfile/json/languages_bak.json"));
}

TEST_F(Languages, RefusedListsLeaveTheFileUnchanged) {
    // Each body fails on one rule: a non-boolean isDefault, an empty or non-array list, an empty
    // defaultLan, path characters in a code, markup or an empty or missing name, text or a second
    // value after the object, a non-object top level, or an empty body.
    const std::string refused[] = {
        R"({"defaultLan":"en","list":[{"value":"en","name":"English","isDefault":1}]})",
        R"({"defaultLan":"en","list":[]})",
        R"({"defaultLan":"en","list":{}})",
        R"({"defaultLan":"","list":[{"value":"en","name":"English","isDefault":true}]})",
        R"({"defaultLan":"en","list":[{"value":"../x","name":"English","isDefault":true}]})",
        R"({"defaultLan":"a/b","list":[{"value":"en","name":"English","isDefault":true}]})",
        R"({"defaultLan":"en","list":[{"value":"en","name":"<script>","isDefault":true}]})",
        R"({"defaultLan":"en","list":[{"value":"en","name":"","isDefault":true}]})",
        R"({"defaultLan":"en","list":[{"value":"en","isDefault":true}]})",
        kList + "trailing text",
        kList + "{}",
        "[1]",
        "",
    };
    for (const auto &b : refused) {
        SCOPED_TRACE(b);
        EXPECT_EQ(as_admin("/1001", b).out, "");
        EXPECT_EQ(list(), "original\n");
    }
}

// Two writers with bodies of about 3 KB race for three rounds. Both must answer OK, and the file
// must end as exactly one of the two lists plus a newline, never a mix of both.
TEST_F(Languages, ParallelWritersLeaveOneWholeList) {
    std::string a = R"({"defaultLan":"en","list":[{"value":"en","name":")" + std::string(3000, 'a') +
                    R"(","isDefault":true}]})";
    std::string b = R"({"defaultLan":"fr","list":[{"value":"fr","name":")" + std::string(3000, 'b') +
                    R"(","isDefault":true}]})";
    for (int round = 0; round < 3; ++round) {
        std::string ra, rb;
        std::thread ta([&] { ra = as_admin("/1001", a).out; });
        std::thread tb([&] { rb = as_admin("/1001", b).out; });
        ta.join();
        tb.join();
        EXPECT_EQ(ra, kText + "OK");
        EXPECT_EQ(rb, kText + "OK");
        const std::string now = list();
        EXPECT_TRUE(now == a + "\n" || now == b + "\n") << now.substr(0, 80);
    }
}

TEST_F(Languages, PageTextsAreTheBlockBetweenItsMarkers) {
    // Blocks open with "{//name.json" and close with "}//name.json". early has only a closing
    // marker, and open is never closed.
    root.write("/opt/app/www/webfile/json/en.json", "}//early.json\n"
                                                    "{//login.json\n"
                                                    "\"user\":\"User\",\n"
                                                    "\"pass\":\"Password\"\n"
                                                    "}//login.json\n"
                                                    "{//setup=network.json\n"
                                                    "\"ip\":\"Address\"\n"
                                                    "}//setup=network.json\n"
                                                    "{//open.json\n"
                                                    "\"a\":\"b\"\n");
    struct Case {
        const char *query, *out;
    } cases[] = {
        {"lang=en&page=login", "{\n\"user\":\"User\",\n\"pass\":\"Password\"\n\n}"},
        {"page=setup&lang=en&sub=network", "{\n\"ip\":\"Address\"\n\n}"},
        {"lang=en&page=early", "\n}"},
        {"lang=en&page=open", "{\n\"a\":\"b\"\n"},
        {"lang=en&page=missing", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(page(c.query), kJson + c.out);
    }
    // A missing or empty page is an error about the page. An unknown language, a language holding
    // a path, or no lang at all is an error about the language.
    EXPECT_EQ(page("lang=en"), kText + "ERROR PAGE.");
    EXPECT_EQ(page("lang=en&page="), kText + "ERROR PAGE.");
    EXPECT_EQ(page("lang=xx&page=login"), kText + "ERROR LANG.");
    EXPECT_EQ(page("lang=../json/en&page=login"), kText + "ERROR LANG.");
    // a code naming a file in a folder below is no code
    root.write("/opt/app/www/webfile/json/sub/en.json", "{//login.json\n\"user\":\"Sub\"\n}//login.json\n");
    EXPECT_EQ(page("lang=sub/en&page=login"), kText + "ERROR LANG.");
    EXPECT_EQ(page("page=login"), kText + "ERROR LANG.");
}

// The block holds 320 lines of 1000 bytes, so 320000 bytes. The reply body is cut to 307199 bytes,
// one less than 300 × 1024.
TEST_F(Languages, LargeBlocksAreCut) {
    std::string file = "{//big.json\n";
    const std::string line = std::string(999, 'x') + "\n";
    for (int i = 0; i < 320; ++i)
        file += line;
    root.write("/opt/app/www/webfile/json/en.json", file);
    std::string out = page("lang=en&page=big");
    ASSERT_EQ(out.compare(0, kJson.size(), kJson), 0);
    EXPECT_EQ(out.size() - kJson.size(), 307199u);
}

// Posting to the upload target answers with nothing.
TEST_F(Languages, UploadTargetWritesNothing) { EXPECT_EQ(as_admin("/1019", "x").out, ""); }
} // namespace
