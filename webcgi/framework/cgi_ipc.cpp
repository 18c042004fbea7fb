#include "cgi_ipc.h"

#include "nvr_path.h"
#include "request_files.h"

#include <chrono>
#include <thread>

namespace {
struct WaitRange {
    int first, last, polls;
};
// Codes whose reply may take longer than the default 1000 polls (40 s).
constexpr WaitRange wait_table[] = {
    {3700, 3700, 1500},   {3702, 3702, 1500},
    {1153, 1153, 3000},   {1171, 1171, 3000},   {3102, 3102, 3000},   {3104, 3104, 3000},
    {3223, 3223, 3000},   {3259, 3259, 3000},   {3263, 3263, 3000},   {3360, 3360, 3000},
    {3365, 3365, 3000},   {3401, 3401, 3000},   {3535, 3535, 3000},
    {1701, 1701, 6000},   {1713, 1713, 6000},   {1716, 1716, 6000},   {3200, 3205, 6000},
    {3227, 3227, 6000},   {3402, 3402, 6000},   {3409, 3409, 6000},   {3420, 3420, 6000},
    {3440, 3440, 6000},   {3528, 3528, 6000},
    {3230, 3230, 15000},  {3350, 3350, 15000},  {3434, 3434, 15000},  {3494, 3494, 15000},
    {3495, 3495, 15000},
    {3379, 3379, 30000},
};

std::chrono::duration<double, std::milli> scaled_ms(int ms) { return std::chrono::duration<double, std::milli>(ms * nvr_time_scale()); }
} // namespace

int get_ipc_wait_count(int request_code) {
    for (const auto &w : wait_table)
        if (request_code >= w.first && request_code <= w.last)
            return w.polls;
    return 1000;
}

int cgi_start_ipc(ipc_callback callback, int request_code, int payload_size, const void *payload, int flag) {
    if (!callback)
        return -1;
    kx_sock_init(callback, 0, 3, CGI_IPC_SOCKET);
    g_callback_done.store(0, std::memory_order_release);

    // A service not yet up is waited for, the tries' pauses long in all: a
    // try that waited for a connection (the channel bounds that wait)
    // counts against the same time. A request that is to end (its end
    // signal noted, the end deferred) makes one try: it is not held for a
    // service that takes no connection.
    const auto pause = scaled_ms(CGI_IPC_SEND_PAUSE_MS);
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause * CGI_IPC_SEND_TRIES);
    for (int tries = 0; tries < CGI_IPC_SEND_TRIES; ++tries) {
        int rc = kx_sock_send_msg(1, request_code, payload, payload_size, 0);
        std::this_thread::sleep_for(pause);
        if (rc == 0 || request_files_delegated_signal() != 0 || std::chrono::steady_clock::now() >= give_up)
            break;
    }
    if (flag == CGI_IPC_NO_WAIT)
        return 0;

    // The count of polls and their period bound the wait, measured from its
    // start so that the cost of each wake-up does not add to it; a builder
    // setting the flag ends it at once.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              scaled_ms(CGI_IPC_POLL_MS) * get_ipc_wait_count(request_code));
    g_callback_done.wait_nonzero_until(deadline);
    return 0;
}

int cgi_stop_ipc() {
    kx_sock_uninit();
    return 0;
}
