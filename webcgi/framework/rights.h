// Server-side rights: every route belongs to one right group; a session may
// call it when its account holds the group's remote right flag. The check
// runs before dispatch, so a refused route's handler never runs.
#pragma once
#include <cstdint>

struct SessionInfo;

// The groups of the ten remote right flags, in the order of the account
// record's flags; bit n of SessionInfo::rights is flag n.
enum RightGroup : uint8_t {
    RIGHT_LIVE_VIEW = 0,
    RIGHT_PLAYBACK,
    RIGHT_RETRIEVE,
    RIGHT_SMART_ANALYSIS,
    RIGHT_EVENT,
    RIGHT_CAMERA,
    RIGHT_STORAGE,
    RIGHT_SETTINGS,
    RIGHT_STATUS,
    RIGHT_SHUTDOWN,
    RIGHT_FLAG_COUNT,
    RIGHT_SESSION = RIGHT_FLAG_COUNT, // any session, the e-mail-link viewer's included
    RIGHT_ADMIN,                      // the administrator account type
};

// Account type of an administrator; the viewer of an e-mail link has no
// account and gets SESSION_TYPE_TEMP.
#define USER_TYPE_ADMIN 0
#define SESSION_TYPE_TEMP (-1)

struct RouteRight {
    const char *first; // a route, or the first of a range of "/NNNN" routes
    const char *last;  // null for a single route
    RightGroup group;
    bool temp;         // open to the e-mail-link viewer
};

// The row of `path` (first match); routes in no row count as settings and
// are closed to the e-mail-link viewer.
RouteRight cgi_route_right(const char *path);

// 1 when `session` may call `path`, else 0.
int cgi_route_allowed(const char *path, const SessionInfo &session);

const char *cgi_right_group_name(RightGroup group);

// 1 when the route's handler takes an uploaded file: the upload road places
// the file for it ("/1008" configuration, "/6321" alarm sound and "/7084"
// certificate get it moved to "/tmp"; "/1010", "/2079" and "/6082" are told
// "temp" and get their images by another way; "/1019" and "/oem" get the
// temporary file, removed when the request ends). Any other route's parts are
// read and all removed when the request ends.
int cgi_route_takes_upload(const char *path);
