// An OEM package made with the zip and openssl tools, as the README says,
// installed through the web server and curl; a zip-slip package is refused.
#include "web_system.h"
#include "oem_package_maker.h"

#include "fsutil.h"

#include <unistd.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;

// The README's steps: run in the folder holding the package's files in
// "files/", with the key as the first argument; writes "oem.pkg".
const char kMakePackage[] = R"(set -e
KEY="$1"
(cd files && zip -q -r ../oem.zip .)
KEYHEX=$(printf '%s' "$KEY" | od -An -v -tx1 | tr -d ' \n')
while [ ${#KEYHEX} -lt 64 ]; do KEYHEX="${KEYHEX}0"; done
openssl rand 16 > iv.bin
IV=$(od -An -v -tx1 iv.bin | tr -d ' \n')
openssl enc -aes-256-cbc -K "$KEYHEX" -iv "$IV" -in oem.zip -out oem.enc
cat iv.bin oem.enc | openssl base64 > oem.pkg
)";

class OemSystem : public WebSystem {
protected:
    std::string cookie;
    std::string work = root.dir() + "/maker";

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        root.link_program(built_program("platform/oemunzip/oemunzip"), "oemunzip");
        fs::create_directories(work + "/files");
    }
    Answer install(const std::string &package_file, const std::string &key) {
        return WebSystem::curl("/oem?aes=" + key, std::nullopt, cookie,
                                    {"-F", "file=@" + package_file + ";filename=oem.pkg"});
    }
};

TEST_F(OemSystem, APackageMadeWithTheToolsInstalls) {
    for (const char *tool : {"/usr/bin/zip", "/usr/bin/openssl"})
        ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: install the zip and openssl packages";
    nvr_mkdirs(work + "/files/web/img");
    nvr_write_file_atomic(work + "/files/oem.db", "oem database");
    nvr_write_file_atomic(work + "/files/web/img/logo.png", "logo");
    nvr_write_file_atomic(work + "/make.sh", kMakePackage);
    const std::string key = "Maker-Key_2026";
    auto made = run_process("/bin/sh", {"-c", "cd \"$0\" && sh make.sh \"$1\"", work, key},
                            {{"PATH", "/usr/bin:/bin"}}, "");
    ASSERT_EQ(made.exit_code, 0) << made.err;

    auto a = install(work + "/oem.pkg", key);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "OK");
    EXPECT_EQ(root.read("/mnt/nand2/oem.db"), "oem database");
    EXPECT_EQ(root.read("/mnt/nand2/web/img/logo.png"), "logo");
    EXPECT_TRUE(root.exists("/mnt/nand2/oem_upload"));

    // The same package with another key installs nothing more.
    fs::remove(root.path("/mnt/nand2/oem_upload"));
    a = install(work + "/oem.pkg", "Other-Key");
    EXPECT_EQ(a.body, "ERROR");
    EXPECT_FALSE(root.exists("/mnt/nand2/oem_upload"));
}

TEST_F(OemSystem, AZipSlipPackageIsRefusedWithNothingWritten) {
    const std::string key = "Maker-Key_2026";
    std::string archive = make_zip({{ZipItem::File, "oem.db", "oem database"},
                                    {ZipItem::File, "../../var/www/evil.cgi", "#!/bin/sh\n"}});
    ASSERT_FALSE(archive.empty());
    nvr_write_file_atomic(work + "/slip.pkg", seal_package(archive, key));
    const auto before = root.listing();
    auto a = install(work + "/slip.pkg", key);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "ERROR");
    // curl's own output file aside, the root is as it was.
    auto after = root.listing();
    std::erase_if(after, [](const std::string &p) { return p.rfind("curl.out", 0) == 0; });
    auto expected = before;
    std::erase_if(expected, [](const std::string &p) { return p.rfind("curl.out", 0) == 0; });
    EXPECT_EQ(after, expected);
    EXPECT_NE(root.read("/mnt/nand2/oem.db"), "oem database");
    EXPECT_FALSE(root.exists("/mnt/nand2/oem_upload"));
}
} // namespace
