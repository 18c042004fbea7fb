#include "coresvc.h"

namespace {
struct ReplySize {
    int32_t request, size;
};
// Request code -> size of its reply record; each module adds its lines.
constexpr ReplySize reply_sizes[] = {
    {2503, 4}, // REQUEST_GET_IPC_MODEL_TYPE -> 7503, the model type
};
} // namespace

int coresvc_reply_size(int32_t request_code) {
    for (const auto &r : reply_sizes)
        if (r.request == request_code)
            return r.size;
    return -1;
}
