// "/7040", "/7044" and "/7010" against live interfaces: the program moves
// itself into a fresh network namespace (unshare, see main) and builds eth0
// and eth1 there with known addresses, so the machine's own interfaces are
// never touched; webcgi runs as its child in the same namespace.
#include "network_test.h"

#include "json_ptr.h"

#include <cerrno>
#include <sched.h>
#include <unistd.h>

namespace {

// Set by main before any test runs. When it is non-empty, every LiveInterfaces test skips with
// this text as its reason, so a machine without ip or without namespace rights reports skips
// rather than failures.
std::string g_skip;
// Path of the first executable ip that main finds. It stays empty when none is found, and in that
// case g_skip is set so no test ever calls it.
std::string g_ip;

// Returns true only when ip exits with 0. On failure it prints the first argument and ip's stderr,
// so an ASSERT on the result shows which command failed.
bool ip(const std::vector<std::string> &args) {
    ProcessResult r = run_process(g_ip, args, {}, "");
    if (r.exit_code != 0)
        std::fprintf(stderr, "ip %s: %s", args.empty() ? "" : args[0].c_str(), r.err.c_str());
    return r.exit_code == 0;
}

// Two interfaces: dummies, or where the kernel lacks them a veth pair.
bool pair(const char *a, const char *b) {
    // The two dummy links go through run_process directly, so a kernel without the dummy type
    // prints nothing here. Only the veth fallback goes through ip() and reports its error.
    bool quiet = run_process(g_ip, {"link", "add", a, "type", "dummy"}, {}, "").exit_code == 0 &&
                 run_process(g_ip, {"link", "add", b, "type", "dummy"}, {}, "").exit_code == 0;
    if (!quiet) {
        // If the first dummy was created but the second failed, a is deleted so the veth add does
        // not collide with the leftover link of that name.
        run_process(g_ip, {"link", "del", a}, {}, "");
        quiet = ip({"link", "add", a, "type", "veth", "peer", "name", b});
    }
    return quiet;
}

class LiveInterfaces : public NetworkTest {
protected:
    // The skip comes before NetworkTest::SetUp, so no base fixture work runs when ip or the
    // namespace is missing.
    void SetUp() override {
        if (!g_skip.empty())
            GTEST_SKIP() << g_skip;
        NetworkTest::SetUp();
        // Links left by an earlier test are deleted first, with failures ignored. Each test then
        // starts from a fresh eth0 and eth1, and pair cannot fail on names that are already taken.
        run_process(g_ip, {"link", "del", "eth0"}, {}, "");
        run_process(g_ip, {"link", "del", "eth1"}, {}, "");
        if (!pair("eth0", "eth1"))
            GTEST_SKIP() << "cannot create dummy or veth interfaces in the namespace";
        // No automatic link-local addresses: the test names every address.
        for (const char *dev : {"eth0", "eth1"})
            ASSERT_TRUE(ip({"link", "set", dev, "addrgenmode", "none"}));
        // The MACs are set in lower case, but every test expects webcgi to answer them in upper
        // case.
        ASSERT_TRUE(ip({"link", "set", "eth0", "address", "02:11:22:33:44:5a"}));
        ASSERT_TRUE(ip({"link", "set", "eth1", "address", "02:aa:bb:cc:dd:0e"}));
        ASSERT_TRUE(ip({"link", "set", "eth0", "up"}));
        ASSERT_TRUE(ip({"link", "set", "eth1", "up"}));
        // nodad skips duplicate address detection, so each address is usable at once instead of
        // tentative when webcgi reads it.
        ASSERT_TRUE(ip({"-6", "addr", "add", "2001:db8::5/64", "dev", "eth0", "nodad"}));
        ASSERT_TRUE(ip({"-6", "addr", "add", "fe80::5/64", "dev", "eth0", "nodad"}));
        ASSERT_TRUE(ip({"-6", "route", "add", "default", "via", "2001:db8::1", "dev", "eth0"}));
        ASSERT_TRUE(ip({"-6", "addr", "add", "2001:db8:1::2/64", "dev", "eth1", "nodad"}));
        // eth1 gets no default route, only this one to 2001:db8:9::/64. The cases still expect its
        // next hop, 2001:db8:1::1, as ip6gateway2.
        ASSERT_TRUE(ip({"-6", "route", "add", "2001:db8:9::/64", "via", "2001:db8:1::1", "dev", "eth1"}));
    }

    // The reply must begin with the kJson header. The rest is parsed, and a reply holding nothing
    // past the header yields a null json_ptr, which the callers' ASSERT_TRUE(o) catches.
    json_ptr view(const char *body) {
        auto r = post("/7040", body);
        EXPECT_EQ(r.out.substr(0, kJson.size()), kJson);
        return json_ptr(r.out.size() > kJson.size() ? json_tokener_parse(r.out.c_str() + kJson.size()) : nullptr);
    }
};

// A missing key reads as "<absent>", so one string comparison tells a missing key from an empty
// one.
std::string text_of(json_object *o, const char *key) {
    json_object *v = json_member(o, key);
    return v ? json_object_get_string(v) : "<absent>";
}

// With type 1 on both cards, eth0 answers fe80::5. eth1 has no link-local address because of
// addrgenmode none, so its address and netmask keys are left out while its gateway is still
// answered. With type 3 both cards answer their global addresses. Type 1 together with a stored
// address answers the stored record instead, and type 0 on card 2 gives empty texts.
TEST_F(LiveInterfaces, AddressesNotStoredComeFromTheRunningInterfaces) {
    struct Case {
        const char *name;
        int type1, type2;
        const char *stored_addr1;
        std::string addr1, mask1, gw1, addr2, mask2, gw2;
    } cases[] = {
        {"type 1 asks for the link-local address", 1, 1, "", "fe80::5", "64", "2001:db8::1", "<absent>", "<absent>",
         "2001:db8:1::1"},
        {"another type asks for the global address", 3, 3, "", "2001:db8::5", "64", "2001:db8::1",
         "2001:db8:1::2", "64", "2001:db8:1::1"},
        {"type 1 with a stored address and netmask answers them", 1, 0, "2001:db8::77", "2001:db8::77", "48",
         "stored-gw", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        network n{};
        n.ip6networkType = c.type1;
        n.ip6networkType2 = c.type2;
        set_text(n.card1_v6.ip6Addr, c.stored_addr1);
        // A netmask is stored only with an address. The first two cases therefore store empty
        // texts, and the third stores "48", which must come back as it is.
        set_text(n.card1_v6.ip6netmask, *c.stored_addr1 ? "48" : "");
        // "stored-gw" is stored in every case, but only the third expects it back. The first two
        // show that the live gateway replaces it.
        set_text(n.card1_v6.ip6gateway, "stored-gw");
        in_store([&] { ASSERT_EQ(write_network(VODAVED_DB, &n), 0); });
        json_ptr o = view("0");
        ASSERT_TRUE(o);
        EXPECT_EQ(text_of(o.get(), "ip6Addr"), c.addr1);
        EXPECT_EQ(text_of(o.get(), "ip6netmask"), c.mask1);
        EXPECT_EQ(text_of(o.get(), "ip6gateway"), c.gw1);
        EXPECT_EQ(text_of(o.get(), "ip6Addr2"), c.addr2);
        EXPECT_EQ(text_of(o.get(), "ip6netmask2"), c.mask2);
        EXPECT_EQ(text_of(o.get(), "ip6gateway2"), c.gw2);
        // The MACs are checked in every case, whatever the IPv6 types are.
        EXPECT_EQ(text_of(o.get(), "macAddr"), "02:11:22:33:44:5A");
        EXPECT_EQ(text_of(o.get(), "macAddr2"), "02:AA:BB:CC:DD:0E");
    }
    // The bonded view asks bond0, which does not exist here: keys left out.
    network n{};
    n.mode = 1;
    n.bond_ip6networkType = 1;
    in_store([&] { ASSERT_EQ(write_network(VODAVED_DB, &n), 0); });
    json_ptr o = view("1");
    ASSERT_TRUE(o);
    // With bond0 missing, the stored type is still answered even though the address keys are not.
    EXPECT_EQ(text_of(o.get(), "ip6networkType"), "1");
    EXPECT_FALSE(json_has(o.get(), "ip6Addr"));
    EXPECT_FALSE(json_has(o.get(), "ip6gateway"));
}

TEST_F(LiveInterfaces, MacOfEth0AndThePppoeAddress) {
    EXPECT_EQ(post("/7044", "").out, kJson + R"({ "mac0": "02:11:22:33:44:5A" })");
    // Without a ppp0 link the address reads 0.0.0.0; a live one answers its address.
    EXPECT_NE(post("/7010", "").out.find(R"("pppoeipaddr": "0.0.0.0")"), std::string::npos);
    ASSERT_TRUE(pair("ppp0", "ppp9"));
    ASSERT_TRUE(ip({"addr", "add", "100.64.1.2/32", "dev", "ppp0"}));
    EXPECT_NE(post("/7010", "").out.find(R"("pppoeipaddr": "100.64.1.2")"), std::string::npos);
    ip({"link", "del", "ppp0"});
}

} // namespace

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
        std::printf("NOTE: live interface tests skipped: %s\n", g_skip.c_str());
    return RUN_ALL_TESTS();
}
