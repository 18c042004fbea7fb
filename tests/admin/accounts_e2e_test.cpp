/*
 * Drives the account routes end to end through the real webcgi: each test seeds accounts straight
 * into the store with seed, sends JSON bodies with post or as_admin, then reads the stored records
 * back with slot and counts sessions with sessions_of. The Accounts fixture seeds slot 0 as an
 * administrator and logs it in before every test, so each request runs as an authorised caller
 * unless a test picks another cookie. Cases cover adds, edits, deletions, the list, a full table,
 * concurrent adds, bodies that are not UTF-8, refused store writes, a held session store, the
 * store tool and the notices journalled by the core service.
 */
#include "admin_fixture.h"

#include <sqlite3.h>

#include <set>
#include <thread>

namespace {
// SetUp seeds slot 0 with type 0 and keeps its cookie; the ASSERT makes a failed login a fatal
// SetUp failure, so gtest skips the test body.
class Accounts : public AdminTest {
protected:
    std::string admin;
    void SetUp() override {
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
    // Every call made through here carries the cookie taken in SetUp.
    ProcessResult as_admin(const std::string &path, const std::string &body) { return post(path, body, admin); }
};

// The "%s" is a marker that new_user replaces, not a printf format. The 40-character run of '1' is
// what AddStoresTheAccount expects to become a mask of 0xffffffff.
const std::string kNew = "{\"name\":\"%s\",\"password\":\"" + std::string(kOtherMd5) +
                         "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,"
                         "\"localliveview\":\"1111111111111111111111111111111111111111\",\"remoteLiveView\":1}";
// Only the first "%s" is replaced, and the name goes in unescaped, so raw bytes reach the server
// exactly as given. An empty name leaves "name":"" in the body.
std::string new_user(const std::string &name) {
    std::string b = kNew;
    return b.replace(b.find("%s"), 2, name);
}

// Slot 0 holds the administrator, so the first free slot is 1, hence the reply "id=1"; the new
// account must also be able to log in with its digest.
TEST_F(Accounts, AddStoresTheAccount) {
    EXPECT_EQ(as_admin("/6071", new_user("op")).out, kText + "id=1");
    user u = slot(1);
    EXPECT_EQ(u.enable, 1);
    EXPECT_STREQ(u.name, "op");
    EXPECT_STREQ(u.password, kOtherMd5);
    EXPECT_EQ(u.type, 1);
    EXPECT_EQ(u.permission, -1);
    EXPECT_EQ(u.localliveview_mask, 0xffffffffu);
    EXPECT_EQ(strlen(u.localliveview), 40u);
    // remoteLiveView 1 in the body shows up as remote_rights[0], while remote_rights[1] stays 0.
    EXPECT_EQ(u.remote_rights[0], 1);
    EXPECT_EQ(u.remote_rights[1], 0);
    EXPECT_STREQ(u.added_mark, "0");
    EXPECT_FALSE(login("op", kOtherMd5).empty());
}

// Slot 5 holds a name of 31 characters, so the same name followed by "xyz" is still a duplicate;
// the refused bodies (empty name, empty or missing password, type 4, permission -2, no
// remotePermission, no JSON) are each answered with an empty reply.
TEST_F(Accounts, AddRefusals) {
    std::string name31(31, 'n');
    seed(5, name31, kSecretMd5, 1);
    struct Case {
        std::string body, out;
    } cases[] = {
        {new_user("admin"), kText + "SAMEUSER"},
        {new_user(name31 + "xyz"), kText + "SAMEUSER"}, // compared with 31 characters
        {new_user(""), ""},
        {"{\"name\":\"x\",\"password\":\"\",\"type\":1,\"permission\":0,\"remotePermission\":0}", ""},
        {"{\"name\":\"x\",\"type\":1,\"permission\":0,\"remotePermission\":0}", ""},
        {"{\"name\":\"x\",\"password\":\"p\",\"type\":4,\"permission\":0,\"remotePermission\":0}", ""},
        {"{\"name\":\"x\",\"password\":\"p\",\"type\":1,\"permission\":-2,\"remotePermission\":0}", ""},
        {"{\"name\":\"x\",\"password\":\"p\",\"type\":1,\"permission\":0}", ""},
        {"not json", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(as_admin("/6071", c.body).out, c.out);
    }
    // Starting at -1 makes a failed read show up as a mismatch; the expected count of 2 is the
    // administrator plus slot 5, so none of the refused cases stored an account.
    int count = -1;
    {
        // The store read runs inside the temporary root, and vdb_close_all releases its handles
        // before the scope ends, as seed and slot do.
        ScopedRootEnv env(root.dir());
        read_user_count(VODAVED_DB, &count);
        vdb_close_all();
    }
    EXPECT_EQ(count, 2);
}

// Slot 0 and the seeds in 1..98 leave only slot 99, so one add succeeds; with all 100 slots taken,
// even the unparsable body "anything" gets FAILED_FULL.
TEST_F(Accounts, FullTableAtOneHundred) {
    for (int i = 1; i < 99; ++i)
        seed(i, std::string("u").append(std::to_string(i)), kSecretMd5, 1);
    EXPECT_EQ(as_admin("/6071", new_user("last")).out, kText + "id=99");
    EXPECT_EQ(as_admin("/6071", new_user("more")).out, kText + "FAILED_FULL");
    EXPECT_EQ(as_admin("/6071", "anything").out, kText + "FAILED_FULL");
}

// Twelve threads post adds at once. Each reply must carry an id, all the ids must differ, and
// slots 1 to 12 must hold twelve distinct enabled names, so no two adds took the same slot or
// overwrote each other.
TEST_F(Accounts, AddsAtTheSameInstantKeepEveryAccount) {
    constexpr int kRequests = 12;
    std::vector<std::string> replies(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&, i] { replies[size_t(i)] = as_admin("/6071", new_user(std::string("c").append(std::to_string(i)))).out; });
    for (auto &t : threads)
        t.join();
    const std::string id_reply = std::string(kText).append("id=");
    std::set<std::string> ids;
    for (const auto &r : replies) {
        ASSERT_EQ(r.compare(0, id_reply.size(), id_reply), 0) << r;
        // Dropping the header leaves "id=N", so the set counts distinct ids.
        ids.insert(r.substr(kText.size()));
    }
    EXPECT_EQ(ids.size(), size_t(kRequests));
    std::set<std::string> names;
    for (int id = 1; id <= kRequests; ++id) {
        user u = slot(id);
        EXPECT_EQ(u.enable, 1) << id;
        names.insert(u.name);
    }
    EXPECT_EQ(names.size(), size_t(kRequests));
    // c0 and c11 are the first and the last names sent, so both ends of the run must have been
    // stored.
    EXPECT_EQ(names.count("c0") + names.count("c11"), 2u);
}

// Slots 2 and 3 hold bob and carol. Renaming bob to carol is a duplicate; a body without an id, an
// empty slot 7, id 100 and types 4 and -1 are each answered with an empty reply; the last case is
// applied.
TEST_F(Accounts, EditChangesOnlyExistingAccounts) {
    seed(2, "bob", kSecretMd5, 1);
    seed(3, "carol", kSecretMd5, 1);
    struct Case {
        std::string body, out;
    } cases[] = {
        {"{\"id\":2,\"name\":\"bob\",\"remoteEvent\":1}", kText + "OK"},
        {"{\"id\":2,\"name\":\"carol\"}", kText + "SAMEUSER"},
        {"{\"name\":\"bobby\"}", ""},         // no id: never slot 0
        {"{\"id\":7,\"name\":\"ghost\"}", ""}, // no account in slot 7
        {"{\"id\":100,\"name\":\"x\"}", ""},
        {"{\"id\":2,\"type\":4}", ""},
        {"{\"id\":2,\"type\":-1}", ""},
        {"{\"id\":2,\"password\":\"\",\"localplayback\":\"01\",\"type\":2}", kText + "OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(as_admin("/6072", c.body).out, c.out);
    }
    user bob = slot(2);
    EXPECT_STREQ(bob.name, "bob");
    EXPECT_STREQ(bob.password, kSecretMd5); // an empty digest kept the stored one
    EXPECT_EQ(bob.type, 2);
    EXPECT_STREQ(bob.localplayback, "01");
    EXPECT_EQ(bob.remote_rights[4], 1);
    EXPECT_EQ(bob.permission, 3); // not changed by an edit
    // The refused edits of slots 7 and 0 created and changed nothing.
    EXPECT_EQ(slot(7).enable, 0);
    EXPECT_STREQ(slot(0).name, "admin");
}

// A body that is not UTF-8 does not parse: it changes nothing, and the list
// stays readable by a strict JSON reader. Valid multi-byte text is kept.
TEST_F(Accounts, BodyThatIsNotUtf8ChangesNothing) {
    seed(2, "bob", kSecretMd5, 1);
    // Each of the four names is a byte sequence that is not valid UTF-8, and each is sent both as
    // an edit and as an add.
    for (const char *name : {"\xff\xfe", "b\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        // PrintToString shows the raw bytes in escaped form in the trace.
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        EXPECT_EQ(as_admin("/6072", std::string("{\"id\":2,\"name\":\"") + name + "\",\"type\":2}").out, "");
        EXPECT_EQ(as_admin("/6071", new_user(name)).out, "");
    }
    user bob = slot(2);
    EXPECT_STREQ(bob.name, "bob");
    EXPECT_EQ(bob.type, 1);
    // bob keeps his seeded name and type 1, and slot 3 stays empty.
    EXPECT_EQ(slot(3).enable, 0);
    EXPECT_EQ(as_admin("/6072", "{\"id\":2,\"name\":\"b\xc3\xb6" "b\"}").out, kText + "OK");
    EXPECT_STREQ(slot(2).name, "b\xc3\xb6" "b");
}

// The highest type and slot, and the lowest permission, are taken.
TEST_F(Accounts, EdgeValuesAreAccepted) {
    // Slot 99 is the last slot of the table; an edit of it to type 3 must be accepted.
    seed(99, "last", kSecretMd5, 1);
    EXPECT_EQ(as_admin("/6072", R"({"id":99,"type":3})").out, kText + "OK");
    EXPECT_EQ(slot(99).type, 3);
    std::string body = new_user("top");
    // "\"type\":1" is 8 characters long, so exactly that text becomes "\"type\":3"; the template
    // holds it once.
    body.replace(body.find("\"type\":1"), 8, "\"type\":3");
    // Slots 1 to 98 are empty here, so the add takes slot 1.
    EXPECT_EQ(as_admin("/6071", body).out, kText + "id=1");
    EXPECT_EQ(slot(1).type, 3);
    EXPECT_EQ(slot(1).permission, -1);
}

// Two logins give bob two sessions. Editing only a channel text keeps them both; a new password
// ends both, so the old cookie gets 401 and the old digest no longer logs in. A deletion without a
// type, or of id 100, changes nothing, while a proper one clears the slot and ends bob's new
// session; the administrator's single session survives.
TEST_F(Accounts, PasswordChangeAndDeletionEndTheAccountsSessions) {
    seed(2, "bob", kSecretMd5, 1);
    std::string bob1 = login("bob", kSecretMd5), bob2 = login("bob", kSecretMd5);
    EXPECT_EQ(as_admin("/6072", "{\"id\":2,\"localliveview\":\"1\"}").out, kText + "OK");
    EXPECT_EQ(sessions_of("bob"), 2); // a channel text is no reason to log out
    EXPECT_EQ(as_admin("/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}").out, kText + "OK");
    EXPECT_EQ(sessions_of("bob"), 0);
    EXPECT_EQ(run({.path = "/6070", .cookie = bob1}).out, k401);
    EXPECT_TRUE(login("bob", kSecretMd5).empty());
    std::string bob3 = login("bob", kOtherMd5);
    ASSERT_FALSE(bob3.empty());

    EXPECT_EQ(as_admin("/6073", "{\"id\":2}").out, "");       // no type: nothing written
    EXPECT_EQ(as_admin("/6073", "{\"id\":100,\"type\":1}").out, "");
    EXPECT_EQ(slot(2).enable, 1);
    EXPECT_EQ(as_admin("/6073", "{\"id\":2,\"type\":1}").out, kText + "OK");
    EXPECT_EQ(slot(2).enable, 0);
    EXPECT_STREQ(slot(2).name, "");
    EXPECT_EQ(run({.path = "/6070", .cookie = bob3}).out, k401);
    EXPECT_EQ(sessions_of("admin"), 1);
}

// A store that refuses every write of an account: a planted trigger, so the
// reads of the rights check and of the handler still work.
void refuse_account_writes(const TempRoot &root) {
    // The store file is opened directly, and the busy timeout waits up to 5000 ms if another
    // connection holds its lock.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // The trigger aborts only inserts into records whose kind is 'user', so account writes fail
    // while reads still succeed.
    const char *sql = "CREATE TRIGGER refuse_user BEFORE INSERT ON records WHEN NEW.kind = 'user' "
                      "BEGIN SELECT RAISE(ABORT, 'planted'); END;";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A failed store write is reported as the route reports a failure, never
// as "OK": the account, its sessions and the core service are left as they
// were.
TEST_F(Accounts, AFailedStoreWriteIsNoSuccess) {
    // bob is logged in first, so the test can check that his one session survives.
    seed(2, "bob", kSecretMd5, 1);
    const std::string bob = login("bob", kSecretMd5);
    ASSERT_FALSE(bob.empty());
    refuse_account_writes(root);
    // The journal is cleared after the setup, so only notices caused by the requests below are
    // counted.
    core.clear_journal();
    const struct {
        const char *path;
        std::string body;
        // This default applies to each case that gives no third value; the password edit expects
        // an empty reply instead.
        std::string out = kText + "CGI ERROR";
    } cases[] = {
        {"/6071", new_user("op")},
        {"/6073", "{\"id\":2,\"type\":1}"},
        // the sessions it ends inside the edit stay with the refused write
        {"/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(as_admin(c.path, c.body).out, c.out);
    }
    // bob's name, digest and enabled flag are unchanged, slot 1 is still empty, and no 3505 notice
    // or oplog row with sub_type 204 was written.
    EXPECT_STREQ(slot(2).name, "bob");
    EXPECT_STREQ(slot(2).password, kSecretMd5);
    EXPECT_EQ(slot(2).enable, 1);
    EXPECT_EQ(slot(1).enable, 0);
    EXPECT_EQ(sessions_of("bob"), 1);
    EXPECT_TRUE(core.journal(3505).empty());
    for (const auto &row : core.oplog())
        EXPECT_NE(row.sub_type, 204) << "logged " << row.parameter;
}

// Compares the two records byte for byte over the whole struct, so a change to any field counts.
bool same_record(const user &a, const user &b) { return memcmp(&a, &b, sizeof a) == 0; }

// A change that must end the account's sessions, or a logout, while the
// session store cannot be written: no "OK", nothing stored, no notice, and
// the session works as before. The same request once the store is free:
// "OK", the change stored and the session gone.
TEST_F(Accounts, NoSuccessWhileTheSessionsCannotBeEnded) {
    const struct {
        const char *what, *path;
        std::string body;
        std::string refused; // the route's answer to a write that failed
        bool by_bob = false; // sent with bob's own cookie
    } cases[] = {
        {"password", "/6072", "{\"id\":2,\"password\":\"" + std::string(kOtherMd5) + "\"}", ""},
        {"type", "/6072", "{\"id\":2,\"type\":2}", ""},
        {"a right", "/6072", "{\"id\":2,\"remoteEvent\":0}", ""},
        {"name", "/6072", "{\"id\":2,\"name\":\"robert\"}", ""},
        {"delete", "/6073", "{\"id\":2,\"type\":1}", kText + "CGI ERROR"},
        {"logout", "/1014", "{}", kText + "CGI ERROR", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reseeding undoes the change or deletion made by the previous case, and the fresh login
        // is bob's only session, since the previous case ended the earlier ones.
        seed(2, "bob", kSecretMd5, 1);
        const std::string bob = login("bob", kSecretMd5);
        ASSERT_FALSE(bob.empty());
        const user before = slot(2);
        const std::string list = run({.path = "/6070", .cookie = bob}).out;
        // rfind at position 0 checks that the list reply begins with the JSON header, so bob can
        // read the list before the store is held.
        ASSERT_EQ(list.rfind(kJson, 0), 0u) << list;
        // The logout case is sent with bob's own cookie and all the others with the
        // administrator's.
        const std::string &cookie = c.by_bob ? bob : admin;
        core.clear_journal();
        {
            SessionStoreHeld held(root);
            ASSERT_TRUE(held.ok());
            EXPECT_EQ(post(c.path, c.body, cookie).out, c.refused);
            EXPECT_TRUE(same_record(slot(2), before)) << "the account was changed";
            EXPECT_TRUE(core.journal(3505).empty()) << "the core service was told of a change";
            EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out, list);
        }
        EXPECT_EQ(sessions_of("bob"), 1);
        EXPECT_EQ(post(c.path, c.body, cookie).out, kText + "OK");
        EXPECT_EQ(run({.path = "/6070", .cookie = bob}).out, k401);
        EXPECT_EQ(sessions_of("bob"), 0);
        // A logout ends the session but leaves the stored record equal to before; every other case
        // has changed the record.
        EXPECT_EQ(same_record(slot(2), before), c.by_bob) << "only the logout leaves the account as it was";
    }
    EXPECT_EQ(sessions_of("admin"), 1);
}

TEST_F(Accounts, ListShowsEnabledAccountsWithoutDigests) {
    // Rights 0x1 set only bit 0, so among dave's remote flags only remoteLiveView is 1, while the
    // administrator's default 0x3ff sets all ten. Only enabled slots are listed, in id order, and
    // neither the word "password" nor the digest appears.
    seed(4, "dave", kSecretMd5, 2, 0x1);
    auto r = run({.path = "/6070", .cookie = admin});
    EXPECT_EQ(r.out.find("password"), std::string::npos);
    EXPECT_EQ(r.out.find(kSecretMd5), std::string::npos);
    EXPECT_EQ(r.out,
              kJson + "[ { \"id\": 0, \"enable\": 1, \"name\": \"admin\", \"type\": 0, \"permission\": 3, "
                      "\"localLiveView\": 1, \"localPlayback\": 1, \"localRetrieve\": 1, \"localSmartAnalysis\": 1, "
                      "\"localEvent\": 1, \"localCamera\": 1, \"localStorage\": 1, \"localSettings\": 1, "
                      "\"localStatus\": 1, \"localShutdown\": 1, \"localliveview\": \"1111\", \"localplayback\": "
                      "\"1100\", \"remotePermission\": 5, \"remoteLiveView\": 1, \"remotePlayback\": 1, "
                      "\"remoteRetrieve\": 1, \"remoteSmartAnalysis\": 1, \"remoteEvent\": 1, \"remoteCamera\": 1, "
                      "\"remoteStorage\": 1, \"remoteSettings\": 1, \"remoteStatus\": 1, \"remoteShutdown\": 1, "
                      "\"remoteliveview\": \"0011\", \"remoteplayback\": \"0001\" }, { \"id\": 4, \"enable\": 1, "
                      "\"name\": \"dave\", \"type\": 2, \"permission\": 3, \"localLiveView\": 1, \"localPlayback\": 1, "
                      "\"localRetrieve\": 1, \"localSmartAnalysis\": 1, \"localEvent\": 1, \"localCamera\": 1, "
                      "\"localStorage\": 1, \"localSettings\": 1, \"localStatus\": 1, \"localShutdown\": 1, "
                      "\"localliveview\": \"1111\", \"localplayback\": \"1100\", \"remotePermission\": 5, "
                      "\"remoteLiveView\": 1, \"remotePlayback\": 0, \"remoteRetrieve\": 0, \"remoteSmartAnalysis\": 0, "
                      "\"remoteEvent\": 0, \"remoteCamera\": 0, \"remoteStorage\": 0, \"remoteSettings\": 0, "
                      "\"remoteStatus\": 0, \"remoteShutdown\": 0, \"remoteliveview\": \"0011\", \"remoteplayback\": "
                      "\"0001\" } ]");
    EXPECT_EQ(run({.path = "/6077", .cookie = admin}).out, kText + "OK");
}

using StoreTool = AdminTest;

TEST_F(StoreTool, CreatesTheFirstAdministratorOfAFreshStore) {
    // The tool finds its store through NVR_ROOT, pointed at the temporary root.
    EnvMap env{{"NVR_ROOT", root.dir()}};
    auto tool = built_program("webcgi/admin/nvr-store-user");
    // Without a password argument, or with an empty one, the tool exits with 2 and creates no
    // account.
    EXPECT_EQ(run_process(tool, {"add-admin", "boss"}, env, "").exit_code, 2);
    EXPECT_EQ(run_process(tool, {"add-admin", "boss", ""}, env, "").exit_code, 2);
    EXPECT_TRUE(login("boss", kSecretMd5).empty());
    // "-" makes the tool read the password from standard input; the later login with kSecretMd5
    // shows that the trailing newline is not kept in the password.
    auto r = run_process(tool, {"add-admin", "boss", "-"}, env, "secret\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "id=0\n");
    EXPECT_EQ(run_process(tool, {"add-admin", "boss2", "x"}, env, "").exit_code, 1); // not a fresh store
    std::string boss = login("boss", kSecretMd5);
    ASSERT_FALSE(boss.empty());
    EXPECT_EQ(post("/6071", new_user("op"), boss).out, kText + "id=1");
    EXPECT_EQ(slot(0).type, USER_TYPE_ADMIN);
}
} // namespace

namespace {
using Notices = AdminTest;

// Five requests are sent: an add, a duplicate add, an edit, a deletion and "/6077". The journal
// for 3505 must hold four notices: empty ones for the add and for "/6077", and for the edit and
// the deletion four bytes holding 1 in little-endian order, matching id 1. The duplicate add sends
// none.
TEST_F(Notices, EveryChangeTellsTheCoreService) {
    seed(0, "admin", kSecretMd5, 0);
    std::string admin = login("admin", kSecretMd5);
    core.clear_journal();
    EXPECT_EQ(post("/6071", new_user("op"), admin).out, kText + "id=1");
    EXPECT_EQ(post("/6071", new_user("op"), admin).out, kText + "SAMEUSER");
    EXPECT_EQ(post("/6072", "{\"id\":1,\"type\":2}", admin).out, kText + "OK");
    EXPECT_EQ(post("/6073", "{\"id\":1,\"type\":2}", admin).out, kText + "OK");
    EXPECT_EQ(post("/6077", "", admin).out, kText + "OK");
    auto notes = core.journal(3505);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].size, 0u);
    EXPECT_EQ(notes[1].data, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(notes[2].data, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(notes[3].size, 0u);
    std::vector<OplogRow> log;
    for (const auto &row : core.oplog())
        if (row.sub_type == 204)
            log.push_back(row);
    // Only rows with sub_type 204 are kept; two are expected, with parameters 921 and 922 in that
    // order, the second made by "admin".
    ASSERT_EQ(log.size(), 2u); // an edit writes none
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 921);
    EXPECT_EQ(log[1].parameter, 922);
    EXPECT_EQ(log[1].user, "admin");
}
} // namespace
