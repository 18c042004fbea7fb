// HTTPS certificates: creation of a certificate or a request by the core
// service, download of the request, install of an uploaded certificate,
// deletion, their subject fields and the HTTPS switch.
#include "network_module.h"
#include "network_store.h"

#include "cgi_form.h"
#include "cgi_reply.h"
#include "fsutil.h"
#include "nvr_path.h"
#include "request_programs.h"
#include "runner.h"
#include "web_utils.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#define SSL_DIR_MODE 0750
#define SSL_FILE_MODE 0640
#define CERT_PIECE 4095

namespace {
bool exists(const char *recorder_path) {
    struct stat st {};
    return ::stat(nvr_path(recorder_path).c_str(), &st) == 0;
}

// Owner read and write, group read, nothing for other users, on everything
// below `path` (symbolic links are left alone).
void restrict_tree(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), SSL_FILE_MODE);
        return;
    }
    ::chmod(path.c_str(), SSL_DIR_MODE);
    DIR *d = ::opendir(path.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            restrict_tree(path + "/" + e->d_name);
    ::closedir(d);
}

// Copies a file into place through a synced temporary file beside the
// target, so that a power cut never leaves half a certificate.
bool copy_file(const std::string &from, const std::string &to) {
    std::string data;
    return nvr_read_file(from, data) && nvr_write_file_atomic(to, data, SSL_FILE_MODE) == 0;
}

enum class Taken { not_named, refused, ok };

// Reads this request's upload, named by the body, from the content the
// upload road holds open (never from its name in "/tmp", which another
// program could have replaced): a PEM text of the kind, at most
// PEM_MAX_FILE bytes. The name in "/tmp" goes either way. `text` is the
// checked content.
Taken take_pem_upload(const char *body, PemKind kind, std::string &text) {
    const std::string placed = cgi_upload_named_file(body);
    if (placed.empty())
        return Taken::not_named;
    const bool read = cgi_upload_read(text, PEM_MAX_FILE) && pem_text_ok(text, kind);
    ::unlink(nvr_path(placed).c_str());
    if (!read) {
        text.clear();
        return Taken::refused;
    }
    return Taken::ok;
}

// The configuration tool's step on the checked text, which its import never
// takes for a configuration export. The tool gets a private copy of that
// text: no name in "/tmp". false when the copy could not be made.
bool run_profile_tool(const std::string &text) {
    RunFile copy("pem_upload");
    if (copy.path().empty() || !copy.write(text))
        return false;
    RunOptions quiet;
    quiet.discard_output = true;
    // Its status decides nothing (the tool takes no certificate as a
    // configuration); tied to the request, it ends with it.
    (void)request_run({"kxprofile", "-i", copy.path()}, quiet);
    return true;
}

// The checked text replaces the target. false when it could not be written
// (the target is then unchanged).
bool place_pem(const std::string &text, const char *target) {
    nvr_mkdirs(nvr_path(SSL_DIR), SSL_DIR_MODE);
    return nvr_write_file_atomic(nvr_path(target), text, SSL_FILE_MODE) == 0;
}

void add_field(json_object *o, const char *key, const char *text, size_t size) {
    json_object_object_add(o, key, json_field_text(field_text(text, size)));
}
} // namespace

int config_ssl_environment() {
    const std::string ca = nvr_path(SSL_DEMO_CA);
    nvr_remove_tree(ca);
    nvr_mkdirs(ca + "/newcerts", SSL_DIR_MODE);
    nvr_write_file_atomic(ca + "/index.txt", "", SSL_FILE_MODE);
    nvr_write_file_atomic(ca + "/serial", "01\n", SSL_FILE_MODE);
    restrict_tree(nvr_path(SSL_DIR));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
}

int on_create_https_cert(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *b = o.get();
    ssl_params rec{};
    rec.type = json_int_or(b, "InstallType", 0);
    if (rec.type == 0) {
        rec.validity = json_int_or(b, "Validity", 0);
        json_take_text(b, "startTime", rec.startTime);
        json_take_text(b, "endTime", rec.endTime);
    }
    json_take_text(b, "Country", rec.country);
    json_take_text(b, "CommonName", rec.commonName);
    json_take_text(b, "Password", rec.password);
    json_take_text(b, "Province", rec.province);
    json_take_text(b, "Region", rec.region);
    json_take_text(b, "Organization", rec.organization);
    json_take_text(b, "Company", rec.company);
    json_take_text(b, "Email", rec.email);
    config_ssl_environment();
    if (!network_request(REQUEST_CREATE_CERT, &rec, sizeof rec))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_resp_create_cert(int, const void *) {
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    g_callback_done = 1;
    return 0;
}

int on_get_cert_info(const char *) {
    int enable = get_param_int(VODAVED_DB, "httpsenable", 0);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "enable", enable);
    if (exists(SSL_CERT_FILE)) {
        ssl_params rec{};
        read_ssl_params(VODAVED_DB, &rec, SSL_TYPE_CERT);
        json_add_text(o.get(), "checkfile", "OK");
        add_field(o.get(), "country", rec.country, sizeof rec.country);
        add_field(o.get(), "common_name", rec.commonName, sizeof rec.commonName);
        add_field(o.get(), "email", rec.email, sizeof rec.email);
        add_field(o.get(), "dates", rec.dates, sizeof rec.dates);
    } else {
        json_add_text(o.get(), "checkfile", "NOFILE");
        // HTTPS cannot stay on without a certificate: a reset the read makes on its way, made again by the
        // next read when the store refuses it; the reply shows the switch as stored.
        (void)set_param_int(VODAVED_DB, "httpsenable", 0);
    }
    return cgi_reply_json(o.get());
}

int on_download_cert_req(const char *) {
    if (!exists(SSL_CERT_REQ_FILE))
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "NotFile");
    FILE *f = std::fopen(nvr_path(SSL_CERT_REQ_FILE).c_str(), "rb");
    if (!f)
        return -1;
    if (cgi_reply_begin()) {
        char head[160];
        int n = std::snprintf(head, sizeof head,
                              "Content-Type:application/octet-stream\r\n"
                              "Content-Disposition: attachment; filename= %s\r\n\r\n",
                              "ssl_cert.csr");
        cgi_reply_write(head, size_t(n));
        char piece[CERT_PIECE];
        for (size_t got; (got = std::fread(piece, 1, sizeof piece, f)) > 0;)
            cgi_reply_write(piece, got);
        std::fflush(stdout);
        cgi_reply_end();
    }
    std::fclose(f);
    return 0;
}

int on_delete_cert_req(const char *) {
    network_notify(REQUEST_DELETE_CERT_REQ, nullptr, 0);
    return network_reply_ok();
}

namespace {
// The steps the certificate and the key share: this request's checked upload
// goes through the profile tool and into `target` (the stored one saved to
// `save` first, when given). -1: no upload of this request named; 1: refused
// or not written, "Error" answered; 0: installed.
int install_pem(const char *body, PemKind kind, const char *target, const char *save) {
    std::string text;
    switch (take_pem_upload(body, kind, text)) {
    case Taken::not_named:
        return -1;
    case Taken::refused:
        cgi_writeback_webserver(CGI_REPLY_TEXT, "Error");
        return 1;
    case Taken::ok:
        break;
    }
    if (!run_profile_tool(text)) {
        cgi_writeback_webserver(CGI_REPLY_TEXT, "Error");
        return 1;
    }
    if ((save && exists(target) && !copy_file(nvr_path(target), nvr_path(save))) || !place_pem(text, target)) {
        cgi_writeback_webserver(CGI_REPLY_TEXT, "Error");
        return 1;
    }
    return 0;
}
} // namespace

int on_install_cert(const char *body) {
    if (int rc = install_pem(body, PemKind::certificate, SSL_CERT_FILE, SSL_CERT_SAVE_FILE); rc != 0)
        return rc < 0 ? -1 : 0;
    if (!network_request(REQUEST_INSTALL_CERT, nullptr, 0))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_install_key(const char *path) {
    if (int rc = install_pem(path, PemKind::key, SSL_KEY_FILE, nullptr); rc != 0)
        return rc < 0 ? -1 : 0;
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_resp_install_cert(int count, const void *data) {
    if (count < 1)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, reply_word(data) == 1 ? "OK" : "Error");
    g_callback_done = 1;
    return 0;
}

int on_delete_cert(const char *) {
    // The switch and the emptied record are stored together or not at all,
    // before the files go.
    store::transaction txn(VODAVED_DB);
    ssl_params rec{};
    rec.type = SSL_TYPE_CERT;
    std::snprintf(rec.country, sizeof rec.country, " ");
    std::snprintf(rec.commonName, sizeof rec.commonName, " ");
    std::snprintf(rec.email, sizeof rec.email, " ");
    std::snprintf(rec.dates, sizeof rec.dates, " ");
    if (!txn.ok() || set_param_int(VODAVED_DB, "httpsenable", 0) != 0 || write_ssl_params(VODAVED_DB, &rec) != 0 ||
        txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    ::unlink(nvr_path(SSL_CERT_FILE).c_str());
    ::unlink(nvr_path(SSL_CERT_REQ_OLD_FILE).c_str());
    network_notify(REQUEST_DELETE_CERT, nullptr, 0);
    int32_t off = 0;
    network_notify(REQUEST_SET_HTTPS_ENABLE, &off, sizeof off);
    return network_reply_ok();
}

int on_set_https_enable(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    int32_t enable = json_int_or(o.get(), "httpsenable", 0);
    if (enable != 0 && !exists(SSL_CERT_FILE))
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "NOFILE");
    if (set_param_int(VODAVED_DB, "httpsenable", enable) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    network_notify(REQUEST_SET_HTTPS_ENABLE, &enable, sizeof enable);
    return network_reply_ok();
}

int on_get_https_enable(const char *) {
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_add_int(o.get(), "enable", get_param_int(VODAVED_DB, "httpsenable", 0));
    return cgi_reply_json(o.get());
}

int on_get_cert_req_info(const char *) {
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    if (!exists(SSL_CERT_REQ_FILE)) {
        json_add_text(o.get(), "checkfile", "NOFILE");
        return cgi_reply_json(o.get());
    }
    ssl_params rec{};
    read_ssl_params(VODAVED_DB, &rec, SSL_TYPE_REQUEST);
    json_add_text(o.get(), "checkfile", "OK");
    add_field(o.get(), "country_req", rec.country, sizeof rec.country);
    add_field(o.get(), "common_name_req", rec.commonName, sizeof rec.commonName);
    add_field(o.get(), "email_req", rec.email, sizeof rec.email);
    return cgi_reply_json(o.get());
}
