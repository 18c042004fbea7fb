// The PEM check of uploaded certificates and keys, and the key install that
// no route leads to, called in this process on a file the upload road placed.
#include "reply_heads.h"
#include "capture.h"
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_reply.h"
#include "network_module.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

const std::string kCert = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\nQUJD\n-----END CERTIFICATE-----\n";
const std::string kKey = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEG\n-----END PRIVATE KEY-----\n";

TEST(PemCheck, CertificatesAndKeys) {
    using K = PemKind;
    const std::string ec = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";
    const std::string legacy = "-----BEGIN RSA PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: AES-256-CBC,0A\r\n"
                               "\r\nMIIEpAIBAAKCAQEA\r\n-----END RSA PRIVATE KEY-----\r\n";
    struct Case {
        const char *what;
        std::string text;
        bool cert, key;
    } cases[] = {
        {"a certificate", kCert, true, false},
        {"a chain with its key, and a subject line", "subject=CN = nvr\n" + kCert + kCert + kKey, true, true},
        {"a key", kKey, false, true},
        {"EC parameters and a key", ec + kKey, false, true},
        {"a legacy encrypted key", legacy, false, true},
        {"EC parameters alone", ec, false, false},
        {"a configuration export", std::string("SQLite format 3\0", 16) + kCert, false, false},
        {"no end line", "-----BEGIN CERTIFICATE-----\nMIIB\n", false, false},
        {"another end label", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END PRIVATE KEY-----\n", false, false},
        {"no data", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", false, false},
        {"not base64", "-----BEGIN CERTIFICATE-----\nMI IB\n-----END CERTIFICATE-----\n", false, false},
        {"an unknown block", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----\n", false,
         false},
        {"a broken boundary", "-----BEGIN CERTIFICATE\nMIIB\n-----END CERTIFICATE-----\n", false, false},
        {"a control byte", kCert + '\x01', false, false},
        {"a high byte", kCert + "\xc3\xa9", false, false},
        {"empty", "", false, false},
        {"plain text", "hello\n", false, false},
        {"64 KiB", kCert + std::string(PEM_MAX_FILE - kCert.size(), '\n'), true, false},
        {"64 KiB and one byte", kCert + std::string(PEM_MAX_FILE + 1 - kCert.size(), '\n'), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pem_text_ok(c.text, K::certificate), c.cert);
        EXPECT_EQ(pem_text_ok(c.text, K::key), c.key);
    }
}

class InstallKey : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    char field_name[8] = "file", client[64] = "", temp[512] = "";
    cgiFormField entry{};

    void SetUp() override {
        root.fake_program("kxprofile", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../kxprofile.args\"\n");
        root.write("/tmp/.keep", "");
        ::unlink(root.path("/tmp/.keep").c_str());
        cgiQueryString = "";
    }
    void TearDown() override { cgiFormEntryFirst = nullptr; }

    // The upload road's placing step for a "file" entry, as for "/7084".
    std::string placed(const std::string &client_name, const std::string &data) {
        std::snprintf(client, sizeof client, "%s", client_name.c_str());
        root.write("/var/upload/cgic123456", data);
        std::snprintf(temp, sizeof temp, "%s", root.path("/var/upload/cgic123456").c_str());
        entry = {field_name, nullptr, 0, client, nullptr, temp, nullptr};
        cgiFormEntryFirst = &entry;
        std::string body;
        EXPECT_TRUE(cgi_upload_place("/7084", body));
        return body;
    }
    std::string install(const char *body) {
        cgi_reply_reset_for_test();
        StdoutCapture out;
        on_install_key(body);
        return out.finish();
    }
    std::vector<std::string> tmp_names() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(root.path("/tmp").c_str())) {
            while (dirent *de = readdir(d))
                if (std::strcmp(de->d_name, ".") && std::strcmp(de->d_name, ".."))
                    names.push_back(de->d_name);
            closedir(d);
        }
        return names;
    }
};


TEST_F(InstallKey, TheUploadedKeyReplacesTheKeyFile) {
    root.write("/mnt/nand/ssl/ssl_key.pem", "OLD KEY\n");
    for (const char *name : {"server.key", "my & key.pem"}) {
        SCOPED_TRACE(name);
        const std::string body = placed(name, kKey + name);
        EXPECT_EQ(install(body.c_str()), kText + "OK");
        EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_key.pem"), kKey + name);
        struct stat st {};
        ASSERT_EQ(stat(root.path("/mnt/nand/ssl/ssl_key.pem").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(root.read("/kxprofile.args").substr(0, 3), "-i ");
        EXPECT_TRUE(tmp_names().empty());
    }
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert.pem"));
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_cert_save.pem"));
}

TEST_F(InstallKey, WhatIsNoKeyIsRefusedAndRemoved) {
    root.write("/mnt/nand/ssl/ssl_key.pem", "OLD KEY\n");
    for (const std::string &data : {kCert, std::string("SQLite format 3\0", 16) + kKey,
                                    kKey + std::string(PEM_MAX_FILE, '\n'), std::string("")}) {
        SCOPED_TRACE(data.substr(0, 16));
        const std::string body = placed("server.key", data);
        EXPECT_EQ(install(body.c_str()), kText + "Error");
        EXPECT_TRUE(tmp_names().empty());
    }
    EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_key.pem"), "OLD KEY\n");
    EXPECT_FALSE(root.exists("/kxprofile.args"));
}

TEST_F(InstallKey, OnlyThisRequestsUploadIsTaken) {
    root.write("/tmp/other.key", kKey);
    const std::string body = placed("server.key", kKey);
    for (const std::string &named : {std::string("/tmp/other.key"), std::string("/tmp/server.ke"),
                                     std::string("/tmp/server.key&x"), std::string("")}) {
        SCOPED_TRACE(named);
        EXPECT_EQ(install(named.c_str()), "");
    }
    EXPECT_EQ(install(nullptr), "");
    EXPECT_EQ(root.read("/tmp/other.key"), kKey);
    EXPECT_TRUE(root.exists("/tmp/server.key"));
    EXPECT_FALSE(root.exists("/mnt/nand/ssl/ssl_key.pem"));
    EXPECT_FALSE(root.exists("/kxprofile.args"));
}

} // namespace
