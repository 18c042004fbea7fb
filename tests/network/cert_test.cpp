// HTTPS certificates end to end: creation, download of the request, the
// install through the upload road, deletion, subject fields and the switch.
#include "network_test.h"
#include "network_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

const std::string kCert = "-----BEGIN CERTIFICATE-----\nMIIBnew\n-----END CERTIFICATE-----\n";

std::string part(const std::string &name, const std::string &file_name, const std::string &data) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

unsigned mode_of(const std::string &host_path) {
    struct stat st {};
    return stat(host_path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class CertRoutes : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // The configuration tool, which refuses what is no configuration
        // export and changes nothing, behind a wrapper that notes its call.
        root.fake_program("kxprofile", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../kxprofile.args\"\n"
                                       "cat \"$2\" > \"$(dirname \"$0\")/../kxprofile.input\"\nexec " +
                                           built_program("platform/kxprofile/kxprofile") + " \"$@\"\n");
    }
    ProcessResult upload(const std::string &path, const std::string &file_name, const std::string &data) {
        return run({.method = "POST", .path = path, .body = part("file", file_name, data),
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    void store_params(int type, const char *country, const char *name, const char *mail, const char *dates) {
        ssl_params p{};
        p.type = type;
        set_text(p.country, country);
        set_text(p.commonName, name);
        set_text(p.email, mail);
        set_text(p.dates, dates);
        set_text(p.password, "keypass");
        in_store([&] { EXPECT_EQ(write_ssl_params(VODAVED_DB, &p), 0); });
    }
    ssl_params stored_params(int type) {
        return in_store([&] {
            ssl_params p;
            EXPECT_EQ(read_ssl_params(VODAVED_DB, &p, type), 0);
            return p;
        });
    }
};

TEST_F(CertRoutes, InstallMovesTheUploadAndKeepsThePreviousCertificate) {
    root.write("/mnt/nand/ssl/ssl_cert.pem", "OLD CERT\n");
    set_param("httpsenable", "1");
    store_params(0, "DE", "old.example", "a@x", "then");
    ssl_params before = stored_params(0);
    struct Case {
        const char *script;
        std::string out;
    } cases[] = {{"data=01000000", kText + "OK"}, {"data=00000000", kText + "Error"}, {"none", kTextError}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(3318, c.script);
        std::string data = kCert + c.script;
        EXPECT_EQ(upload("/7084", "new.pem", data).out, c.out);
        EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), data) << "the new file stays whatever the answer";
        EXPECT_FALSE(root.exists("/tmp/new.pem"));
        // The tool runs on a private copy of the checked upload, out of the
        // uploads' reach, and the copy goes afterwards.
        const std::string args = root.read("/kxprofile.args");
        const std::string copy_prefix = "-i " + root.path("/var/run/webcgi/pem_upload.");
        EXPECT_EQ(args.rfind(copy_prefix, 0), 0u) << args;
        EXPECT_EQ(root.read("/kxprofile.input"), data);
        EXPECT_FALSE(root.exists(args.substr(3 + root.dir().size(), args.size() - 4 - root.dir().size())));
        EXPECT_EQ(codes(), (std::vector<int>{3318}));
    }
    // Each install saved the certificate it replaced.
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert_save.pem"), kCert + "data=00000000");
    EXPECT_EQ(mode_of(root.path("/mnt/nand/ssl/ssl_cert.pem")), 0640u);
    EXPECT_EQ(param_int("httpsenable"), 1);
    EXPECT_EQ(hex_of(stored_params(0)), hex_of(before));
    EXPECT_EQ(param_int("max_cameras"), 32) << "the store is the one it was";
}

// A certificate that could not be written is no install: "Error", and the
// core service, which would answer "OK", is not asked. The folder's name
// taken by a file (nothing stored to save first), or the certificate's
// name by a folder (its save copy fails).
TEST_F(CertRoutes, ACertificateThatCannotBeWrittenIsNotInstalled) {
    core.script(3318, "data=01000000");
    struct Case {
        const char *what, *file;
    } cases[] = {
        {"the folder is a file", "/mnt/nand/ssl"},
        {"the certificate is a folder", "/mnt/nand/ssl/ssl_cert.pem/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root.path("/mnt/nand/ssl"));
        root.write(c.file, "planted");
        core.clear_journal();
        EXPECT_EQ(upload("/7084", "new.pem", kCert).out, kText + "Error");
        EXPECT_EQ(codes(), std::vector<int>{});
        EXPECT_EQ(root.read(c.file), "planted");
    }
}

std::vector<std::string> tmp_names(const TempRoot &root) {
    std::vector<std::string> names;
    if (DIR *d = opendir(root.path("/tmp").c_str())) {
        while (dirent *de = readdir(d))
            if (std::strcmp(de->d_name, ".") && std::strcmp(de->d_name, ".."))
                names.push_back(de->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A configuration export sent as a certificate would have replaced the whole
// store through the configuration tool's step; what is no PEM certificate of
// at most 64 KiB is refused before that step and removed, and a request body
// far above it is refused before it is read.
TEST_F(CertRoutes, WhatIsNoCertificateIsRefusedAndTheStoreKept) {
    auto e = run_process(built_program("platform/kxprofile/kxprofile"), {"-e", root.path("/tmp")},
                         {{"NVR_ROOT", root.dir()}}, "");
    ASSERT_EQ(e.exit_code, 0) << e.err;
    const std::string note = root.read("/tmp/.export_down_file");
    const std::string exported = root.read(note.substr(0, note.find('\n')));
    ASSERT_EQ(exported.compare(0, 15, "SQLite format 3"), 0);
    ::unlink(root.path("/tmp/.export_down_file").c_str());
    ::unlink(root.path(note.substr(0, note.find('\n'))).c_str());
    set_param("deviceid", "99");
    root.write("/mnt/nand/ssl/ssl_cert.pem", "OLD CERT\n");
    const auto before = tmp_names(root);

    struct Case {
        const char *what;
        std::string data, out;
    } cases[] = {
        {"an export", exported, kText + "Error"},
        {"an export behind a PEM line", kCert + exported, kText + "Error"},
        {"a key", "-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n-----END PRIVATE KEY-----\n", kText + "Error"},
        {"64 KiB and one byte", kCert + std::string((64 << 10) + 1 - kCert.size(), '\n'), kText + "Error"},
        {"100 KiB", kCert + std::string(100 << 10, '\n'),
         "Status: 413 Payload Too Large\r\n" + kText + "upload too large\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(upload("/7084", "new.pem", c.data).out, c.out);
        EXPECT_EQ(tmp_names(root), before);
    }
    EXPECT_EQ(param_int("deviceid"), 99) << "the store is not replaced";
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), "OLD CERT\n");
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert_save.pem"));
    EXPECT_FALSE(root.exists("/kxprofile.args"));
    EXPECT_TRUE(codes().empty());
}

// The client's file name may hold " & ", which also joins the query's
// parameter to the body.
TEST_F(CertRoutes, AnAmpersandInTheFileName) {
    core.script(3318, "data=01000000");
    const auto before = tmp_names(root);
    for (const char *name : {"my & cert.pem", "a & b & c.pem"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(upload("/7084", name, kCert + name).out, kText + "OK");
        EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), kCert + name);
        EXPECT_EQ(tmp_names(root), before);
    }
}

// A request body of the route's limit is read whole, and a certificate file
// of the file limit (64 KiB) installed; one byte more of either is refused,
// the body's before any of it is read.
TEST_F(CertRoutes, TheBodyAndFileLimitsAreTakenAndOneByteMoreIsNot) {
    core.script(3318, "data=01000000");
    const size_t limit = 72 << 10;
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n";
    // A text field in front of the certificate fills the body to `size`.
    auto body_of = [&](size_t size, const std::string &cert) {
        const std::string file = part("file", "new.pem", cert);
        return head + std::string(size - head.size() - 2 - file.size(), 'p') + "\r\n" + file;
    };
    // A certificate file of `size` bytes.
    auto cert_of = [&](size_t size, char fill) { return kCert + std::string(size - kCert.size() - 1, fill) + "\n"; };
    const std::string file_limit = cert_of(64 << 10, '\n'), file_over = cert_of((64 << 10) + 1, '\n');
    const auto before = tmp_names(root);
    struct Case {
        size_t size;
        std::string cert, out, installed;
    } cases[] = {
        {limit, kCert + "limit\n", kText + "OK", kCert + "limit\n"},
        {limit + 1, kCert + "over\n", "Status: 413 Payload Too Large\r\n" + kText + "upload too large\n",
         kCert + "limit\n"},
        {limit, file_limit, kText + "OK", file_limit},
        {limit, file_over, kText + "Error", file_limit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << ", a file of " << c.cert.size());
        const std::string body = body_of(c.size, c.cert);
        ASSERT_EQ(body.size(), c.size);
        auto r = run({.method = "POST", .path = "/7084", .body = body,
                      .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), c.installed);
        EXPECT_EQ(tmp_names(root), before);
    }
    EXPECT_EQ(core.journal(3318).size(), 2u);

    // A length that an int takes for 1 is the length it says.
    core.clear_journal();
    auto r = run({.method = "POST", .path = "/7084", .body = body_of(limit, kCert + "wrapped\n"),
                  .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie,
                  .env = {{"CONTENT_LENGTH", "4294967297"}}, .content_length = false});
    EXPECT_EQ(r.out, "Status: 413 Payload Too Large\r\n" + kText + "upload too large\n");
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), file_limit);
    EXPECT_EQ(tmp_names(root), before);
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CertRoutes, InstallActsOnlyOnThisRequestsUpload) {
    root.write("/tmp/other.pem", kCert);
    root.write("/mnt/nand/ssl/ssl_cert.pem", "OLD CERT\n");
    for (const char *body : {"/tmp/other.pem", "/mnt/nand/ssl/ssl_cert_save.pem", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/7084", body).out, "");
    }
    EXPECT_TRUE(root.exists("/tmp/other.pem"));
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), "OLD CERT\n");
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert_save.pem"));
    EXPECT_FALSE(root.exists("/kxprofile.args"));
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CertRoutes, DownloadOfTheRequest) {
    EXPECT_EQ(get("/7082").out, kText + "NotFile");
    std::string csr;
    for (int i = 0; i < 10000; ++i)
        csr += char(i * 7 % 256);
    root.write("/mnt/nand/ssl/tmp/ssl_cert.csr", csr);
    auto r = get("/7082");
    EXPECT_EQ(r.out, "Content-Type:application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename= ssl_cert.csr\r\n\r\n" +
                         csr);
}

TEST_F(CertRoutes, CertificateInfoAndTheHttpsSwitch) {
    set_param("httpsenable", "1");
    EXPECT_EQ(get("/7081").out, kJson + R"({ "enable": 1, "checkfile": "NOFILE" })");
    EXPECT_EQ(param_int("httpsenable"), 0) << "no certificate: HTTPS off";
    EXPECT_EQ(get("/7089").out, kJson + R"({ "checkfile": "NOFILE" })");

    EXPECT_EQ(post("/7086", R"({"httpsenable":1})").out, kText + "NOFILE");
    EXPECT_EQ(param_int("httpsenable"), 0);
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(post("/7086", R"({"httpsenable":0})").out, kText + "OK");

    root.write("/mnt/nand/ssl/ssl_cert.pem", kCert);
    root.write("/mnt/nand/ssl/tmp/ssl_cert.csr", "CSR");
    store_params(0, "CN", "nvr.example", "admin@nvr.example", "notBefore=Jan  1 notAfter=Dec 31");
    store_params(2, "FR", "req.example", "req@x", "");
    EXPECT_EQ(post("/7086", R"({"httpsenable":1})").out, kText + "OK");
    EXPECT_EQ(param_int("httpsenable"), 1);
    auto j = core.journal(3322);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].data, le32(0));
    EXPECT_EQ(j[1].data, le32(1));
    EXPECT_EQ(get("/7087").out, kJson + R"({ "enable": 1 })");
    EXPECT_EQ(get("/7081").out, kJson + R"({ "enable": 1, "checkfile": "OK", "country": "CN", )"
                                        R"("common_name": "nvr.example", "email": "admin@nvr.example", )"
                                        R"("dates": "notBefore=Jan  1 notAfter=Dec 31" })");
    EXPECT_EQ(get("/7089").out, kJson + R"({ "checkfile": "OK", "country_req": "FR", )"
                                        R"("common_name_req": "req.example", "email_req": "req@x" })");
    EXPECT_EQ(post("/7086", "nope").out, "");
}

TEST_F(CertRoutes, DeleteRemovesTheCertificateAndSwitchesHttpsOff) {
    set_param("httpsenable", "1");
    root.write("/mnt/nand/ssl/ssl_cert.pem", kCert);
    root.write("/mnt/nand/ssl/ssl_cert.csr", "old csr");
    root.write("/mnt/nand/ssl/tmp/ssl_cert.csr", "CSR");
    store_params(0, "CN", "nvr.example", "m@x", "dates");
    EXPECT_EQ(post("/7085", "").out, kText + "OK");
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert.pem"));
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert.csr"));
    EXPECT_TRUE(root.exists("/mnt/nand/ssl/tmp/ssl_cert.csr"));
    EXPECT_EQ(param_int("httpsenable"), 0);
    ssl_params want{};
    set_text(want.country, " ");
    set_text(want.commonName, " ");
    set_text(want.email, " ");
    set_text(want.dates, " ");
    EXPECT_EQ(hex_of(stored_params(0)), hex_of(want));
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 3320);
    EXPECT_EQ(j[1].code, 3322);
    EXPECT_EQ(j[1].data, le32(0));

    core.clear_journal();
    EXPECT_EQ(post("/7083", "").out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int>{3317}));
}

TEST_F(CertRoutes, CreationPreparesTheWorkingDirectoryAndSendsTheParameters) {
    root.write("/mnt/nand/ssl/demoCA/index.txt", "stale entries");
    root.write("/mnt/nand/ssl/demoCA/newcerts/01.pem", "stale");
    core.script(3316, "zero=4");
    EXPECT_EQ(post("/7080", R"({"InstallType":0,"Country":"GERMANY","CommonName":"nvr.example","Validity":365,)"
                            R"("Password":"0123456789abcdefXYZ","Province":"BY","Region":"M","Organization":"O",)"
                            R"("Company":"C","Email":"e@x","startTime":"2026-01-01","endTime":"2027-01-01"})")
                  .out,
              kText + "OK");
    ssl_params want{};
    set_text(want.country, "GE");
    set_text(want.commonName, "nvr.example");
    want.validity = 365;
    set_text(want.password, "0123456789abcde");
    set_text(want.province, "BY");
    set_text(want.region, "M");
    set_text(want.organization, "O");
    set_text(want.company, "C");
    set_text(want.email, "e@x");
    set_text(want.startTime, "2026-01-01");
    set_text(want.endTime, "2027-01-01");
    auto j = core.journal(3316);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data, bytes_of(want));
    EXPECT_EQ(root.read("/mnt/nand/ssl/demoCA/index.txt"), "");
    EXPECT_EQ(root.read("/mnt/nand/ssl/demoCA/serial"), "01\n");
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/demoCA/newcerts/01.pem"));
    EXPECT_EQ(mode_of(root.path("/mnt/nand/ssl/demoCA/newcerts")), 0750u);
    EXPECT_EQ(mode_of(root.path("/mnt/nand/ssl/demoCA/serial")), 0640u);
    EXPECT_EQ(mode_of(root.path("/mnt/nand/ssl")), 0750u);

    // A request: no validity or times; no answer: "CGI ERROR".
    core.clear_journal();
    core.script(3316, "none");
    EXPECT_EQ(post("/7080", R"({"InstallType":1,"Validity":9,"startTime":"s","endTime":"e","Country":"FR"})").out,
              kTextError);
    ssl_params req{};
    req.type = 1;
    set_text(req.country, "FR");
    const auto sent = core.journal(3316);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, bytes_of(req));
    EXPECT_EQ(post("/7080", "{").out, "");
}

} // namespace
