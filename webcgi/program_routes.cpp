// The webcgi program's route table: every module's rows in one constant
// array, sorted by path when the program is compiled, so a request's process
// finds its handler by binary search in read-only data and runs no
// registration before main. The program's session limits reader lives here
// too: it is the one place that knows every module.
#include "dispatchreq.h"
#include "session.h"
#include "admin/system_module.h"

#include <algorithm>
#include <array>

#define ROUTE(path, handler) int handler(const char *body);
#include "admin/system_routes.def"
#include "alarm/alarm_routes.def"
#include "camera/camera_routes.def"
#include "disk/storage_routes.def"
#include "events/video_routes.def"
#include "network/network_routes.def"
#include "playback/playback_routes.def"
#include "ptz/ptz_routes.def"
#include "services/aging_routes.def"
#include "status/status_routes.def"
#include "storage/record_routes.def"
#undef ROUTE

namespace {

constexpr WebRes kModuleRows[] = {
#define ROUTE(path, handler) {path, handler},
#include "admin/system_routes.def"
#include "alarm/alarm_routes.def"
#include "camera/camera_routes.def"
#include "disk/storage_routes.def"
#include "events/video_routes.def"
#include "network/network_routes.def"
#include "playback/playback_routes.def"
#include "ptz/ptz_routes.def"
#include "services/aging_routes.def"
#include "status/status_routes.def"
#include "storage/record_routes.def"
#undef ROUTE
};
constexpr std::size_t kRouteCount = sizeof kModuleRows / sizeof kModuleRows[0];
static_assert(kRouteCount == 421, "the interface has 421 routes");

constexpr int path_compare(const char *a, const char *b) {
    for (std::size_t i = 0;; ++i) {
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        if (a[i] == '\0')
            return 0;
    }
}

constexpr bool path_ends_inside(const WebRes &row) {
    for (char c : row.path)
        if (c == '\0')
            return true;
    return false;
}

constexpr std::array<WebRes, kRouteCount> sorted_rows() {
    std::array<WebRes, kRouteCount> rows{};
    std::copy(std::begin(kModuleRows), std::end(kModuleRows), rows.begin());
    std::sort(rows.begin(), rows.end(),
              [](const WebRes &a, const WebRes &b) { return path_compare(a.path, b.path) < 0; });
    return rows;
}

constexpr std::array<WebRes, kRouteCount> kRows = sorted_rows();

// Binary search needs every path once, each ending inside its field, each
// with a handler.
constexpr bool rows_sound() {
    for (std::size_t i = 0; i < kRouteCount; ++i) {
        if (!path_ends_inside(kRows[i]) || kRows[i].path[0] != '/' || !kRows[i].handler)
            return false;
        if (i > 0 && path_compare(kRows[i - 1].path, kRows[i].path) >= 0)
            return false;
    }
    return true;
}
static_assert(rows_sound(), "every route path once, shorter than its field, with a handler");

} // namespace

extern const WebResTable webres_program_table{kRows.data(), int(kRouteCount)};
extern const session_param_reader webcgi_session_param_reader = system_session_param;
