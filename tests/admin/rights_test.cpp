/*
 * Unit tests of the route rights table: cgi_route_right maps a path to its right group, and
 * cgi_route_allowed decides for an account's type and rights bit mask. The helpers build a session
 * with a given type and mask, a mask of one group's bit, and a temporary session with no bits. The
 * first test shows that each route needs its own group's bit whatever the account type, and that
 * temporary sessions pass only the routes marked for them. The second test shows routes that any
 * session may use, and routes that only the administrator type may use, whatever its bits.
 */
#include "rights.h"
#include "session.h"

#include <gtest/gtest.h>

namespace {
SessionInfo account(int type, uint32_t rights) {
    SessionInfo s;
    s.user = "u";
    s.type = type;
    s.rights = rights;
    return s;
}
// For example, a group of value 3 gives the mask 8.
uint32_t only(RightGroup g) { return 1u << g; }
SessionInfo temp() { return account(SESSION_TYPE_TEMP, 0); }

TEST(RightsTable, EachRouteNeedsItsGroupsFlag) {
    struct Case {
        const char *path;
        RightGroup group;
        bool temp;
    } cases[] = {
        {"/4010", RIGHT_LIVE_VIEW, true},    {"/3000", RIGHT_LIVE_VIEW, true},     {"/3001", RIGHT_LIVE_VIEW, false},
        {"/4015", RIGHT_LIVE_VIEW, false},   {"/4001", RIGHT_PLAYBACK, true},      {"/4013", RIGHT_PLAYBACK, true},
        {"/4027", RIGHT_PLAYBACK, true},     {"/4000", RIGHT_RETRIEVE, true},      {"/4023", RIGHT_RETRIEVE, true},
        {"/2035", RIGHT_RETRIEVE, true},     {"/6140", RIGHT_SMART_ANALYSIS, false}, {"/2070", RIGHT_SMART_ANALYSIS, false},
        {"/6012", RIGHT_EVENT, false},       {"/6999", RIGHT_EVENT, false},        {"/2058", RIGHT_CAMERA, false},
        {"/5000", RIGHT_CAMERA, false},      {"/6173", RIGHT_CAMERA, false},       {"/6103", RIGHT_STORAGE, false},
        {"/6041", RIGHT_STORAGE, false},     {"/8001", RIGHT_STATUS, false},       {"/1002", RIGHT_STATUS, false},
        {"/1004", RIGHT_SHUTDOWN, false},    {"/7000", RIGHT_SETTINGS, false},     {"/6070", RIGHT_SETTINGS, false},
        {"/1006", RIGHT_SETTINGS, false},    {"/1009", RIGHT_STATUS, false},       {"/1011", RIGHT_SETTINGS, false},
        {"/1012", RIGHT_SETTINGS, false},    {"/6088", RIGHT_SETTINGS, false},     {"/oem2", RIGHT_SETTINGS, false},
        {"/vb.htm", RIGHT_SETTINGS, false},  {"/9999", RIGHT_SETTINGS, false},     {"/40100", RIGHT_SETTINGS, false},
        {"/401", RIGHT_SETTINGS, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cgi_route_right(c.path).group, c.group);
        EXPECT_EQ(cgi_route_allowed(c.path, account(1, only(c.group))), 1);
        // Every bit but the group's own is set, so a refusal shows that the group's bit alone
        // decides.
        EXPECT_EQ(cgi_route_allowed(c.path, account(1, ~only(c.group))), 0);
        // The administrator type gets no pass on these routes without the group's bit.
        EXPECT_EQ(cgi_route_allowed(c.path, account(USER_TYPE_ADMIN, ~only(c.group))), 0);
        // A temporary session has no bits, yet it passes where the case's last field is true.
        EXPECT_EQ(cgi_route_allowed(c.path, temp()), c.temp ? 1 : 0);
    }
}

TEST(RightsTable, SessionOnlyAndAdministratorRoutes) {
    for (const char *path : {"/1014", "/json"}) {
        // A type-2 account with no bits at all is let in.
        EXPECT_EQ(cgi_route_allowed(path, account(2, 0)), 1) << path;
        EXPECT_EQ(cgi_route_allowed(path, temp()), 1) << path;
    }
    // accounts, and the routes that hand over or replace the whole system
    for (const char *path : {"/6071", "/6072", "/6073", "/1007", "/1008", "/1010", "/1013", "/oem"}) {
        EXPECT_EQ(cgi_route_allowed(path, account(USER_TYPE_ADMIN, 0)), 1) << path;
        // All 32 bits set do not open these routes to a non-administrator type.
        EXPECT_EQ(cgi_route_allowed(path, account(1, 0xffffffffu)), 0) << path;
        EXPECT_EQ(cgi_route_allowed(path, account(2, 0xffffffffu)), 0) << path;
        EXPECT_EQ(cgi_route_allowed(path, temp()), 0) << path;
    }
}
} // namespace
