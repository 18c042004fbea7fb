// The interface queries against real kernel interfaces: the program moves
// itself into a fresh network namespace (unshare) and builds eth0/eth1 with
// known addresses there, so the machine's own interfaces are never touched.
#include "net_utils.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Set once in main. A non-empty value makes every fixture test skip itself in SetUp.
std::string g_skip; // why the namespace tests cannot run here
std::string g_ip;   // the iproute2 program
std::string g_kind; // "dummy" or, where the kernel lacks it, a "veth" pair

// Reports the failing command and its stderr. quiet_ip is for cleanup steps whose failure is
// expected.
bool ip(const std::vector<std::string> &args) {
    ProcessResult r = run_process(g_ip, args, {}, "");
    if (r.exit_code != 0)
        std::fprintf(stderr, "ip %s: %s", args.empty() ? "" : args[0].c_str(), r.err.c_str());
    return r.exit_code == 0;
}

bool quiet_ip(const std::vector<std::string> &args) { return run_process(g_ip, args, {}, "").exit_code == 0; }

class NetUtils : public ::testing::Test {
protected:
    // All tests share one namespace, so interfaces left by an earlier test are deleted first. eth0
    // is brought up with a default route, while eth1 keeps an address but stays down.
    void SetUp() override {
        if (!g_skip.empty())
            GTEST_SKIP() << g_skip;
        quiet_ip({"link", "del", "eth0"});
        quiet_ip({"link", "del", "eth1"});
        quiet_ip({"link", "del", "eth9"});
        // Dummy interfaces are tried first. If that fails, a veth pair supplies both names at
        // once.
        if (quiet_ip({"link", "add", "eth0", "type", "dummy"}) && quiet_ip({"link", "add", "eth1", "type", "dummy"}))
            g_kind = "dummy";
        else if (ip({"link", "add", "eth0", "type", "veth", "peer", "name", "eth1"}))
            g_kind = "veth";
        else
            GTEST_SKIP() << "cannot create dummy or veth interfaces in the namespace";
        ASSERT_TRUE(ip({"link", "set", "eth0", "address", "02:11:22:33:44:5a", "mtu", "1400"}));
        ASSERT_TRUE(ip({"addr", "add", "10.9.8.7/24", "broadcast", "10.9.8.255", "dev", "eth0"}));
        ASSERT_TRUE(ip({"link", "set", "eth0", "up"}));
        ASSERT_TRUE(ip({"route", "add", "default", "via", "10.9.8.1", "dev", "eth0"}));
        ASSERT_TRUE(ip({"link", "set", "eth1", "address", "02:aa:bb:cc:dd:0e", "mtu", "1300"}));
        ASSERT_TRUE(ip({"addr", "add", "172.20.1.2/16", "broadcast", "172.20.255.255", "dev", "eth1"}));
    }
};

} // namespace

TEST_F(NetUtils, NetconfOfAnInterfaceThatIsUpWithADefaultRoute) {
    if_netconf c{};
    ASSERT_EQ(if_get_netconf("eth0", &c), 0);
    EXPECT_STREQ(c.ip, "10.9.8.7");
    EXPECT_STREQ(c.mac, "02:11:22:33:44:5a");
    EXPECT_STREQ(c.gateway, "10.9.8.1");
    EXPECT_STREQ(c.netmask, "255.255.255.0");
    EXPECT_STREQ(c.broadcast, "10.9.8.255");
    EXPECT_EQ(c.up, 1);
    EXPECT_EQ(c.mtu, 1400);
}

// eth1 is down and has no route, so up becomes 0 while the address, mask, broadcast and mtu are
// still read. The gateway field keeps the caller's "keep".
TEST_F(NetUtils, DownInterfaceKeepsItsAddressAndTheCallersGateway) {
    if_netconf c{};
    std::snprintf(c.gateway, sizeof c.gateway, "keep");
    c.up = 7;
    ASSERT_EQ(if_get_netconf("eth1", &c), 0);
    EXPECT_EQ(c.up, 0);
    EXPECT_STREQ(c.ip, "172.20.1.2");
    EXPECT_STREQ(c.netmask, "255.255.0.0");
    EXPECT_STREQ(c.broadcast, "172.20.255.255");
    EXPECT_EQ(c.mtu, 1300);
    EXPECT_STREQ(c.gateway, "keep");
}

// An unknown name still returns 0 but writes nothing, while a null name or a null record returns
// -1.
TEST_F(NetUtils, MissingInterfaceLeavesTheFields) {
    if_netconf c;
    std::memset(&c, 0, sizeof c);
    std::snprintf(c.ip, sizeof c.ip, "old");
    c.mtu = 99;
    EXPECT_EQ(if_get_netconf("nosuch0", &c), 0);
    EXPECT_STREQ(c.ip, "old");
    EXPECT_EQ(c.mtu, 99);
    EXPECT_EQ(if_get_netconf(nullptr, &c), -1);
    EXPECT_EQ(if_get_netconf("eth0", nullptr), -1);
}

// MAC texts come back in upper case. Once eth1 is renamed to eth9, its text falls back to
// ETH1_DEFAULT_MAC.
TEST_F(NetUtils, MacTextsAndTheDefaultOfAMissingInterface) {
    char a[32], b[32];
    ASSERT_EQ(get_mac_addr(a, b), 0);
    EXPECT_STREQ(a, "02:11:22:33:44:5A");
    EXPECT_STREQ(b, "02:AA:BB:CC:DD:0E");
    // Renamed away (a veth end cannot be deleted alone): eth1 is then absent.
    ASSERT_TRUE(ip({"link", "set", "eth1", "name", "eth9"}));
    ASSERT_EQ(get_mac_addr(a, b), 0);
    EXPECT_STREQ(a, "02:11:22:33:44:5A");
    EXPECT_STREQ(b, ETH1_DEFAULT_MAC);
}

// Turning eth1 on and off is checked by reading its up flag back. if_ip_check gives 1 for the
// interface's own address and -1 for an unknown interface or a null address.
TEST_F(NetUtils, CountSwitchAndAddressChecks) {
    EXPECT_EQ(if_get_netcount(), 2); // lo is not counted
    ASSERT_EQ(if_set_network("eth1", 1), 0);
    if_netconf c{};
    if_get_netconf("eth1", &c);
    EXPECT_EQ(c.up, 1);
    ASSERT_EQ(if_set_network("eth1", 0), 0);
    if_get_netconf("eth1", &c);
    EXPECT_EQ(c.up, 0);
    EXPECT_EQ(if_set_network(nullptr, 1), -1);

    EXPECT_EQ(if_ip_check("eth0", "10.9.8.7"), 1) << "the interface's own address";
    EXPECT_EQ(if_ip_check("nosuch0", "10.9.8.7"), -1);
    EXPECT_EQ(if_ip_check("eth0", nullptr), -1);

    int64_t rx = -1, tx = -1;
    EXPECT_EQ(if_get_speed("eth0", &rx, &tx), 0);
    EXPECT_EQ(rx, 0) << "the first call has nothing to compare with";
    EXPECT_EQ(if_get_speed("nosuch0", &rx, &tx), -1);
}

TEST(NetAddressMath, SameNetworkByMask) {
    EXPECT_EQ(kx_strcmp_two_ip_same_net("192.168.1.10", "255.255.255.0", "192.168.1.200", "255.255.255.0"), 0);
    EXPECT_EQ(kx_strcmp_two_ip_same_net("192.168.1.10", "255.255.255.0", "192.168.2.10", "255.255.255.0"), -1);
    EXPECT_EQ(kx_strcmp_two_ip_same_net("10.1.2.3", "255.0.0.0", "10.200.0.1", "255.0.0.0"), 0);
    EXPECT_EQ(kx_strcmp_two_ip_same_net("bad", "255.0.0.0", "10.0.0.1", "255.0.0.0"), -1);
}

// unshare is called before RUN_ALL_TESTS, so every test runs inside the new namespace. If ip is
// missing or unshare fails, only the fixture tests skip, and NetAddressMath still runs.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0) {
            g_ip = p;
            break;
        }
    if (g_ip.empty())
        g_skip = "the iproute2 program ip is not installed";
    else if (::unshare(CLONE_NEWNET) != 0)
        g_skip = std::string("network namespaces are not permitted here: unshare(CLONE_NEWNET): ") +
                 std::strerror(errno);
    if (!g_skip.empty())
        std::printf("NOTE: interface tests skipped: %s\n", g_skip.c_str());
    return RUN_ALL_TESTS();
}
