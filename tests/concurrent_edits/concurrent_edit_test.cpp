// Requests that change different fields of one stored record at once,
// through the real webcgi, one process per request: every field ends with
// what its own writer last had acknowledged, and no acknowledged change is
// ever undone by another writer's request.
#include "coresvc_fixture.h"
#include "store_records.h"
#include "system_store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {
constexpr auto kDuration = std::chrono::seconds(3);

// The stored row, read on a connection of the caller's own (the writers'
// threads must not share the test's NVR_ROOT environment).
template <class T> bool read_row(const std::string &file, const char *kind, int id, T &out) {
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM records WHERE kind = ?1 AND key = '' AND id = ?2", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, kind, -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, id);
            if (sqlite3_step(st) == SQLITE_ROW && size_t(sqlite3_column_bytes(st, 0)) == sizeof(T)) {
                std::memcpy(&out, sqlite3_column_blob(st, 0), sizeof(T));
                ok = true;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

// One writer: the request that sets its field to value n, the reply that
// acknowledges it, and how its field reads from a stored record.
template <class T> struct Writer {
    const char *name;
    std::function<std::string(int n)> path_and_body; // "path\nbody"
    std::string ack;
    std::function<std::string(const T &)> field;
    std::function<std::string(int n)> value;
};

class ConcurrentEdits : public WebcgiCoreTest {
protected:
    std::string cookie;
    void SetUp() override { cookie = login_cookie("admin"); }
    void TearDown() override { vdb_close_all(); }

    template <class F> void in_store(F f) {
        ScopedRootEnv scoped(root.dir());
        f();
        vdb_close_all();
    }

    // Runs every writer in its own thread for kDuration. Before each request
    // a writer checks that its field still holds its last acknowledged value;
    // afterwards every field must hold it.
    template <class T> void run_writers(const char *kind, int id, const std::vector<Writer<T>> &writers) {
        const std::string file = root.path(VODAVED_DB);
        std::vector<int> last(writers.size(), -1), sent(writers.size(), 0), undone(writers.size(), 0);
        std::vector<std::string> failures(writers.size());
        const auto until = std::chrono::steady_clock::now() + kDuration;
        std::vector<std::thread> threads;
        for (size_t w = 0; w < writers.size(); ++w)
            threads.emplace_back([&, w] {
                const Writer<T> &wr = writers[w];
                for (int n = 1; std::chrono::steady_clock::now() < until; ++n) {
                    T rec;
                    if (last[w] >= 0 && read_row(file, kind, id, rec) && wr.field(rec) != wr.value(last[w]))
                        undone[w]++;
                    std::string pb = wr.path_and_body(n);
                    size_t nl = pb.find('\n');
                    auto r = run({.method = "POST", .path = pb.substr(0, nl), .body = pb.substr(nl + 1),
                                  .content_type = "application/json", .cookie = cookie});
                    sent[w]++;
                    if (r.out == wr.ack)
                        last[w] = n;
                    else if (failures[w].empty())
                        failures[w] = r.out;
                }
            });
        for (auto &t : threads)
            t.join();
        T rec;
        ASSERT_TRUE(read_row(file, kind, id, rec));
        for (size_t w = 0; w < writers.size(); ++w) {
            SCOPED_TRACE(writers[w].name);
            EXPECT_TRUE(failures[w].empty()) << "refused: " << failures[w];
            ASSERT_GT(last[w], 1) << "too few requests to race";
            EXPECT_EQ(undone[w], 0) << "acknowledged changes undone by another request, of " << sent[w];
            EXPECT_EQ(writers[w].field(rec), writers[w].value(last[w]));
        }
    }
};

std::string text(const char *field) { return field; }

// Built with snprintf: g++ 12 warns falsely on "literal" + std::to_string.
template <class... A> std::string format(const char *f, A... args) {
    char b[512];
    std::snprintf(b, sizeof b, f, args...);
    return b;
}

TEST_F(ConcurrentEdits, AccountFieldsEditedAtOnceKeepEveryAcknowledgedChange) {
    in_store([] {
        user u{};
        u.id = 2;
        u.enable = 1;
        std::snprintf(u.name, sizeof u.name, "bob");
        std::snprintf(u.password, sizeof u.password, "5ebe2294ecd0e0f08eab7690d2a6ee69");
        u.type = 1;
        ASSERT_EQ(write_user(VODAVED_DB, &u), 0);
    });
    const char *const keys[] = {"localliveview", "localplayback", "remoteliveview", "remoteplayback"};
    std::vector<Writer<user>> writers;
    for (int k = 0; k < 4; ++k) {
        auto value = [k](int n) { return format("%d:%d", k, n); };
        writers.push_back({keys[k],
                           [k, keys](int n) { return format("/6072\n{\"id\":2,\"%s\":\"%d:%d\"}", keys[k], k, n); },
                           "Content-type: text/plain\r\n\r\nOK",
                           [k](const user &u) {
                               const char *f[] = {u.localliveview, u.localplayback, u.remoteliveview, u.remoteplayback};
                               return text(f[k]);
                           },
                           value});
    }
    run_writers<user>("user", 2, writers);
}

// A camera edit ("/2003"), its account ("/2017") and the record parameters
// ("/6045", which sets the camera's record stream) on one camera at once.
TEST_F(ConcurrentEdits, CameraFieldsEditedAtOnceKeepEveryAcknowledgedChange) {
    in_store([] {
        camera cam{};
        cam.id = 3;
        cam.enable = 1;
        std::snprintf(cam.ipAddr, sizeof cam.ipAddr, "10.0.0.3");
        ASSERT_EQ(write_camera(VODAVED_DB, &cam), 0);
    });
    auto number = [](int n) { return std::to_string(n); };
    std::vector<Writer<camera>> writers = {
        {"/2003 managePort",
         [](int n) {
             return format("/2003\n{\"id\":3,\"type\":1,\"name\":\"cam\",\"enable\":1,\"camProtocol\":0,"
                           "\"ipAddr\":\"10.0.0.3\",\"managePort\":%d,\"transmitProtocol\":0}",
                           n);
         },
         "Content-type: text/plain\r\n\r\nOK", [](const camera &c) { return std::to_string(c.managePort); }, number},
        {"/2017 userName",
         [](int n) { return format("/2017\n{\"id\":3,\"userName\":\"u%d\",\"password\":\"p\"}", n); },
         "Content-type: text/plain\r\n\r\nOK", [](const camera &c) { return text(c.userName); },
         [](int n) { return format("u%d", n); }},
        {"/6045 recordStreamType",
         [](int n) {
             return format("/6045\n{\"cnt\":1,\"chnid\":[3],\"prevRecordOn\":1,\"prevRecordDuration\":5,"
                           "\"postRecordOn\":1,\"postRecordDuration\":30,\"audioEnable\":1,\"camAnr\":0,"
                           "\"recordStreamType\":%d}",
                           n % 3);
         },
         "Content-type: application/json\r\n\r\n{ \"resp\": 0 }",
         [](const camera &c) { return std::to_string(c.record_stream); }, [](int n) { return std::to_string(n % 3); }},
    };
    run_writers<camera>("camera", 3, writers);
}
} // namespace
