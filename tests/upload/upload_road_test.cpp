/*
 * Runs a built CGI program as a POST with a multipart body under the test root, then checks both
 * its reply and what stays in /tmp. The fixture logs in before each test and sends every upload
 * with that cookie and the fixed boundary XyZ that part and body_of write. The test program's
 * routes echo the body the upload code built for them and, for a named file, its size and content,
 * so each expectation shows where the file went. tmp_names then shows whether any part or
 * temporary file was left behind. Later cases switch the program to the real webcgi build.
 */
#include "cgi_form.h"
#include "cgi_multipart.h"
#include "reply_heads.h"
#include "webcgi_fixture.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {
// The reply for a client file name that may not be placed: a 400 status line, then the text head
// and a fixed message.
const std::string kRefused = "Status: 400 Bad Request\r\n" + kText + "file name refused\n";

// One multipart part under the boundary XyZ. The filename parameter is written only for a
// non-empty file_name, so an empty one gives a plain form field. The data ends with CRLF so the
// next delimiter can follow directly.
std::string part(const std::string &name, const std::string &file_name, const std::string &data) {
    std::string p = "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!file_name.empty())
        p += "; filename=\"" + file_name + "\"";
    return p + "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}
// Closes the parts with the final delimiter "--XyZ--". A body without it counts as broken.
std::string body_of(const std::string &parts) { return parts + "--XyZ--\r\n"; }

class UploadRoad : public WebcgiTest {
protected:
    // Without the login cookie, uploads are answered 401 and nothing is placed (see
    // NoSessionNoUpload).
    void SetUp() override {
        program = built_program("tests/upload/webcgi_uploadroutes");
        cookie = login_cookie();
    }
    // The content type always names the boundary XyZ, matching what part writes.
    ProcessResult upload(const std::string &path, const std::string &body, const std::string &query = "") {
        return run({.method = "POST", .path = path, .query = query, .body = body,
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    // Sorted names in /tmp, leaving out ".", ".." and websession, so an empty result means the
    // request left nothing of its own.
    std::vector<std::string> tmp_names() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(root.path("/tmp").c_str())) {
            while (dirent *de = readdir(d))
                if (strcmp(de->d_name, ".") && strcmp(de->d_name, "..") && strcmp(de->d_name, "websession"))
                    names.push_back(de->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string cookie;
};

// The placed name is the client name after its last slash or backslash. Only a "param:" item of
// the query is appended after " & ", cut to 255 characters; an empty value still adds " & ", and
// "params=1" adds nothing. A 127-character name is taken, while 128 stays quiet below. The data
// holds CRLF and "--X" yet does not end the part: its size is 4 + 2 + 3 = 9.
TEST_F(UploadRoad, OrdinaryRouteGetsTheFileMovedUnderTmp) {
    struct Case {
        std::string file_name, query, expect_body, expect_file;
    } cases[] = {
        {"D:\\uploads\\cert.pem", "", "/tmp/cert.pem", "cert.pem"},
        {"dir/sub/key.bin", "a=1&param:abc&b=2", "/tmp/key.bin & abc", "key.bin"},
        {"x.cfg", "param:" + std::string(300, 'p'), "/tmp/x.cfg & " + std::string(255, 'p'), "x.cfg"},
        {"y.cfg", "a=1&param:", "/tmp/y.cfg & ", "y.cfg"},
        {"z.cfg", "params=1", "/tmp/z.cfg", "z.cfg"},
        {std::string(127, 'n'), "", "/tmp/" + std::string(127, 'n'), std::string(127, 'n')},
        {"C:\\" + std::string(124, 'm'), "", "/tmp/" + std::string(124, 'm'), std::string(124, 'm')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file_name.substr(0, 20) + " " + c.query.substr(0, 20));
        auto res = upload("/1008", body_of(part("note", "", "n") + part("file", c.file_name, "DATA\r\n--X")), c.query);
        EXPECT_EQ(res.exit_code, 0);
        EXPECT_EQ(res.out, kText + "upload[" + c.expect_body + "] file(9)=DATA\r\n--X");
        EXPECT_EQ(root.read("/tmp/" + c.expect_file), "DATA\r\n--X");
        // Exactly the placed file remains, so no temporary part outlived the request.
        EXPECT_EQ(tmp_names(), std::vector<std::string>{c.expect_file}); // no temporary file left
        // Clears the placed file so the next case starts from an empty /tmp.
        std::remove(root.path("/tmp/" + c.expect_file).c_str());
    }
}

TEST_F(UploadRoad, AnExistingFileIsReplaced) {
    root.write("/tmp/a.txt", "old");
    auto res = upload("/1008", body_of(part("file", "a.txt", "new")));
    EXPECT_EQ(res.out, kText + "upload[/tmp/a.txt] file(3)=new");
}

// Bytes on standard input past CONTENT_LENGTH are no part of the request.
TEST_F(UploadRoad, InputPastTheAnnouncedLengthIsIgnored) {
    const std::string body = body_of(part("file", "a.txt", "DATA"));
    const std::string more = part("file", "b.txt", "EVIL") + "--XyZ--\r\n";
    auto res = run({.method = "POST", .path = "/1008", .body = body + more,
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie,
                    .env = {{"CONTENT_LENGTH", std::to_string(body.size())}}, .content_length = false});
    EXPECT_EQ(res.out, kText + "upload[/tmp/a.txt] file(4)=DATA");
    EXPECT_EQ(tmp_names(), std::vector<std::string>{"a.txt"});
}

// A body with no file field, no client name, a 128-character name or no boundary gets no reply,
// exits 0 and places nothing. Refused names get the 400 reply.
TEST_F(UploadRoad, FileNamesAreCheckedBeforeAnythingIsPlaced) {
    // Nothing happens for these: no field, no name, too long a name.
    struct Quiet {
        const char *what;
        std::string body;
    } quiet[] = {
        {"no file field", body_of(part("other", "a.txt", "x"))},
        {"no client file name", body_of(part("file", "", "x"))},
        {"128 characters", body_of(part("file", std::string(128, 'n'), "x"))},
        {"no boundary at all", "plain text"},
    };
    for (const auto &q : quiet) {
        auto res = upload("/1008", q.body);
        EXPECT_EQ(res.out, "") << q.what;
        EXPECT_EQ(res.exit_code, 0) << q.what;
        EXPECT_TRUE(tmp_names().empty()) << q.what;
    }
    // Refused: the system's own files and folders in /tmp stay as they are.
    root.write("/tmp/cgilockfile", "lock");
    // Directory-like and dot names, hidden names, names of the system's files in /tmp, and names
    // shaped like the upload's temporary names (compare cgi_temp_name_owner below) are refused.
    // The existing cgilockfile must keep its content.
    const char *refused[] = {"dir/",        ".",      "..",           "c:\\x\\..",       ".hidden",
                             "a/.export_down_file",     "cgilockfile",  "pbdownload",      "tmp_diagnostic",
                             "kxcore",   "oem.zip",     "chipinfo.txt", "D:\\log",         "websession",
                             "cgicAb12Z9", "cgic123.4567.Ab12Z9"};
    for (const char *name : refused) {
        auto res = upload("/1008", body_of(part("file", name, "evil")));
        EXPECT_EQ(res.out, kRefused) << name;
        EXPECT_EQ(res.exit_code, 0) << name;
        EXPECT_EQ(tmp_names(), std::vector<std::string>{"cgilockfile"}) << name;
    }
    EXPECT_EQ(root.read("/tmp/cgilockfile"), "lock");
    // Names near the refused ones are ordinary.
    for (const char *name : {"log.txt", "logs", "oem.zip.bak", "a..b", "cgic.txt", "cgicAb12Z9x", "cgic1.2.Ab12Z9x",
                             "cgic1.2.Ab-2Z9", "cgic.2.Ab12Z9"}) {
        // Near misses of those shapes are ordinary: an extra character, a dash, or a missing
        // number before the dot.
        auto res = upload("/1008", body_of(part("file", name, "ok")));
        EXPECT_EQ(res.out, kText + "upload[/tmp/" + name + "] file(2)=ok") << name;
    }
}

// These routes get "temp" plus the whole query instead of a placed file, whether or not the body
// has a file part or is multipart at all. No file is left in /tmp.
TEST_F(UploadRoad, RoutesWithTheirOwnBodies) {
    std::string with_file = body_of(part("file", "oem.zip", "PKG"));
    std::string without_file = body_of(part("note", "", "n"));
    struct Case {
        const char *path;
        std::string body, expect;
    } cases[] = {
        {"/6082", without_file, "6082[temp & q=1&param:x]"},
        {"/6082", with_file, "6082[temp & q=1&param:x]"},
        {"/2079", with_file, "2079[temp & q=1&param:x]"},
        {"/1010", with_file, "1010[temp & q=1&param:x]"},
        {"/1010", "not multipart at all", "1010[temp & q=1&param:x]"},
    };
    for (const auto &c : cases) {
        auto res = upload(c.path, c.body, "q=1&param:x");
        EXPECT_EQ(res.out, kText + c.expect) << c.path;
        EXPECT_TRUE(tmp_names().empty()) << c.path;
    }
    // "/1019" and "/oem" get the temporary file itself (any name: it is not
    // placed), deleted once the request is done.
    for (const char *path : {"/1019", "/oem"}) {
        auto res = upload(path, with_file, "q=1");
        std::string tag = std::string(path + 1) + "[/tmp/";
        // rfind with position 0 tests that the reply starts with the tag.
        ASSERT_EQ(res.out.rfind(kText + tag, 0), 0u) << res.out;
        const size_t at = kText.size() + tag.size();
        // The temporary path runs up to the first space, which precedes " & q=1".
        const std::string temp = res.out.substr(at, res.out.find(' ', at) - at);
        // The route saw the file under a temporary name the upload code recognises as its own.
        // After the request it is gone. Without a file part the route is not answered at all.
        EXPECT_TRUE(cgi_temp_name_owner(temp.c_str(), nullptr, nullptr)) << temp;
        EXPECT_EQ(res.out, kText + tag + temp + " & q=1] file(3)=PKG");
        EXPECT_TRUE(tmp_names().empty()) << path;
        EXPECT_EQ(upload(path, body_of(part("note", "", "n"))).out, "") << path;
    }
}

// A route that takes no file still gets the body the upload road builds,
// but the file is not kept: nothing stays in "/tmp" (RAM on a recorder).
TEST_F(UploadRoad, RouteWithoutUploadsKeepsNoFile) {
    // /2058 still gets "/tmp/big.bin" in its body, but the route reads "nofile": the 200000 bytes
    // are not kept.
    std::string data(200000, 'u');
    auto res = upload("/2058", body_of(part("file", "D:\\big.bin", data)), "a=1&param:p");
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.out, kText + "2058[/tmp/big.bin & p] nofile");
    EXPECT_TRUE(tmp_names().empty());

    // an earlier upload of the same name is left as it is
    root.write("/tmp/big.bin", "kept");
    // An upload of the same name to this route leaves the existing big.bin untouched.
    upload("/2058", body_of(part("file", "big.bin", "new")));
    EXPECT_EQ(root.read("/tmp/big.bin"), "kept");
    std::remove(root.path("/tmp/big.bin").c_str());

    // the real program: a post to the account list
    program = built_program("webcgi/webcgi");
    // The real program answers a post to /6070 in JSON and leaves /tmp empty too.
    res = upload("/6070", body_of(part("file", "x.bin", data)));
    EXPECT_EQ(res.out.rfind("Content-type: application/json", 0), 0u) << res.out.substr(0, 200);
    EXPECT_TRUE(tmp_names().empty());

    // while an upload route keeps its file
    program = built_program("tests/upload/webcgi_uploadroutes");
    res = upload("/1008", body_of(part("file", "x.cfg", "cfg")));
    EXPECT_EQ(res.out, kText + "upload[/tmp/x.cfg] file(3)=cfg");
    EXPECT_EQ(tmp_names(), std::vector<std::string>{"x.cfg"});
}

// Standard input stays open after the 100000 bytes. A route that read the body up to its announced
// size would block, so this run finishing shows the body is left unread.
TEST_F(UploadRoad, FirmwareBodyIsLeftUnread) {
    // The server keeps the input open: a reader would wait for the rest.
    CgiRequest r{.method = "POST", .path = "/1010", .body = std::string(100000, 'f'),
                 .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie, .close_stdin = false};
    auto res = run(r);
    EXPECT_EQ(res.out, kText + "1010[temp & ]");

    // An image of the largest size is taken; a larger body is refused unread.
    r.content_length = false;
    // With content_length off, CONTENT_LENGTH comes from the environment only. Exactly the limit
    // is taken; one byte more gives 413 without reading.
    for (long long size : {CGI_UPLOAD_LIMIT_FIRMWARE, CGI_UPLOAD_LIMIT_FIRMWARE + 1}) {
        SCOPED_TRACE(size);
        r.env["CONTENT_LENGTH"] = std::to_string(size);
        res = run(r);
        EXPECT_EQ(res.out, size > CGI_UPLOAD_LIMIT_FIRMWARE
                               ? "Status: 413 Payload Too Large\r\n" + kText + "upload too large\n"
                               : kText + "1010[temp & ]");
    }
}

// The last 6 bytes are cut from the second part, so there is no closing delimiter. The whole
// request fails with exit 255 and no reply, and even the complete first part is not kept.
TEST_F(UploadRoad, BrokenBodyAnswersNothingAndLeavesNoFile) {
    std::string broken = part("file", "a.txt", "complete") + part("file2", "b.txt", "cut in the mid");
    broken.resize(broken.size() - 6);
    auto res = upload("/1008", broken);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.exit_code, 255);
    EXPECT_TRUE(tmp_names().empty());

    // A body shorter than announced is broken too, cut past its closing
    // boundary or in its part: nothing placed, no part left.
    CgiRequest r{.method = "POST", .path = "/1008", .body = body_of(part("file", "a.txt", "x")),
                 .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie};
    r.content_length = false;
    // The announced length is 50 bytes more than the body. Cut 0 sends the whole body including
    // its closing delimiter. Cut 12 removes "x", CRLF and "--XyZ--\r\n", so the input ends inside
    // the part just after its headers.
    r.env["CONTENT_LENGTH"] = std::to_string(r.body.size() + 50);
    for (size_t cut : {0, 12}) {
        SCOPED_TRACE(cut);
        r.body.resize(r.body.size() - cut);
        res = run(r);
        EXPECT_EQ(res.exit_code, 255);
        EXPECT_EQ(res.out, "");
        EXPECT_TRUE(tmp_names().empty());
    }
}

// No cookie: 401 before anything is read or placed.
TEST_F(UploadRoad, NoSessionNoUpload) {
    auto res = run({.method = "POST", .path = "/1008", .body = body_of(part("file", "a.txt", "x")),
                    .content_type = "multipart/form-data; boundary=XyZ"});
    EXPECT_EQ(res.out, "Status: 401 Unauthorized\r\n" + kText + "login required\n");
    EXPECT_TRUE(tmp_names().empty());
}
} // namespace
