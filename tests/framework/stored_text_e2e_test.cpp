// A store whose rows were written behind the import's back, every checked
// text field filled to its last byte with no NUL and every other byte 0x7F:
// no route reads a text past its field. Each reply shows a field's letters
// at most as many times as the field is long, never runs from a full field
// on into the bytes after it, and never shows the account's password
// digest. In the sanitizer build a read past a record (an account array, a
// stack copy) fails the run by itself.
#include "program_routes.h"
#include "record_kinds.h"
#include "store_effect.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kGap = 0x7f; // every byte of a row that is not text
constexpr int kRows = 100;  // the longest table (the accounts)
constexpr size_t kNameAt = 8, kDigestAt = 72; // the account record's name and password digest
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; // one for each field while they last

struct Fill {
    char letter;
    size_t size;
};

class StoredTexts : public StoreEffect {
protected:
    std::map<char, size_t> sizes; // each field's letter and its size
    char name = 0, digest = 0;    // the letters of the accounts' names and password digests

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreEffect::SetUp());
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO records VALUES(?1, '', ?2, ?3)", -1, &st, nullptr),
                  SQLITE_OK);
        size_t next = 0;
        for (size_t k = 0; k < store_record_kind_count; ++k) {
            const record_kind &rk = store_record_kinds[k];
            if (!rk.text_count)
                continue;
            std::string row(rk.size, kGap);
            for (size_t t = 0; t < rk.text_count; ++t) {
                const char letter = kLetters[next++ % (sizeof kLetters - 1)];
                row.replace(rk.texts[t].offset, rk.texts[t].size, rk.texts[t].size, letter);
                sizes[letter] = std::max(sizes[letter], rk.texts[t].size);
                if (std::string(rk.kind) == "user" && rk.texts[t].offset == kNameAt)
                    name = letter;
                if (std::string(rk.kind) == "user" && rk.texts[t].offset == kDigestAt)
                    digest = letter;
            }
            for (int id = 0; id < kRows; ++id) {
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, rk.kind, -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 2, id);
                sqlite3_bind_blob(st, 3, row.data(), int(row.size()), SQLITE_STATIC);
                ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
            }
        }
        sqlite3_finalize(st);
        ASSERT_TRUE(name && digest) << "the accounts' texts are checked by the import";
    }

    // What in `reply` was read past a text field, or "".
    std::string overrun(const std::string &reply) const {
        if (reply.find(std::string(8, digest)) != std::string::npos)
            return "the password digest";
        for (size_t i = 0; i < reply.size();) {
            auto it = sizes.find(reply[i]);
            size_t run = 1;
            while (i + run < reply.size() && reply[i + run] == reply[i])
                ++run;
            if (it != sizes.end()) {
                if (run > it->second)
                    return std::string(run, reply[i]).substr(0, 8) + "... " + std::to_string(run) + " bytes";
                const char after = i + run < reply.size() ? reply[i + run] : '"';
                if (run == it->second && (after == kGap || sizes.count(after)))
                    return "a full field and the bytes after it";
            }
            i += run;
        }
        return "";
    }
};

TEST_F(StoredTexts, NoRouteReadsATextPastItsField) {
    std::vector<CgiRequest> requests;
    for (const char *path : kProgramRoutes)
        requests.push_back({.method = "GET", .path = path});
    // The account routes that compare and pass on stored names; an edit that
    // changes nothing compares two copies that hold no NUL at all.
    requests.push_back({.method = "POST", .path = "/6072", .body = R"({"id":0})"});
    requests.push_back({.method = "POST", .path = "/6072", .body = R"({"id":2,"name":"x","password":"y"})"});
    requests.push_back({.method = "POST", .path = "/6073", .body = R"({"id":1,"type":0})"});
    requests.push_back({.method = "POST", .path = "/6071", .body = R"({"name":"x","password":"y","type":1,)"
                                                                 R"("permission":0,"remotePermission":0})"});
    requests.push_back({.method = "POST", .path = "/1000", .body = R"({"userName":"x","md5":"y"})"});
    requests.push_back({.method = "GET", .path = "/6070"});
    bool listed = false;
    for (CgiRequest &req : requests) {
        SCOPED_TRACE(req.method + " " + req.path + " " + req.body);
        req.content_type = "application/json";
        req.cookie = login_cookie();
        const std::string reply = run(req).out;
        EXPECT_EQ(overrun(reply), "") << ::testing::PrintToString(reply.substr(0, 400));
        if (req.path == "/6070")
            listed = listed || reply.find('"' + std::string(64, name) + '"') != std::string::npos;
    }
    EXPECT_TRUE(listed) << "the account list shows each name whole, 64 bytes";
}

} // namespace
