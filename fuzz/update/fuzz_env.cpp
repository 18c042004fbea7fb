// Any byte string as the texts of an environment copy: the in-memory parser
// (lookup, set, remove, listing) and the store loading it from file-backed
// flash with a good CRC, then a change and a save.
#include "env_image.h"
#include "flash_file.h"
#include "fw_env.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
std::string g_dev;

void setup() {
    char tmpl[] = "/tmp/fuzz-env-XXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    static std::string scratch = tmpl;
    std::atexit([] { nvr_remove_tree(scratch); });
    ::setenv("NVR_ROOT", tmpl, 1);
    nvr_env_reload();
    if (flashsim_create("/dev/mtd1", {FLASH_NOR, 0x20000, 0x10000, 1, 0}, "env") != 0)
        std::abort();
    g_dev = nvr_path("/dev/mtd1");
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_dev.empty())
        setup();
    static EnvImage img[2];
    for (EnvImage &i : img)
        std::memset(i.raw(), 0, EnvImage::kSize);
    std::memcpy(img[0].data(), data, std::min(size, EnvImage::kData));
    img[0].seal();
    img[1].set_flag(size ? data[0] : 0);
    img[1].seal();

    EnvImage &e = img[0];
    std::string name = size > 1 ? std::string(reinterpret_cast<const char *>(data + 1), std::min<size_t>(size - 1, 8)) : "a";
    name = name.c_str(); // up to the first NUL
    (void)e.end();
    (void)e.get(name);
    std::vector<std::string_view> texts;
    e.texts(texts);
    EnvImage copy = e;
    copy.set(name, "v");
    copy.remove("bootcmd");
    copy.set("bootargs", std::string_view(reinterpret_cast<const char *>(data), std::min<size_t>(size, 300)));
    (void)copy.end();

    // The flash round trip is slow; every eighth input takes it.
    if (size && (data[size - 1] & 7) != 0)
        return 0;
    int fd = ::open(g_dev.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, img[0].raw(), EnvImage::kSize, 0) != ssize_t(EnvImage::kSize) ||
        ::pwrite(fd, img[1].raw(), EnvImage::kSize, EnvImage::kSize) != ssize_t(EnvImage::kSize))
        std::abort();
    ::close(fd);
    if (env_init() == 0) {
        hs_getenv("bootcmd");
        hs_getenv(name.c_str());
        hs_printenv();
        hs_setenv("fuzz", name.c_str());
        env_deinit();
    }
    return 0;
}
