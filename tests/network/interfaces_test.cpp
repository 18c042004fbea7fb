// Interfaces, default route, restart, mode, MAC, IP conflict and multicast
// end to end (the live IPv6 values are in interfaces_live_test.cpp).
#include "network_test.h"

#include "json_ptr.h"
#include "network_store.h"

#include <regex>

namespace {

// Each test seeds a network record, posts to a route, and compares the whole stored record byte
// for byte with the seed changed only where the body should change it.
class InterfaceRoutes : public NetworkTest {
protected:
    // Card 1, card 2 and the bond get distinct values, so a field written to the wrong place shows
    // in the hex comparison. The returned copy is the starting point for each test's expected
    // record.
    network seed(int mode) {
        network n{};
        n.mode = mode;
        set_text(n.hostName, "nvr");
        n.primaryNet = 1;
        set_text(n.bond.ipAddr, "10.0.0.9");
        n.bond.mtu = 1500;
        set_text(n.card1.ipAddr, "192.168.1.9");
        set_text(n.card1.DNS1, "8.8.8.8");
        n.card1.mtu = 1400;
        set_text(n.card2.ipAddr, "192.168.2.9");
        n.ip6networkType = 0;
        set_text(n.card1_v6.ip6Addr, "2001:db8::9");
        set_text(n.card1_v6.ip6netmask, "64");
        set_text(n.card1_v6.ip6gateway, "2001:db8::1");
        set_text(n.card2_v6.ip6gateway, "2001:db8:2::1");
        set_text(n.bond_v6.ip6gateway, "2001:db8:b::1");
        n.defaultRoute = 1;
        // reserved1 is not set by any route. Filling it with 0x33 makes a write that rebuilds the
        // record, instead of editing the stored one, show as a byte difference.
        memset(n.reserved1, 0x33, sizeof n.reserved1);
        in_store([&] { EXPECT_EQ(write_network(VODAVED_DB, &n), 0); });
        return n;
    }
    // The notices must come in this order: 3023 carrying slave_clear as 32 little-endian bits,
    // 1702 carrying "network" padded to 32 bytes, then a log entry. A second log entry follows
    // only when the body asked for Conflict.
    void expect_notices(bool conflict, int32_t slave_clear) {
        auto j = core.journal();
        ASSERT_EQ(j.size(), conflict ? 4u : 3u);
        EXPECT_EQ(j[0].code, 3023);
        EXPECT_EQ(j[0].data, le32(slave_clear));
        EXPECT_EQ(j[1].code, 1702);
        EXPECT_EQ(j[1].data, padded("network", 32));
        EXPECT_EQ(j[2].data, log_entry(4, 204, 914));
        if (conflict) {
            EXPECT_EQ(j[3].data, log_entry(32, 406, 914));
        }
    }
};

// hostName "ignored" and primaryNet 0 do not reach the stored record in the two-card mode, since
// want keeps "nvr" and 1. Card 2's ip6gateway2 is stored because its type is 1. Conflict 1 and
// slaveClear 3 show up only in the notices.
TEST_F(InterfaceRoutes, SetTwoCardsChangesThePresentKeysOnly) {
    network want = seed(1);
    auto r = post("/7041", R"({"mode":0,"Conflict":1,"slaveClear":3,"enableNetwork1":1,"networkType":1,)"
                           R"("ipAddr":"192.168.1.50","mtu":1300,"DNS22":"1.1.1.1","networkType2":0,)"
                           R"("ip6networkType":2,"ip6Addr":"2001:db8::50","ip6gateway":"2001:db8::fe",)"
                           R"("ip6networkType2":1,"ip6gateway2":"2001:db8:2::fe","defaultRoute":0,)"
                           R"("primaryNet":0,"hostName":"ignored"})");
    EXPECT_EQ(r.out, kText + "OK");
    want.mode = 0;
    want.card1.enable = 1;
    want.card1.networkType = 1;
    set_text(want.card1.ipAddr, "192.168.1.50");
    want.card1.mtu = 1300;
    set_text(want.card2.DNS2, "1.1.1.1");
    want.ip6networkType = 2;
    set_text(want.card1_v6.ip6Addr, "2001:db8::50"); // the gateway stays: type 2
    want.ip6networkType2 = 1;
    set_text(want.card2_v6.ip6gateway, "2001:db8:2::fe");
    want.defaultRoute = 0;
    // The whole record is compared, so any key the body lacks must leave its bytes untouched.
    EXPECT_EQ(hex_of(single(read_network)), hex_of(want));
    expect_notices(true, 3);
}

// Without a mode key the stored bonded mode applies, and then primaryNet 2 is not stored. Mode 2
// in the body is stored together with primaryNet. With no slaveClear key the notice carries 0.
TEST_F(InterfaceRoutes, SetBondedUsesTheStoredModeWhenAbsent) {
    struct Case {
        const char *name;
        int stored;
        const char *body;
        bool primary_taken;
    } cases[] = {
        {"mode absent, stored bonded", 1, R"({"ipAddr":"10.0.0.77","primaryNet":2,"defaultRoute":0})", false},
        {"mode 2 takes the primary card", 0, R"({"mode":2,"ipAddr":"10.0.0.77","primaryNet":2,"defaultRoute":0})",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // seed and post both add to the journal, so it is cleared for each case before
        // expect_notices counts entries.
        core.clear_journal();
        network want = seed(c.stored);
        EXPECT_EQ(post("/7041", c.body).out, kText + "OK");
        if (c.primary_taken) {
            want.mode = 2;
            want.primaryNet = 2;
        }
        set_text(want.bond.ipAddr, "10.0.0.77"); // defaultRoute belongs to the two-card view only
        EXPECT_EQ(hex_of(single(read_network)), hex_of(want));
        expect_notices(false, 0);
    }
}

// Each body has one value out of range, or is broken JSON ("{"). The answer is empty and nothing
// is stored, not even the valid ipAddr that sits beside networkType2 2.
TEST_F(InterfaceRoutes, SetOutsideTheRangesChangesNothing) {
    network want = seed(0);
    for (const char *body : {R"({"mode":3})", R"({"mode":0,"enableNetwork1":2})", R"({"networkType":-1})",
                             R"({"enableNetwork2":5})", R"({"networkType2":2,"ipAddr":"1.2.3.4"})", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/7041", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(hex_of(single(read_network)), hex_of(want));
}

// With stored mode 1, bodies "0" and "x" get the two-card view, and "1", "2", "5" and "-1" get the
// bonded view.
TEST_F(InterfaceRoutes, GetAnswersTheViewAskedForOrTheStoredMode) {
    seed(1);
    struct Case {
        const char *body;
        bool cards_view;
    } cases[] = {{"0", true}, {"1", false}, {"2", false}, {"5", false}, {"-1", false}, {"x", true}};
    const std::vector<std::string> cards_keys = {
        "mode",     "hostName", "enableNetwork1", "networkType", "ipAddr",     "netmask",  "gateway",
        "ip6networkType", "ip6Addr", "ip6netmask", "ip6gateway", "macAddr", "DNS1",   "DNS2",
        "mtu",      "enableNetwork2", "networkType2", "ipAddr2",   "netmask2", "gateway2", "ip6networkType2",
        "ip6Addr2", "ip6netmask2", "ip6gateway2", "macAddr2", "DNS12",  "DNS22",    "mtu2",
        "defaultRoute"};
    const std::vector<std::string> bond_keys = {
        "mode", "hostName", "primaryNet", "enableNetwork1", "networkType", "ipAddr", "netmask", "gateway", "macAddr",
        "DNS1", "DNS2", "mtu", "ip6networkType", "ip6Addr", "ip6netmask", "ip6gateway", "defaultRoute"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        auto r = post("/7040", c.body);
        ASSERT_EQ(r.out.substr(0, kJson.size()), kJson);
        json_ptr o(json_tokener_parse(r.out.c_str() + kJson.size()));
        ASSERT_TRUE(o);
        std::vector<std::string> keys;
        // The keys are collected in reply order, and because vectors are compared the order is
        // checked as well as the set.
        json_object_object_foreach(o.get(), key, value) {
            (void)value;
            keys.push_back(key);
        }
        // Type 0 everywhere: the stored IPv6 values, so every key is present.
        EXPECT_EQ(keys, c.cards_view ? cards_keys : bond_keys);
        // Both views report the stored mode, 1, whichever view was asked for.
        EXPECT_EQ(json_int_or(o.get(), "mode", -1), 1);
        EXPECT_STREQ(json_object_get_string(json_member(o.get(), "ipAddr")),
                     c.cards_view ? "192.168.1.9" : "10.0.0.9");
        EXPECT_STREQ(json_object_get_string(json_member(o.get(), "ip6gateway")),
                     c.cards_view ? "2001:db8::1" : "2001:db8:b::1");
    }
    // A stored mode no view belongs to: no answer.
    network odd{};
    odd.mode = 5;
    in_store([&] { ASSERT_EQ(write_network(VODAVED_DB, &odd), 0); });
    // A record holding mode 5 gets no /7040 answer for body "9", while /7042 still reports the 5.
    EXPECT_EQ(post("/7040", "9").out, "");
    EXPECT_EQ(post("/7042", "").out, kText + "5");
}

TEST_F(InterfaceRoutes, ModeRestartAndMac) {
    EXPECT_EQ(post("/7042", "").out, kText + "0") << "a fresh store holds no record: mode 0";
    seed(2);
    EXPECT_EQ(post("/7042", "").out, kText + "2");

    EXPECT_EQ(post("/7043", "").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1712);
    // /7043 sends one 1712 notice with 32 zero bytes.
    EXPECT_EQ(j[0].data, std::string(32, '\0'));

    auto r = post("/7044", "");
    // Only the shape is checked: six upper-case hex pairs. The MAC comes from the machine's own
    // eth0 here.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(kJson + R"(\{ "mac0": "([0-9A-F]{2}:){5}[0-9A-F]{2}" \})")))
        << r.out;
}

// The same script is given to 3005 and 3006: data 00000000 answers "0", 02000000 answers "-1", and
// no reply or a null reply answers kTextError.
TEST_F(InterfaceRoutes, IpConflictAsksTheCoreService) {
    struct Case {
        const char *script;
        std::string out;
    } cases[] = {{"data=00000000", kText + "0"}, {"data=02000000", kText + "-1"}, {"none", kTextError},
                 {"null", kTextError}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(3005, c.script);
        core.script(3006, c.script);
        EXPECT_EQ(post("/7070", R"({"ip":"192.168.1.123456789012345"})").out, c.out);
        EXPECT_EQ(post("/7071", R"({"dev":"eth0-with-a-long-name","ip":"192.168.1.77"})").out, c.out);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 2u);
        // The 25-character ip is cut to its first 19 characters, "192.168.1.123456789", in a
        // 20-byte field. Likewise the device name is cut to 15 of 16 bytes.
        EXPECT_EQ(j[0].data, padded("192.168.1.123456789", 20));
        EXPECT_EQ(j[1].data, padded("eth0-with-a-lon", 16) + padded("192.168.1.77", 16));
    }
    // A body that is not a JSON object, or an empty body, gets an empty answer.
    EXPECT_EQ(post("/7070", "x").out, "");
    EXPECT_EQ(post("/7071", "").out, "");
}

TEST_F(InterfaceRoutes, DefaultRouteIsStoredThenSent) {
    network want = seed(0);
    core.script(1724, "data=03000000");
    // The body has no defaultRoute key, so 0 is stored and sent. res carries the core's 32-bit
    // reply of 3.
    EXPECT_EQ(post("/7096", R"({"other":1})").out, kJson + R"({ "res": 3 })");
    want.defaultRoute = 0;
    EXPECT_EQ(hex_of(single(read_network)), hex_of(want));
    core.script(1724, "none");
    // With no reply from the core the answer is kJsonError, yet the value is already stored: the
    // store happens before the send.
    EXPECT_EQ(post("/7096", R"({"defaultRoute":1})").out, kJsonError);
    EXPECT_EQ(single(read_network).defaultRoute, 1);
    EXPECT_EQ(post("/7096", "[").out, kJsonError);
    // Only two sends are recorded, so the malformed body "[" sends nothing.
    auto j = core.journal(1724);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].data, le32(0));
    EXPECT_EQ(j[1].data, le32(1));
}

TEST_F(InterfaceRoutes, MulticastKeepsAbsentKeys) {
    multicast m{};
    m.enable = 1;
    set_text(m.ip, "239.0.0.1");
    in_store([&] { ASSERT_EQ(write_multicast(VODAVED_DB, &m), 0); });
    // The get answers the stored record as it is.
    EXPECT_EQ(post("/7033", "").out, kJson + R"({ "enable": 1, "ip": "239.0.0.1" })");

    core.script(1729, "data=00000000");
    // Only ip is given, so enable stays 1. The core receives the whole stored record's bytes.
    EXPECT_EQ(post("/7034", R"({"ip":"239.1.2.3"})").out, kJson + R"({ "res": 0 })");
    set_text(m.ip, "239.1.2.3");
    EXPECT_EQ(hex_of(single(read_multicast)), hex_of(m));
    auto j = core.journal(1729);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data, bytes_of(m));

    core.script(1729, "none");
    // As with the default route, the record is stored even when the core gives no reply.
    EXPECT_EQ(post("/7034", R"({"enable":0})").out, kJsonError);
    EXPECT_EQ(single(read_multicast).enable, 0);
    EXPECT_EQ(post("/7034", "nope").out, kJsonError);
}

} // namespace
