#include "coresvc.h"

namespace {
struct ReplySize {
    int32_t request, size;
};
// Request code -> size of its reply record; each module adds its lines.
constexpr ReplySize reply_sizes[] = {
    {2503, 4}, // REQUEST_GET_IPC_MODEL_TYPE -> 7503, the model type
    {3201, 1040}, // REQUEST_GET_IPC_LIST -> 8201, one camera of the list
    {2502, 2832}, // REQUEST_GET_IPC_PRIVACY_MASK -> 7502, a camera's mask block
    {3210, 4},    // REQUEST_SET_IPC_OSD_CONFIG -> 8210, the result
    {3211, 848},  // REQUEST_GET_IPC_OSD_CONFIG -> 8211, a camera's OSD
};
} // namespace

int coresvc_reply_size(int32_t request_code) {
    for (const auto &r : reply_sizes)
        if (r.request == request_code)
            return r.size;
    return -1;
}
