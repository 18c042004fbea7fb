/*
 * Gives the fuzz targets a private recorder root, made once per process under /tmp, named by
 * NVR_ROOT and removed at exit, and wraps input bytes as read-only streams.
 */
#include "fuzz_support.h"

#include "nvr_path.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

char g_root[] = "/tmp/nvr-fuzz-XXXXXX";

// libFuzzer ends a bounded run with exit(): the root goes with it.
void remove_private_root() {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

} // namespace

void fuzz_use_private_root() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!mkdtemp(g_root))
        abort();
    atexit(remove_private_root);
    setenv("NVR_ROOT", g_root, 1);
    // Reloads so nvr_path sees the new NVR_ROOT even if it was read earlier.
    nvr_env_reload();
    std::string tmp = std::string(g_root) + "/tmp";
    if (mkdir(tmp.c_str(), 0700) != 0)
        abort();
}

FILE *fuzz_stream(const uint8_t *data, size_t size) {
    // Zero bytes do not go to fmemopen; /dev/null gives the empty stream instead.
    FILE *f = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!f)
        abort();
    return f;
}
