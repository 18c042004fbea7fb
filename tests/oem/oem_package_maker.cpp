/*
 * Builds the inputs and the views that the OEM tests use. make_zip writes items to a temporary
 * file with libzip and returns its bytes. seal_package encrypts such bytes under a key, puts a
 * fresh IV in front and turns the result into Base64 lines. tree_listing describes a folder so
 * that its state before and after an unpack can be compared. The three share no state; tests chain
 * make_zip into seal_package and compare tree_listing results.
 */
#include "oem_package_maker.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

std::string make_zip(const std::vector<ZipItem> &items) {
    // mkstemp only reserves a unique name; zip_open with ZIP_TRUNCATE then writes the archive over
    // that file.
    char path[] = "/tmp/oem-test-zip-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    int error = 0;
    zip_t *za = zip_open(path, ZIP_TRUNCATE, &error);
    bool ok = za != nullptr;
    for (const auto &item : items) {
        if (!ok)
            break;
        zip_int64_t index;
        if (item.kind == ZipItem::Folder) {
            index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the bytes at zip_close, so items must stay alive until then. A failed
            // add leaves the source with the caller, hence the free below.
            zip_source_t *src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
            index = src ? zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (index < 0 && src)
                zip_source_free(src);
        }
        ok = index >= 0;
        // The type bits come from the kind. A nonzero item.mode replaces only the permission bits,
        // so a File with 04777 becomes S_IFREG | 04777.
        unsigned mode = item.kind == ZipItem::Folder ? S_IFDIR | 0755
                        : item.kind == ZipItem::Link ? S_IFLNK | 0777
                        : item.kind == ZipItem::Fifo ? S_IFIFO | 0644
                                                     : S_IFREG | 0644;
        if (item.mode)
            mode = (mode & S_IFMT) | item.mode;
        if (ok && item.stored)
            ok = zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
        // Zip keeps the Unix mode in the high 16 bits of the external attributes.
        ok = ok && zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
    }
    ok = za && zip_close(za) == 0 && ok;
    if (!ok && za)
        zip_discard(za);
    std::string out;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary file is removed on every path after mkstemp succeeded.
    unlink(path);
    return out;
}

std::string seal_package(const std::string &archive, const std::string &key) {
    unsigned char k[32] = {};
    std::memcpy(k, key.data(), std::min(key.size(), sizeof k));
    // Room for the IV, the archive and up to one full padding block. A 100-byte archive gives 112
    // bytes of ciphertext, so 128 bytes after the resize below.
    std::string sealed(16 + archive.size() + 16, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    if (RAND_bytes(out, 16) != 1)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, out) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + 16, &n, reinterpret_cast<const unsigned char *>(archive.data()),
                          int(archive.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + 16 + n, &tail) != 1)
        return {};
    sealed.resize(size_t(16 + n + tail));
    // Lines of 64 characters, as the openssl tool writes them.
    std::string text;
    // Each 48-byte slice becomes 64 characters; line holds those plus the NUL that EVP_EncodeBlock
    // writes. For example, 128 bytes give lines of 64, 64 and 44 characters.
    for (size_t at = 0; at < sealed.size(); at += 48) {
        unsigned char line[65];
        size_t len = std::min<size_t>(48, sealed.size() - at);
        int m = EVP_EncodeBlock(line, reinterpret_cast<const unsigned char *>(sealed.data()) + at, int(len));
        text.append(reinterpret_cast<char *>(line), size_t(m)).push_back('\n');
    }
    return text;
}

std::vector<std::string> tree_listing(const std::string &dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = it->path().lexically_relative(dir).string();
        // symlink_status describes a link itself instead of its target, so links are listed rather
        // than followed.
        auto st = it->symlink_status();
        if (fs::is_symlink(st))
            rel.append(" -> ").append(fs::read_symlink(it->path()).string());
        else if (fs::is_directory(st))
            rel.push_back('/');
        else if (fs::is_regular_file(st))
            rel.append(" ").append(std::to_string(fs::file_size(it->path())));
        out.push_back(rel);
    }
    // Sorted so the result does not depend on the order the folder is read in.
    std::sort(out.begin(), out.end());
    return out;
}
