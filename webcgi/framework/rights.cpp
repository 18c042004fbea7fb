#include "rights.h"

#include "session.h"

#include <cstring>
#include <iterator>

namespace {
constexpr bool T = true, F = false;

// First match wins: single routes and narrow ranges stand before the wide
// ranges they cut out of.
const RouteRight kRights[] = {
    // page texts and logout need only a session
    {"/json", nullptr, RIGHT_SESSION, T},
    {"/1014", nullptr, RIGHT_SESSION, T},
    // account management, and the routes that hand over or replace the whole
    // system: configuration export, its download and import, the recorder's
    // firmware upgrade and the OEM package (which writes OEM accounts)
    {"/6071", "/6073", RIGHT_ADMIN, F},
    {"/1007", "/1008", RIGHT_ADMIN, F},
    {"/1010", nullptr, RIGHT_ADMIN, F},
    {"/1013", nullptr, RIGHT_ADMIN, F},
    {"/oem", nullptr, RIGHT_ADMIN, F},
    // live view
    {"/3000", nullptr, RIGHT_LIVE_VIEW, T},
    {"/3001", "/3002", RIGHT_LIVE_VIEW, F},
    {"/4010", "/4012", RIGHT_LIVE_VIEW, T},
    {"/4014", "/4017", RIGHT_LIVE_VIEW, F},
    {"/4018", nullptr, RIGHT_LIVE_VIEW, T},
    {"/4021", nullptr, RIGHT_LIVE_VIEW, T},
    {"/4024", nullptr, RIGHT_LIVE_VIEW, T},
    // playback and recording download
    {"/3003", "/3004", RIGHT_PLAYBACK, T},
    {"/4001", "/4009", RIGHT_PLAYBACK, T},
    {"/4013", nullptr, RIGHT_PLAYBACK, T},
    {"/4019", "/4020", RIGHT_PLAYBACK, T},
    {"/4022", nullptr, RIGHT_PLAYBACK, T},
    {"/4025", "/4027", RIGHT_PLAYBACK, T},
    // record search and the recording calendar
    {"/4000", nullptr, RIGHT_RETRIEVE, T},
    {"/4023", nullptr, RIGHT_RETRIEVE, T},
    {"/2013", nullptr, RIGHT_RETRIEVE, T},
    {"/2035", nullptr, RIGHT_RETRIEVE, T},
    // the detection times of motion and the smart events
    {"/2036", nullptr, RIGHT_EVENT, F},
    // analytics: people counting, POS, face, video analysis, plates
    {"/2066", "/2077", RIGHT_SMART_ANALYSIS, F},
    {"/6096", "/6097", RIGHT_SMART_ANALYSIS, F},
    {"/6132", "/6157", RIGHT_SMART_ANALYSIS, F},
    {"/6171", "/6172", RIGHT_SMART_ANALYSIS, F},
    {"/6179", "/6195", RIGHT_SMART_ANALYSIS, F},
    // camera: channels, streams, image, PTZ, OSD, privacy masks, fisheye
    {"/2000", "/2082", RIGHT_CAMERA, F},
    {"/5000", "/5012", RIGHT_CAMERA, F},
    {"/6050", "/6057", RIGHT_CAMERA, F},
    {"/6000", "/6002", RIGHT_CAMERA, F},
    {"/6996", "/6997", RIGHT_CAMERA, F},
    {"/6018", "/6019", RIGHT_CAMERA, F},
    {"/6115", "/6116", RIGHT_CAMERA, F},
    {"/6173", nullptr, RIGHT_CAMERA, F},
    {"/6130", "/6131", RIGHT_CAMERA, F},
    {"/6196", "/6198", RIGHT_CAMERA, F},
    // events and alarms: motion, video loss, alarm in/out, actions,
    // schedules, snapshots, exceptions
    {"/6010", "/6017", RIGHT_EVENT, F},
    {"/6020", "/6029", RIGHT_EVENT, F},
    {"/6032", "/6034", RIGHT_EVENT, F},
    {"/6060", "/6064", RIGHT_EVENT, F},
    {"/6090", "/6098", RIGHT_EVENT, F},
    {"/6112", "/6129", RIGHT_EVENT, F},
    {"/6158", "/6178", RIGHT_EVENT, F},
    {"/6998", "/6999", RIGHT_EVENT, F},
    // recording settings, disks, RAID, network disks, quotas, backup
    {"/6030", "/6031", RIGHT_STORAGE, F},
    {"/6040", "/6047", RIGHT_STORAGE, F},
    {"/6100", "/6109", RIGHT_STORAGE, F},
    {"/6200", "/6227", RIGHT_STORAGE, F},
    // status pages, logs, system information
    {"/8000", "/8011", RIGHT_STATUS, F},
    {"/1002", "/1003", RIGHT_STATUS, F},
    {"/1005", nullptr, RIGHT_STATUS, F},
    {"/1009", nullptr, RIGHT_STATUS, F},
    {"/1015", nullptr, RIGHT_STATUS, F},
    {"/1020", "/1022", RIGHT_STATUS, F},
    // restart
    {"/1004", nullptr, RIGHT_SHUTDOWN, F},
    // everything else (network, services, users list, general settings,
    // restore, camera upgrades, maintenance) is settings
};

// The routes given an uploaded file.
const char *const kUploadRoutes[] = {"/1008", "/1010", "/1019", "/2079", "/6082", "/6321", "/7084", "/oem"};

bool in_row(const RouteRight &r, const char *path) {
    if (!r.last)
        return strcmp(path, r.first) == 0;
    // "/NNNN" routes of one width compare as their numbers do
    return strlen(path) == strlen(r.first) && strcmp(path, r.first) >= 0 && strcmp(path, r.last) <= 0;
}

const char *const kGroupNames[] = {"live view", "playback", "retrieve", "smart analysis", "event", "camera",
                                   "storage",   "settings", "status",   "shutdown",       "session", "administrator"};
static_assert(std::size(kGroupNames) == RIGHT_ADMIN + 1);
} // namespace

RouteRight cgi_route_right(const char *path) {
    if (path)
        for (const auto &r : kRights)
            if (in_row(r, path))
                return r;
    return {path, nullptr, RIGHT_SETTINGS, false};
}

int cgi_route_allowed(const char *path, const SessionInfo &session) {
    RouteRight r = cgi_route_right(path);
    if (session.type == SESSION_TYPE_TEMP)
        return r.temp ? 1 : 0;
    switch (r.group) {
    case RIGHT_SESSION:
        return 1;
    case RIGHT_ADMIN:
        return session.type == USER_TYPE_ADMIN ? 1 : 0;
    default:
        return (session.rights >> r.group) & 1u ? 1 : 0;
    }
}

const char *cgi_right_group_name(RightGroup group) {
    return group <= RIGHT_ADMIN ? kGroupNames[group] : "settings";
}

int cgi_route_takes_upload(const char *path) {
    if (path)
        for (const char *r : kUploadRoutes)
            if (!strcmp(path, r))
                return 1;
    return 0;
}
