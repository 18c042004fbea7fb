// Installing an OEM package through "/oem" end to end: the upload road, the
// key, the decryption and the unpacker in the root.
#include "misc_fixture.h"
#include "oem_package_maker.h"

#include <filesystem>

namespace {
namespace fs = std::filesystem;
using K = ZipItem::Kind;

const std::string kKey = "oem-key-1";

class OemUpload : public MiscTest {
protected:
    void SetUp() override {
        MiscTest::SetUp();
        root.link_program(built_program("platform/oemunzip/oemunzip"), "oemunzip");
    }
    ProcessResult send(const std::string &package, const std::string &query) {
        return upload("/oem", "oem.pkg", package, query);
    }
    // The first request opens (and so creates) the store.
    void warm_up() { ASSERT_EQ(post("/dw.cgi", "").out, kTextHeader + "NG download"); }
    // No upload's temporary file is left in "/tmp".
    void expect_no_upload_left() {
        for (const auto &e : fs::directory_iterator(root.path("/tmp")))
            EXPECT_NE(e.path().filename().string().rfind("cgic", 0), 0u) << e.path();
    }
};

TEST_F(OemUpload, APackageUnpacksIntoTheOemArea) {
    root.write("/mnt/nand2/oem.db", "old database");
    std::string archive = make_zip({{K::File, "oem.db", "new database"},
                                    {K::Folder, "web/"},
                                    {K::File, "web/img/logo.png", std::string("\x89PNG\0\1", 6)},
                                    {K::File, "bin/start.sh", "#!/bin/sh\n", false, 0755}});
    auto r = send(seal_package(archive, kKey), "aes=" + kKey);
    EXPECT_EQ(r.out, kTextHeader + "OK") << r.err;
    EXPECT_EQ(root.read("/mnt/nand2/oem.db"), "new database");
    EXPECT_EQ(root.read("/mnt/nand2/web/img/logo.png"), std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(root.read("/mnt/nand2/bin/start.sh"), "#!/bin/sh\n");
    EXPECT_EQ(tree_listing(root.path("/mnt/nand2")),
              (std::vector<std::string>{"bin/", "bin/start.sh 10", "oem.db 12", "oem_upload 0", "web/", "web/img/",
                                        "web/img/logo.png 6"}));
    expect_no_upload_left();

    // A second package with the longest key and more in the query.
    const std::string key32(32, 'k');
    r = send(seal_package(make_zip({{K::File, "oem.db", "third"}}), key32), "lang=en&aes=" + key32 + "&x=1");
    EXPECT_EQ(r.out, kTextHeader + "OK") << r.err;
    EXPECT_EQ(root.read("/mnt/nand2/oem.db"), "third");
}

TEST_F(OemUpload, ABadPackageOrRequestWritesNothing) {
    // Everything the area and the rest of the root hold before.
    root.write("/mnt/nand2/oem.db", "database");
    warm_up();
    const std::string good = make_zip({{K::File, "a.txt", "a"}});
    struct Case {
        const char *what;
        std::string package, query;
    } cases[] = {
        {"a parent name", seal_package(make_zip({{K::File, "a.txt", "a"}, {K::File, "../x", "x"}}), kKey),
         "aes=" + kKey},
        {"a parent name inside", seal_package(make_zip({{K::File, "a/../../x", "x"}}), kKey), "aes=" + kKey},
        {"an absolute name", seal_package(make_zip({{K::File, "/tmp/x", "x"}}), kKey), "aes=" + kKey},
        {"a symbolic link",
         seal_package(make_zip({{K::File, "a.txt", "a"}, {K::Link, "link", "/mnt/nand/app/kxdb.db"}}), kKey),
         "aes=" + kKey},
        {"a wrong key", seal_package(good, kKey), "aes=other-key"},
        {"no aes=", seal_package(good, kKey), "key=" + kKey},
        {"a key over 32 characters", seal_package(good, std::string(32, 'k')), "aes=" + std::string(33, 'k')},
        {"no Base64 text", "not*base64", "aes=" + kKey},
        {"no archive inside", seal_package("just some bytes, no archive", kKey), "aes=" + kKey},
    };
    for (const auto &c : cases) {
        const auto before = root.listing();
        auto r = send(c.package, c.query);
        EXPECT_EQ(r.out, kTextHeader + "ERROR") << c.what << ": " << r.err;
        EXPECT_EQ(root.listing(), before) << c.what;
        expect_no_upload_left();
    }
    EXPECT_FALSE(root.exists("/mnt/nand2/oem_upload"));
    EXPECT_FALSE(root.exists("/mnt/x"));
}

// A request body above 64 MiB is refused before any of it is read.
TEST_F(OemUpload, APackageAboveTheLimitIsNotRead) {
    warm_up();
    // What webcgi may write: the OEM area, the store's folder and "/tmp".
    auto listing = [&] {
        return std::vector{tree_listing(root.path("/mnt/nand2")), tree_listing(root.path("/mnt/nand/app")),
                           tree_listing(root.path("/tmp"))};
    };
    const auto before = listing();
    auto r = send(std::string((64 << 20) + 1, 'A'), "aes=" + kKey);
    EXPECT_EQ(r.out, "Status: 413 Payload Too Large\r\n" + kTextHeader + "upload too large\n");
    EXPECT_EQ(listing(), before);
}

TEST_F(OemUpload, OnlyThisRequestsUploadIsRead) {
    // A good package in "/tmp" that no upload of this request placed, named
    // in a posted body as the upload road would name it.
    root.write("/tmp/placed.pkg", seal_package(make_zip({{K::File, "a.txt", "a"}}), kKey));
    warm_up();
    const auto before = root.listing();
    for (const char *body : {"/tmp/placed.pkg & aes=oem-key-1", "/tmp/placed.pkg", ""}) {
        auto r = post("/oem", body);
        EXPECT_EQ(r.out, kTextHeader + "ERROR") << body;
    }
    EXPECT_EQ(root.listing(), before);
}

TEST_F(OemUpload, NoMarkerWhenTheUnpackerFails) {
    // An archive larger than a pipe holds: an unpacker that stops reading
    // early must not end webcgi before it answers.
    std::string big(256 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    const std::string package = seal_package(make_zip({{K::File, "big.bin", big, true}}), kKey);
    // webcgi as a web server starts it: SIGPIPE at its default (the test
    // process ignores it, and its children would inherit that).
    const std::string wrapper = root.dir() + "/webcgi-default-signals";
    root.write("/webcgi-default-signals", "#!/bin/sh\nexec /usr/bin/env --default-signal=PIPE " + program + "\n");
    fs::permissions(wrapper, fs::perms(0755));
    program = wrapper;
    struct Case {
        const char *what;
        const char *script; // nullptr: no unpacker at all
    } cases[] = {
        {"no unpacker", nullptr},
        {"an unpacker that reads nothing and fails", "#!/bin/sh\nexit 1\n"},
        {"an unpacker that reads everything and fails", "#!/bin/sh\ncat > /dev/null\nexit 3\n"},
    };
    for (const auto &c : cases) {
        fs::remove(root.path("/bin/oemunzip"));
        if (c.script)
            root.fake_program("oemunzip", c.script);
        auto r = send(package, "aes=" + kKey);
        EXPECT_EQ(r.out, kTextHeader + "ERROR") << c.what << ": signal " << r.signal;
        EXPECT_FALSE(root.exists("/mnt/nand2/oem_upload")) << c.what;
        EXPECT_FALSE(root.exists("/mnt/nand2/big.bin")) << c.what;
        expect_no_upload_left();
    }
}
} // namespace
