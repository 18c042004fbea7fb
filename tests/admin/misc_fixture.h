// End-to-end runs of the system module's smaller routes.
#pragma once
#include "coresvc_fixture.h"
#include "webcgi_fixture.h"

#include <string>

// Each request helper sends the cookie that SetUp stores. post sends a JSON body, get sends a
// query string and upload sends a multipart body. The core service's operation log is read back
// through logged().
class MiscTest : public WebcgiCoreTest {
protected:
    std::string cookie;
    // The login happens before every test, so each request in it runs as that one session.
    void SetUp() override { cookie = login_cookie(); }
    ProcessResult post(const std::string &path, const std::string &body) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie});
    }
    ProcessResult get(const std::string &path, const std::string &query) {
        return run({.method = "GET", .path = path, .query = query, .cookie = cookie});
    }
    // A multipart upload of one file part "file".
    ProcessResult upload(const std::string &path, const std::string &file_name, const std::string &data,
                         const std::string &query = "") {
        // The part's delimiters use "XyZ", which must match the boundary named in the content type
        // below. The body ends with the closing "--XyZ--".
        std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
        return run({.method = "POST", .path = path, .query = query, .body = body,
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    // Entries of the operation log with this sub type.
    int logged(int sub_type, int parameter) {
        int n = 0;
        // A row counts only when both its sub type and its parameter match. Each comparison adds 0
        // or 1.
        for (const auto &row : core.oplog())
            n += row.sub_type == sub_type && row.parameter == parameter;
        return n;
    }
};

inline const std::string kTextHeader = "Content-type: text/plain\r\n\r\n";
inline const std::string kJsonHeader = "Content-type: application/json\r\n\r\n";
// The JSON error body is compared byte for byte, including its unquoted key.
inline const std::string kJsonError = kJsonHeader + "{status:\"CGI ERROR\"}";
