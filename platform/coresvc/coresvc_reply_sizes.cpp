#include "coresvc.h"

namespace {
struct ReplySize {
    int32_t request, size;
    int32_t first_word = 0; // the default record's first 32-bit word (little-endian); the rest is zero
};
// Request code -> size of its reply record. Each request module keeps its
// lines in a file of its own under reply_sizes/.
constexpr ReplySize reply_sizes[] = {
#include "reply_sizes/camera.def"
#include "reply_sizes/ptz.def"
#include "reply_sizes/video.def"
#include "reply_sizes/alarm.def"
#include "reply_sizes/vca.def"
#include "reply_sizes/anpr.def"
#include "reply_sizes/record.def"
#include "reply_sizes/disk.def"
#include "reply_sizes/playback.def"
#include "reply_sizes/network.def"
#include "reply_sizes/status.def"
#include "reply_sizes/services.def"
#include "reply_sizes/system.def"
};
} // namespace

int coresvc_reply_size(int32_t request_code) {
    for (const auto &r : reply_sizes)
        if (r.request == request_code)
            return r.size;
    return -1;
}

std::vector<unsigned char> coresvc_default_reply(int32_t request_code) {
    for (const auto &r : reply_sizes) {
        if (r.request != request_code)
            continue;
        std::vector<unsigned char> data(size_t(r.size));
        for (size_t i = 0; i < 4 && i < data.size(); ++i)
            data[i] = (unsigned char)(uint32_t(r.first_word) >> (8 * i));
        return data;
    }
    return {};
}
