// Any byte string as a firmware image: header parse and listing in memory,
// then the file readers (list, verify, analysis mode 0) on it in a scratch root.
#include "upfw_image.h"

#include "fsutil.h"
#include "nvr_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string g_image;
FILE *g_null;

void setup() {
    char tmpl[] = "/tmp/fuzz-upfw-XXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    static std::string root = tmpl;
    std::atexit([] { nvr_remove_tree(root); });
    ::mkdir((root + "/dev").c_str(), 0755);
    ::mkdir((root + "/dev/shm").c_str(), 0755);
    ::setenv("NVR_ROOT", root.c_str(), 1);
    nvr_env_reload();
    g_image = nvr_path("/dev/shm/img");
    g_null = std::fopen("/dev/null", "w");
    if (!g_null || !std::freopen("/dev/null", "w", stdout))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!g_null)
        setup();
    upfw_header h;
    if (upfw_header_parse(data, size, h) == 0) {
        upfw_header_print(h, g_null);
        for (const upfw_part &p : h.part)
            if (upfw_part_present(p) && upfw_part_in_file(p, size))
                (void)upfw_part_name(p);
    }
    // Short inputs are padded so that the fuzzer reaches the fields.
    std::vector<uint8_t> padded(data, data + size);
    if (padded.size() < UPFW_HEADER_SIZE)
        padded.resize(UPFW_HEADER_SIZE + size % 64);
    int fd = ::open(g_image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, padded.data(), padded.size()) != ssize_t(padded.size()))
        std::abort();
    ::close(fd);
    UPFW_list_intfo("/dev/shm/img");
    UPFW_verify("/dev/shm/img", 0);
    UPFW_analysis_img("/dev/shm/img", 0);
    return 0;
}
