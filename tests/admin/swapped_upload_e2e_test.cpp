// Another local program renames its own file over every regular file in
// "/tmp" while uploads are installed: the certificate install, the
// configuration import, the OEM package, the alarm sound and the camera
// image act on what the request sent, never on the file that took its name.
#include "admin_fixture.h"
#include "oem_package_maker.h"
#include "rights.h"
#include "text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

const std::string kCert = "-----BEGIN CERTIFICATE-----\nMIIBnew\n-----END CERTIFICATE-----\n";
const std::string kKey = "oem-key-1";
constexpr int kSlot = 5;    // the account that an import of the wrong file shows
constexpr int kRounds = 12; // requests per route while the other program runs
// Where the route keeps the upload under another name, between the reader's
// write and the rename (the sound, the camera image): a short window.
constexpr int kKeptRounds = 4 * kRounds;

// Until destroyed, renames a fresh copy of `data` over each regular file it
// finds in the folder, round after round, but those `spared` names.
class Swapper {
public:
    Swapper(std::string dir, std::string data, std::function<bool(const std::string &)> spared = nullptr)
        : dir_(std::move(dir)), data_(std::move(data)), spared_(std::move(spared)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        const std::string staging = dir_ + "/.swap";
        while (!stop_) {
            DIR *d = ::opendir(dir_.c_str());
            if (!d)
                continue;
            while (dirent *e = ::readdir(d)) {
                if (stop_)
                    break;
                const std::string name = e->d_name;
                if (name == "." || name == ".." || name == ".swap" || (spared_ && spared_(name)))
                    continue;
                const std::string target = dir_ + "/" + name;
                struct stat st {};
                if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    continue;
                const bool whole = ::write(fd, data_.data(), data_.size()) == ssize_t(data_.size());
                ::close(fd);
                if (whole)
                    ::rename(staging.c_str(), target.c_str());
            }
            ::closedir(d);
        }
        ::unlink(staging.c_str());
    }

    std::string dir_, data_;
    std::function<bool(const std::string &)> spared_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SwappedUploads : public AdminTest {
protected:
    // An export that makes "intruder" an administrator, and the one the
    // administrator means to load (the store holds the latter's accounts).
    std::string intruding, saved;

    void SetUp() override {
        root.link_program(built_program("platform/kxprofile/kxprofile"), "kxprofile");
        root.link_program(built_program("platform/oemunzip/oemunzip"), "oemunzip");
        intruding = export_with("intruder", USER_TYPE_ADMIN);
        saved = export_with("keeper", 1);
        ASSERT_EQ(slot_name(), "keeper");
    }
    // The store as the configuration tool exports it, with `name` in kSlot.
    std::string export_with(const std::string &name, int type) {
        seed(kSlot, name, kOtherMd5, type);
        auto e = run_process(built_program("platform/kxprofile/kxprofile"), {"-e", root.path("/tmp")},
                             {{"NVR_ROOT", root.dir()}}, "");
        EXPECT_EQ(e.exit_code, 0) << e.err;
        const std::string note = root.read("/tmp/.export_down_file");
        const std::string file = note.substr(0, note.find('\n'));
        std::string data = root.read(file);
        ::unlink(root.path(file).c_str());
        ::unlink(root.path("/tmp/.export_down_file").c_str());
        return data;
    }
    ProcessResult upload(const std::string &path, const std::string &query, const std::string &name,
                         const std::string &data, const std::string &cookie) {
        const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--XyZ--\r\n";
        return run({.method = "POST", .path = path, .query = query, .body = body,
                    .content_type = "multipart/form-data; boundary=XyZ", .cookie = cookie});
    }
    std::string slot_name() { return slot(kSlot).name; }
    // The private copies the configuration tool was given are gone.
    void expect_no_private_copy() {
        DIR *d = ::opendir(root.path("/var/run/webcgi").c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            EXPECT_NE(name.rfind("pem_upload.", 0), 0u) << name;
            EXPECT_NE(name.rfind("config_import.", 0), 0u) << name;
        }
        ::closedir(d);
    }
};

TEST_F(SwappedUploads, TheCertificateInstallImportsNoOtherFile) {
    // A settings-only account installs a certificate; the other program's
    // file is an export that makes "intruder" an administrator.
    core.script(3318, "data=01000000");
    const std::string setter = login_cookie("setter", 1, 1u << RIGHT_SETTINGS);
    Swapper other(root.path("/tmp"), intruding);
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const std::string cert = kCert + std::to_string(i) + "\n";
        EXPECT_EQ(upload("/7084", "", "new.pem", cert, setter).out, kText + "OK");
        EXPECT_EQ(root.read("/mnt/nand/ssl/ssl_cert.pem"), cert);
        ASSERT_EQ(slot_name(), "keeper") << "the other program's export was imported";
    }
    expect_no_private_copy();
}

TEST_F(SwappedUploads, TheConfigurationImportTakesTheUploadedExport) {
    const std::string admin = login_cookie("admin");
    Swapper other(root.path("/tmp"), intruding);
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        EXPECT_EQ(upload("/1008", "", "config_1.db", saved, admin).out, kText + "OK");
        ASSERT_EQ(slot_name(), "keeper") << "the other program's export was imported";
    }
    expect_no_private_copy();
}

// The import removes its own upload when it ends, not whatever holds the
// name by then: a file another program renamed over the upload while the
// tool ran stays. The stand-in tool does that renaming itself.
TEST_F(SwappedUploads, AFileRenamedOverTheUploadWhileTheImportRunsStays) {
    const std::string admin = login_cookie("admin");
    root.fake_program("kxprofile", "#!/bin/sh\n"
                                   "for f in \"$NVR_ROOT\"/tmp/*; do\n"
                                   "  [ -f \"$f\" ] && [ ! -L \"$f\" ] || continue\n"
                                   "  printf other >\"$NVR_ROOT/tmp/.other\" && mv -f \"$NVR_ROOT/tmp/.other\" \"$f\" &&\n"
                                   "    echo \"/tmp/${f##*/}\" >>\"$NVR_ROOT/mnt/renamed\"\n"
                                   "done\n");
    EXPECT_EQ(upload("/1008", "", "config_1.db", saved, admin).out, kText + "OK");
    ASSERT_TRUE(root.exists("/mnt/renamed")) << "the tool found no upload in /tmp";
    const std::string renamed = root.read("/mnt/renamed");
    size_t files = 0;
    for (size_t at = 0, end; (end = renamed.find('\n', at)) != std::string::npos; at = end + 1, ++files) {
        const std::string file = renamed.substr(at, end - at);
        SCOPED_TRACE(file);
        ASSERT_TRUE(root.exists(file)) << "the other program's file was removed";
        EXPECT_EQ(root.read(file), "other");
    }
    EXPECT_GE(files, 1u);
    expect_no_private_copy();
}

TEST_F(SwappedUploads, TheOemRouteUnpacksTheUploadedPackage) {
    const std::string admin = login_cookie("admin");
    const std::string package = seal_package(make_zip({{ZipItem::File, "good.txt", "good"}}), kKey);
    const std::string planted = seal_package(make_zip({{ZipItem::File, "planted.txt", "bad"}}), kKey);
    Swapper other(root.path("/tmp"), planted);
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        EXPECT_EQ(upload("/oem", "aes=" + kKey, "oem.pkg", package, admin).out, kText + "OK");
        EXPECT_EQ(root.read("/mnt/nand2/good.txt"), "good");
        ASSERT_FALSE(root.exists("/mnt/nand2/planted.txt")) << "the other program's package was unpacked";
    }
}

// A sound the upload answers with is the one it received. The other program
// spares the answered name: once answered, the sound waits there for the
// client's "/6322", out of this route's hands.
TEST_F(SwappedUploads, TheSoundUploadAnswersOnlyWithTheUploadedSound) {
    const std::string admin = login_cookie("admin");
    char encoded[128] = {};
    ASSERT_GT(base64EncodeUrl(encoded, sizeof encoded, "bell.wav", 8), 0);
    const std::string kept = encoded;
    Swapper other(root.path("/tmp"), intruding, [&](const std::string &name) { return name == kept; });
    for (int i = 0; i < kKeptRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const std::string sound = "RIFF" + std::to_string(i) + "WAVE";
        const std::string out = upload("/6321", "", "bell.wav", sound, admin).out;
        if (out == kText + "CGI OK status:[0], data:[" + kept + "]") {
            EXPECT_EQ(root.read("/tmp/" + kept), sound) << "the answer names another program's file";
        } else {
            EXPECT_EQ(out, kText + "CGI ERROR status:[-1], data:[]");
        }
    }
}

TEST_F(SwappedUploads, TheCameraImageIsTheUploadedImage) {
    const std::string admin = login_cookie("admin");
    Swapper other(root.path("/tmp"), intruding);
    for (int i = 0; i < kKeptRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const std::string image = "IMAGE " + std::to_string(i);
        upload("/2079", "", "fw.bin", image, admin);
        EXPECT_EQ(root.read("/dev/shm/updateIPCFM.bin"), image);
    }
}

} // namespace
