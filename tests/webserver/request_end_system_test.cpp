// Clients that leave in the middle, through the web server as deployed: an upload
// whose body stops half-way, and downloads whose reader goes away after the
// first bytes of a reply far larger than what the server and the sockets
// hold. The server ends webcgi (its signal, or the pipe it closes), and what
// the request made is gone as after the same request served whole; the next
// one is served as before.
#include "coresvc_fixture.h"
#include "eventually.h"
#include "web_system.h"
#include "raw_http.h"

#include "bytes_text.h"
#include "log_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace {
constexpr int kGoneMs = 10000; // the request needs milliseconds
constexpr size_t kMiB = 1 << 20;

class ClientLeaves : public WebSystem {
protected:
    std::string admin;
    void SetUp() override {
        WebSystem::SetUp();
        if (!HasFatalFailure())
            log_in_admin(admin);
    }
    // Every name under the recorder's folders and the server's temporary
    // folder, the session store's own files aside.
    std::set<std::string> left() const {
        std::set<std::string> names = names_below(server.upload_dir(), "websession");
        for (const char *f : {"/tmp", "/dev/shm", "/var/run/webcgi"})
            names.merge(names_below(root.path(f), "websession"));
        return names;
    }
    void expect_left(const std::set<std::string> &before) {
        std::set<std::string> now;
        EXPECT_TRUE(eventually([&] { return (now = left()) == before; }, kGoneMs));
        for (const auto &n : now)
            EXPECT_TRUE(before.count(n)) << "left: " << n;
    }
    std::string head(const std::string &path, const std::string &type, size_t length) const {
        return "POST /cgi-bin/webcgi" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + admin +
               "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
               "\r\nConnection: close\r\n\r\n";
    }
};

TEST_F(ClientLeaves, MidBodyOfAnUpload) {
    const std::string file = root.path("/mnt/upload.bin");
    root.write("/mnt/upload.bin", std::string(6 * kMiB, 'd'));
    const std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const size_t length = part.size() + 6 * kMiB + std::string("\r\n--XyZ--\r\n").size();
    // (A body to a route that takes no upload is held by the server until it
    // is whole: no program starts for one whose client leaves.)
    for (const char *path : {"/6082", "/1008", "/6321"}) {
        SCOPED_TRACE(path);
        const std::vector<std::string> form = {"-F", "file=@" + file + ";filename=up.bin"};
        const Answer first = curl(path, std::nullopt, admin, form);
        ASSERT_EQ(first.status, 200) << first.body;
        const std::set<std::string> before = left();

        RawHttp client;
        ASSERT_TRUE(client.open(server.port(), head(path, "multipart/form-data; boundary=XyZ", length) + part));
        size_t sent = 0;
        client.send_body(3 * kMiB, 'd', 30000, &sent);
        ASSERT_EQ(sent, 3 * kMiB) << client.received();
        // The part is being written when the client goes.
        ASSERT_TRUE(eventually(
            [&] {
                for (const auto &n : left())
                    if (n.starts_with(root.path("/tmp/cgic")))
                        return true;
                return false;
            },
            30000));
        client.close();
        expect_left(before);

        const Answer next = curl(path, std::nullopt, admin, form);
        EXPECT_EQ(next.status, first.status);
        EXPECT_EQ(next.body, first.body);
        EXPECT_EQ(left(), before);
    }
}

TEST_F(ClientLeaves, MidReplyOfADownload) {
    // The log export's data file, as the core service writes it: entries
    // with a long detail text, about 12 MB of rows.
    constexpr int32_t kEntries = 3000;
    std::string data(reinterpret_cast<const char *>(&kEntries), sizeof kEntries);
    auto entry = std::make_unique<log_export_entry>();
    entry->entry.mainType = 4;
    entry->entry.subType = 201;
    memset(entry->text, 'x', sizeof entry->text - 1);
    for (int i = 0; i < kEntries; ++i)
        data.append(reinterpret_cast<const char *>(entry.get()), sizeof *entry);
    log_export_reply reply{};
    snprintf(reply.path, sizeof reply.path, "/tmp/made.dat");
    core.script(REQUEST_EXPORT_LOG, "data=" + hex(&reply, sizeof reply));

    const std::string big(48 * kMiB, 'b');
    struct Case {
        const char *what, *path;
        std::string body;
        std::function<void()> prepare;
    } cases[] = {
        {"log export", "/1003",
         "{\"language\":\"en-US\",\"startTime\":\"2000-01-01T00:00:00\",\"endTime\":\"2037-12-31T23:59:59\","
         "\"mainType\":4,\"subTypeArr\":[10],\"curPageNum\":1,\"ch\":\"0\",\"na\":1}",
         [&] { root.write("/tmp/made.dat", data); }},
        {"configuration download", "/1013", "{}",
         [&] {
             root.write("/tmp/.export_down_file", "/tmp/config_1.db");
             root.write("/tmp/config_1.db", big);
         }},
        {"diagnosis file", "/6311", "%2Ftmp%2Fdiag.tgz",
         [&] {
             root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tgz");
             root.write("/tmp/diag.tgz", big);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const Answer first = curl(c.path, c.body, admin);
        ASSERT_EQ(first.status, 200);
        ASSERT_GT(first.body.size(), 10 * kMiB);
        const std::set<std::string> before = left();

        c.prepare();
        RawHttp client;
        ASSERT_TRUE(client.open(server.port(), head(c.path, "application/json", c.body.size()) + c.body));
        client.read_until(256 * 1024, 30000);
        ASSERT_EQ(client.status(), 200) << client.received().substr(0, 200);
        client.close();
        expect_left(before);

        c.prepare();
        const Answer next = curl(c.path, c.body, admin);
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body.size(), first.body.size());
        EXPECT_EQ(left(), before);
    }
    EXPECT_EQ(curl("/1022", "{}", admin).body, "NO");
}
} // namespace
