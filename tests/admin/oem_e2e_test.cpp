// The OEM accounts, bulk camera addressing and the download stub end to end.
#include "misc_fixture.h"
#include "store_records.h"
#include "system_store.h"

namespace {
// The helpers seed and read the camera table and parameters directly inside the root directory,
// then close every store handle so the next request opens the store afresh.
class Oem : public MiscTest {
protected:
    std::string ip_of(int channel) {
        ScopedRootEnv env(root.dir());
        camera c{};
        read_camera(VODAVED_DB, &c, channel);
        vdb_close_all();
        return c.ipAddr;
    }
    void channels(int n) {
        ScopedRootEnv env(root.dir());
        // When setting the parameter fails, it is added instead.
        if (set_param_int(VODAVED_DB, "max_cameras", n) != 0) {
            ASSERT_EQ(add_param_value(VODAVED_DB, "max_cameras", std::to_string(n).c_str()), 0);
        }
        // All 64 rows are rewritten with the address "keep" and user "u<id>". A channel that the
        // route leaves alone still reads "keep".
        for (int i = 0; i < 64; ++i) {
            camera c{};
            c.id = i;
            std::snprintf(c.ipAddr, sizeof c.ipAddr, "keep");
            std::snprintf(c.userName, sizeof c.userName, "u%d", i);
            ASSERT_EQ(write_camera(VODAVED_DB, &c), 0);
        }
        vdb_close_all();
    }
};

// Each address serves chnFre channels, for chnNum addresses in all. In the first case, 3 addresses
// × 2 = 6 channels: 0–1 get .10, 2–3 get .11, 4–5 get .12, and 6 keeps its value. In the second
// case, .250 plus 5 is .255 at channel 5, then channel 6 wraps to .0 with no carry, and channel 9
// gets .3. In the third case, 100 addresses stop at the 16 channels, so channel 15 gets .16. A
// chnFre of 0 answers "OK" and changes nothing.
TEST_F(Oem, IpcAddressesFollowTheStartAddress) {
    struct Case {
        int channels;
        std::string body;
        std::vector<std::pair<int, std::string>> expect;
    } cases[] = {
        {32, R"({"startip":"192.168.1.10","chnNum":3,"chnFre":2})",
         {{0, "192.168.1.10"}, {1, "192.168.1.10"}, {2, "192.168.1.11"}, {5, "192.168.1.12"}, {6, "keep"}}},
        {32, R"({"startip":"10.0.0.250","chnNum":10,"chnFre":1})",
         {{5, "10.0.0.255"}, {6, "10.0.0.0"}, {9, "10.0.0.3"}, {10, "keep"}}},
        {16, R"({"startip":"10.1.1.1","chnNum":100,"chnFre":1})", {{15, "10.1.1.16"}, {16, "keep"}}},
        {32, R"({"startip":"10.1.1.1","chnNum":5,"chnFre":0})", {{0, "keep"}}},
    };
    for (const auto &c : cases) {
        channels(c.channels);
        EXPECT_EQ(post("/ipc", c.body).out, kTextHeader + "OK") << c.body;
        for (const auto &[ch, ip] : c.expect)
            EXPECT_EQ(ip_of(ch), ip) << c.body << " channel " << ch;
    }
    channels(32);
    // Unparsable JSON, a three-part address and non-address text each answer "CGI ERROR", and
    // channel 0 keeps its value.
    for (const char *bad : {"not json", R"({"startip":"1.2.3","chnNum":1,"chnFre":1})",
                            R"({"startip":"a; reboot","chnNum":1,"chnFre":1})"})
        EXPECT_EQ(post("/ipc", bad).out, kTextHeader + "CGI ERROR") << bad;
    EXPECT_EQ(ip_of(0), "keep");
}

TEST_F(Oem, UserListShowsEnabledAccountsWithoutDigests) {
    // Before any OEM user is written, the route prints nothing, not even a header.
    EXPECT_EQ(post("/6074", "").out, ""); // no OEM database
    {
        ScopedRootEnv env(root.dir());
        for (int i = 0; i < 3; ++i) {
            oem_user u{};
            u.id = i;
            // Account 1 is disabled, so the list holds only ids 0 and 2.
            u.enable = i != 1;
            std::snprintf(u.name, sizeof u.name, "oem%d", i);
            std::snprintf(u.password, sizeof u.password, "digest%d", i);
            u.type = 1;
            u.permission = 2;
            u.remotePermission = 3;
            ASSERT_EQ(write_oem_user(VODAVED_OEM_DB, &u), 0);
        }
        vdb_close_all();
    }
    auto r = post("/6074", "");
    EXPECT_EQ(r.out, kJsonHeader + "[ { \"id\": 0, \"enable\": 1, \"name\": \"oem0\", \"type\": 1, \"permission\": 2, "
                                   "\"remotePermission\": 3 }, { \"id\": 2, \"enable\": 1, \"name\": \"oem2\", "
                                   "\"type\": 1, \"permission\": 2, \"remotePermission\": 3 } ]");
    // The stored password text never appears in the list.
    EXPECT_EQ(r.out.find("digest"), std::string::npos);
    EXPECT_EQ(post("/dw.cgi", "").out, kTextHeader + "NG download");
}
} // namespace
