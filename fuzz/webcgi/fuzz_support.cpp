#include "fuzz_support.h"

#include "nvr_path.h"

#include <cstdlib>
#include <sys/stat.h>

void fuzz_use_private_root() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char dir[] = "/tmp/nvr-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    setenv("NVR_ROOT", dir, 1);
    nvr_env_reload();
    std::string tmp = std::string(dir) + "/tmp";
    if (mkdir(tmp.c_str(), 0700) != 0)
        abort();
}

FILE *fuzz_stream(const uint8_t *data, size_t size) {
    FILE *f = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!f)
        abort();
    return f;
}
