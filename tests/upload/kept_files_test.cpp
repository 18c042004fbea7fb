// Uploads named after the system's own files: after a real login and an
// account add, a file uploaded under the name of every file and folder the
// system keeps under the root replaces none of them.
#include "reply_heads.h"
#include "coresvc_fixture.h"
#include "session.h"
#include "store_records.h"
#include "system_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>

namespace {

struct Kept {
    ino_t inode;
    mode_t type;
};

// Records every entry under dir into out, keyed by its path relative to the starting folder (for
// example "/a/b"). lstat is used, so symbolic links are recorded as links and never followed.
// Entries that fail lstat are skipped, and a folder that cannot be opened adds nothing.
void walk(const std::string &dir, const std::string &rel, std::map<std::string, Kept> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // Only the type bits of st_mode are kept, so a change of permissions alone does not count
        // as a difference between two walks.
        out[rel + "/" + name] = {st.st_ino, st.st_mode & S_IFMT};
        if (S_ISDIR(st.st_mode))
            walk(path, rel + "/" + name, out);
    }
    closedir(d);
}

// Builds a one-part body with boundary XyZ whose only part is the field "file", carrying file_name
// and data. The name goes in unescaped, so a name with a quote would change the header.
std::string upload_body(const std::string &file_name, const std::string &data) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

class KeptFiles : public WebcgiCoreTest {
protected:
    // An empty cookie is passed for the login request, which has no session yet.
    ProcessResult post(const std::string &path, const std::string &body, const std::string &cookie) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie});
    }
};

TEST_F(KeptFiles, UploadsNamedAfterTheSystemsOwnFilesReplaceNoneOfThem) {
    {
        // Writes an enabled account with every remote right straight into the account store,
        // before any request runs. Closing all stores afterwards makes the program started next
        // read the account from disk.
        ScopedRootEnv env(root.dir());
        user u{};
        u.enable = 1;
        std::snprintf(u.name, sizeof u.name, "admin");
        std::snprintf(u.password, sizeof u.password, "5eb65d433a752f20d1da4eb86c784c8a");
        for (auto &right : u.remote_rights)
            right = 1;
        ASSERT_EQ(write_user(VODAVED_DB, &u), 0);
        vdb_close_all();
    }
    // Logs in. The session id is the 32 characters after the 14-character marker "sessionId": " in
    // the reply.
    auto r = post("/1000", "{\"userName\":\"admin\",\"md5\":\"5eb65d433a752f20d1da4eb86c784c8a\"}", "");
    size_t at = r.out.find("\"sessionId\": \"");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string cookie = "sessionId=" + r.out.substr(at + 14, 32);
    // Adding a second account through a real request means the session and account stores have
    // both been written before the snapshot is taken.
    ASSERT_EQ(post("/6071",
                   "{\"name\":\"op\",\"password\":\"79b4d45c281704395d9ea13c1a495842\",\"type\":1,"
                   "\"permission\":0,\"remotePermission\":0}",
                   cookie)
                  .out,
              kText + "id=1");

    // Snapshot of every file and folder under the root, with its inode. A later difference in
    // inode means the path was replaced rather than rewritten in place.
    std::map<std::string, Kept> kept;
    walk(root.dir(), "", kept);
    ASSERT_TRUE(kept.count(SESSION_DB)) << "the session store lives where the uploads cannot reach";
    ASSERT_TRUE(kept.count(VODAVED_DB));

    program = built_program("tests/upload/webcgi_uploadroutes");
    for (const auto &[path, k] : kept) {
        // Only the last path component becomes the client file name, so folder names are tried as
        // upload names as well as file names.
        std::string base = path.substr(path.rfind('/') + 1);
        auto res = run({.method = "POST", .path = "/1008", .body = upload_body(base, "evil"),
                        .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
        EXPECT_EQ(res.exit_code, 0) << base;
        // placed under /tmp, or refused when /tmp has a file of the system's own by that name
        EXPECT_TRUE(res.out.rfind(kText + "upload[/tmp/" + base + "]", 0) == 0 ||
                    res.out == "Status: 400 Bad Request\r\n" + kText + "file name refused\n")
            << base << ": " << res.out;
    }
    std::map<std::string, Kept> after;
    walk(root.dir(), "", after);
    // Each kept path must still exist with the same inode and type, and no regular file may hold
    // the uploaded bytes.
    for (const auto &[path, k] : kept) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(after.count(path));
        EXPECT_EQ(after[path].inode, k.inode) << "replaced by an upload";
        EXPECT_EQ(after[path].type, k.type);
        if (k.type == S_IFREG) {
            EXPECT_NE(root.read(path), "evil");
        }
    }

    // The sessions and the accounts still work.
    program = built_program("webcgi/webcgi");
    // Listing accounts with the same cookie shows that the session store and account store
    // survived the uploads in working order.
    auto list = run({.path = "/6070", .cookie = cookie}).out;
    EXPECT_NE(list.find("\"name\": \"op\""), std::string::npos) << list;
}
} // namespace
