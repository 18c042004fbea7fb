// Test routes for uploads: each answers with the body it received and, when
// the body names a file, that file's size and content as the route sees it.
// "/1008" (tagged "upload") stands for an ordinary upload route that keeps
// the file placed for it (handed on: it stays after the request), "/2058"
// for a route that takes no file.
#include "cgi_form.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "nvr_path.h"
#include "request_files.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {
int report(const char *tag, const char *body) {
    std::string text = std::string(tag) + "[" + body + "]";
    std::string named(body);
    named = named.substr(0, named.find(" & "));
    if (!named.empty() && named[0] == '/') {
        std::ifstream in(nvr_path(named), std::ios::binary);
        if (in) {
            std::ostringstream data;
            data << in.rdbuf();
            text += " file(" + std::to_string(data.str().size()) + ")=" + data.str();
        } else {
            text += " nofile";
        }
    }
    return cgi_writeback_webserver(CGI_REPLY_TEXT, text.c_str());
}
int on_1010(const char *b) { return report("1010", b); }
int on_6082(const char *b) { return report("6082", b); }
int on_2079(const char *b) { return report("2079", b); }
int on_1019(const char *b) { return report("1019", b); }
int on_oem(const char *b) { return report("oem", b); }
int on_upload(const char *b) {
    if (*cgi_upload_placed_file())
        request_file_release(nvr_path(cgi_upload_placed_file()).c_str());
    return report("upload", b);
}
int on_2058(const char *b) { return report("2058", b); }
int on_json(const char *b) { return cgi_writeback_webserver(CGI_REPLY_JSON, b); }

const WebRes upload_web_res[] = {
    {"/1010", on_1010}, {"/6082", on_6082},     {"/2079", on_2079}, {"/1019", on_1019},
    {"/oem", on_oem},   {"/1008", on_upload}, {"/2058", on_2058}, {"/json", on_json},
};
} // namespace

WEBRES_MODULE(upload, upload_web_res)
