/*
 * Reads and changes the state of the host's network interfaces and answers questions about
 * addresses and ports, with socket ioctls, the kernel's /proc/net tables and one ARP exchange.
 * Each query opens its own socket or table through the Fd and File guards, so every return path
 * closes it. The helpers in the unnamed namespaces fill a request by interface name and turn
 * kernel binary or hex forms into address text. The only state kept between calls is the
 * byte-counter table of if_get_speed, which the rates need.
 */
#include "net_utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The kernel's own tables: never placed under the recorder root, they
// describe the interfaces of the network namespace the process runs in.
#define PROC_NET_ROUTE "/proc/net/route"
#define PROC_NET_DEV "/proc/net/dev"

namespace {

// Closes the descriptor when the scope ends, on every return path; a negative descriptor from a
// failed socket call is skipped, and copying is deleted so only one guard closes it.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Closes the stream at scope end and skips a null one from a failed fopen; as with Fd, copies are
// deleted so the stream is closed once.
struct File {
    FILE *f;
    explicit File(FILE *p) : f(p) {}
    ~File() {
        if (f)
            std::fclose(f);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
};

// Clears the whole request so no earlier answer leaks into the next ioctl, then copies at most 15
// characters, keeping the name terminated within the 16 bytes of IFNAMSIZ.
void set_name(ifreq &ifr, const char *name) {
    std::memset(&ifr, 0, sizeof ifr);
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%.15s", name);
}

void put_addr(char *field, const sockaddr &sa) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(&sa);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    std::snprintf(field, 16, "%s", text);
}

// False when the ioctl fails, for example when no interface has that name; the first six bytes of
// the hardware address are copied.
bool hwaddr(int fd, const char *name, unsigned char mac[6]) {
    ifreq ifr;
    set_name(ifr, name);
    if (::ioctl(fd, SIOCGIFHWADDR, &ifr) < 0)
        return false;
    std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

// Scans the route table for the default route of the interface, the row whose destination is 0;
// the field is left as it was when there is none.
void read_gateway(const char *name, char *field) {
    File f(std::fopen(PROC_NET_ROUTE, "r"));
    if (!f.f) {
        std::perror("fopen");
        return;
    }
    char line[512];
    // The first line holds the column titles.
    if (!std::fgets(line, sizeof line, f.f))
        return;
    while (std::fgets(line, sizeof line, f.f)) {
        char ifname[64];
        unsigned long dest, gw;
        if (std::sscanf(line, "%63s %lX %lX", ifname, &dest, &gw) != 3)
            continue;
        if (std::strcmp(ifname, name) != 0 || dest != 0)
            continue;
        // The table holds the address in network byte order.
        uint32_t v = uint32_t(gw);
        // On a little-endian host the row "0101A8C0" gives the bytes C0 A8 01 01 in memory,
        // written as 192.168.1.1.
        const auto *b = reinterpret_cast<const unsigned char *>(&v);
        std::snprintf(field, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        return;
    }
}

// Uses the steady clock, which a change of wall time does not move, for the rate intervals and the
// ARP deadline.
int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Each field of the record is written only when its own query succeeds, so the others keep the
// caller's values; 0 comes back even when every query failed, once the socket opened.
int if_get_netconf(const char *interface_name, if_netconf *record) {
    if (!interface_name || !record)
        return -1;
    Fd s(::socket(AF_INET, SOCK_STREAM, 0));
    if (s.fd < 0) {
        std::perror("socket");
        return -1;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%.15s", interface_name);
    ifreq ifr;
    set_name(ifr, name);
    if (::ioctl(s.fd, SIOCGIFMTU, &ifr) < 0)
        std::perror("[SIOCGIFMTU] ioctl");
    else
        record->mtu = ifr.ifr_mtu;
    set_name(ifr, name);
    bool named = true;
    if (::ioctl(s.fd, SIOCGIFFLAGS, &ifr) < 0) {
        std::perror("[SIOCGIFFLAGS] ioctl");
        named = false;
    } else {
        record->up = (ifr.ifr_flags & IFF_UP) ? 1 : 0;
    }
    // After a failed flags query the request is cleared, so the rest fail too.
    auto query = [&](unsigned long req, const char *what) {
        if (named)
            set_name(ifr, name);
        else
            std::memset(&ifr, 0, sizeof ifr);
        if (::ioctl(s.fd, req, &ifr) < 0) {
            std::perror(what);
            return false;
        }
        return true;
    };
    if (query(SIOCGIFADDR, "[SIOCGIFADDR] ioctl"))
        put_addr(record->ip, ifr.ifr_addr);
    if (query(SIOCGIFHWADDR, "[SIOCGIFHWADDR] ioctl")) {
        const auto *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
        // Lower-case hex with colons, 17 characters.
        std::snprintf(record->mac, sizeof record->mac, "%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", m[0], m[1], m[2], m[3],
                      m[4], m[5]);
    }
    if (query(SIOCGIFNETMASK, "[SIOCGIFNETMASK] ioctl"))
        put_addr(record->netmask, ifr.ifr_netmask);
    if (query(SIOCGIFBRDADDR, "[SIOCGIFBRDADDR] ioctl"))
        put_addr(record->broadcast, ifr.ifr_broadaddr);
    read_gateway(name, record->gateway);
    return 0;
}

// Each non-null buffer takes 17 characters and a terminator (18 bytes), upper-case with colons, or
// the default address text when the socket or query fails; always 0.
int get_mac_addr(char *eth0_text, char *eth1_text) {
    struct {
        const char *name;
        char *out;
        const char *fallback;
    } ifs[] = {{"eth0", eth0_text, ETH0_DEFAULT_MAC}, {"eth1", eth1_text, ETH1_DEFAULT_MAC}};
    for (auto &i : ifs) {
        if (!i.out)
            continue;
        Fd s(::socket(AF_INET, SOCK_STREAM, 0));
        unsigned char m[6];
        if (s.fd < 0)
            std::fputs("create socket fail\n", stderr);
        if (s.fd >= 0 && hwaddr(s.fd, i.name, m))
            std::snprintf(i.out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        else
            std::snprintf(i.out, 18, "%s", i.fallback);
    }
    return 0;
}

// Rates are bytes per second since the previous call for the same name. The first call for a name
// and any interval of 10 s or more give 0 and only record the counters.
int if_get_speed(const char *interface_name, int64_t *rx_rate, int64_t *tx_rate) {
    struct Slot {
        char name[11];
        uint64_t rx, tx;
        int64_t at;
    };
    // Kept across calls: five names at most; a sixth gets -1 with both rates zeroed.
    static Slot slots[5];
    static int used = 0;
    if (!interface_name || !rx_rate || !tx_rate)
        return -1;
    size_t len = std::strlen(interface_name);
    if (len < 1 || len > 100)
        return -1;
    File f(std::fopen(PROC_NET_DEV, "r"));
    if (!f.f)
        return -1;
    char line[1024];
    bool found = false;
    uint64_t rx = 0, tx = 0;
    while (std::fgets(line, sizeof line, f.f)) {
        char *colon = std::strchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        char *n = line;
        while (*n == ' ')
            n++;
        if (std::strcmp(n, interface_name) != 0)
            continue;
        unsigned long long v[9];
        // After the colon come eight receive counters and then the transmit ones, so v[0] is bytes
        // received and v[8] bytes sent.
        if (std::sscanf(colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7], &v[8]) == 9) {
            rx = v[0];
            tx = v[8];
            found = true;
        }
        break;
    }
    if (!found)
        return -1;
    char key[11];
    // Slots are keyed by at most the first 10 characters of the name.
    std::snprintf(key, sizeof key, "%.10s", interface_name);
    int64_t t = now_us();
    Slot *slot = nullptr;
    for (int i = 0; i < used; i++)
        if (std::strcmp(slots[i].name, key) == 0)
            slot = &slots[i];
    *rx_rate = *tx_rate = 0;
    if (!slot) {
        if (used == 5)
            return -1;
        slot = &slots[used++];
        std::snprintf(slot->name, sizeof slot->name, "%s", key);
    } else {
        int64_t dt = t - slot->at;
        // A counter that went back (a reset) or a non-positive interval gives 0. For example,
        // 5,000,000 more bytes over dt 2,000,000 us gives 5,000,000 * 1,000,000 / 2,000,000 =
        // 2,500,000 bytes/s.
        if (dt > 0 && dt < 10 * 1000000LL && rx >= slot->rx && tx >= slot->tx) {
            *rx_rate = int64_t((rx - slot->rx) * 1000000ULL / uint64_t(dt));
            *tx_rate = int64_t((tx - slot->tx) * 1000000ULL / uint64_t(dt));
        }
    }
    // The counters and time are stored even when no rate was given, so the next call measures from
    // here.
    slot->rx = rx;
    slot->tx = tx;
    slot->at = t;
    return 0;
}

// Counts every table row after the two title lines except "lo"; 0 when the table cannot be opened.
int if_get_netcount() {
    File f(std::fopen(PROC_NET_DEV, "r"));
    if (!f.f) {
        std::fprintf(stderr, "Open /proc/net/dev failed!errno:%d\n", errno);
        return 0;
    }
    char line[1024];
    int n = 0, lineno = 0;
    while (std::fgets(line, sizeof line, f.f)) {
        if (++lineno <= 2)
            continue;
        char name[128];
        if (std::sscanf(line, " %127[^:]", name) == 1 && std::strcmp(name, "lo") != 0)
            n++;
    }
    return n;
}

int if_get_netinfo(const char *interface_name, if_netinfo *info) {
    if (!interface_name || !info)
        return -1;
    Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0) {
        std::perror("create socket error");
        return -1;
    }
    ifreq ifr;
    set_name(ifr, interface_name);
    if (::ioctl(s.fd, SIOCGIFFLAGS, &ifr) < 0)
        return -1;
    // Link is taken from IFF_RUNNING, the carrier state, not from whether the interface was set
    // up.
    info->link = (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    set_name(ifr, interface_name);
    ifr.ifr_data = reinterpret_cast<char *>(&cmd);
    if (::ioctl(s.fd, SIOCETHTOOL, &ifr) < 0) {
        std::perror("[SIOCETHTOOL] ioctl");
        return -1;
    }
    // The speed is split over two 16-bit fields: 100000 Mb/s arrives as speed_hi 1 and speed
    // 34464, and 1 << 16 | 34464 = 100000.
    info->speed = int32_t(uint32_t(cmd.speed_hi) << 16 | cmd.speed);
    info->duplex = cmd.duplex;
    return 0;
}

// Reads the flags first and changes only IFF_UP, so every other flag is written back as it was.
int if_set_network(const char *interface_name, int up) {
    if (!interface_name)
        return -1;
    Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0)
        return -1;
    ifreq ifr;
    set_name(ifr, interface_name);
    if (::ioctl(s.fd, SIOCGIFFLAGS, &ifr) < 0)
        return -1;
    if (up)
        ifr.ifr_flags |= IFF_UP;
    else
        ifr.ifr_flags &= ~IFF_UP;
    return ::ioctl(s.fd, SIOCSIFFLAGS, &ifr) < 0 ? -1 : 0;
}

namespace {

// Packed to the 28 bytes of an Ethernet/IPv4 ARP body; the SOCK_DGRAM packet socket lets the
// kernel add the link header.
struct [[gnu::packed]] arp_packet {
    uint16_t htype, ptype;
    uint8_t hlen, plen;
    uint16_t op;
    uint8_t sha[6];
    uint8_t spa[4];
    uint8_t tha[6];
    uint8_t tpa[4];
};
static_assert(sizeof(arp_packet) == 28);

} // namespace

// Asks by ARP whether another host answers for the address: 1 when one replies within 2 s or the
// address is the interface's own, 0 when none replies, -1 when the interface or address cannot be
// read.
int if_ip_check(const char *interface_name, const char *address) {
    if (!interface_name || !address)
        return -1;
    in_addr target{};
    if (inet_pton(AF_INET, address, &target) != 1)
        return -1;
    Fd q(::socket(AF_INET, SOCK_DGRAM, 0));
    if (q.fd < 0)
        return -1;
    ifreq ifr;
    set_name(ifr, interface_name);
    if (::ioctl(q.fd, SIOCGIFINDEX, &ifr) < 0)
        return -1;
    int index = ifr.ifr_ifindex;
    unsigned char mac[6];
    if (!hwaddr(q.fd, interface_name, mac))
        return -1;
    set_name(ifr, interface_name);
    if (::ioctl(q.fd, SIOCGIFADDR, &ifr) < 0)
        return -1;
    in_addr own = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr)->sin_addr;
    if (own.s_addr == target.s_addr)
        return 1;
    Fd s(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ARP)));
    if (s.fd < 0)
        return -1;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = index;
    ll.sll_halen = 6;
    // A destination of all-ones bytes sends the request to the broadcast address of the link.
    std::memset(ll.sll_addr, 0xff, 6);
    if (::bind(s.fd, reinterpret_cast<sockaddr *>(&ll), sizeof ll) < 0)
        return 1;
    arp_packet req{};
    req.htype = htons(ARPHRD_ETHER);
    req.ptype = htons(ETH_P_IP);
    req.hlen = 6;
    req.plen = 4;
    req.op = htons(ARPOP_REQUEST);
    std::memcpy(req.sha, mac, 6);
    // The sender fields carry the interface's own MAC and IPv4 address, so a reply comes back to
    // it.
    std::memcpy(req.spa, &own, 4);
    std::memcpy(req.tpa, &target, 4);
    if (::sendto(s.fd, &req, sizeof req, 0, reinterpret_cast<sockaddr *>(&ll), sizeof ll) < 0)
        return 1;
    int64_t deadline = now_us() + 2 * 1000000LL;
    for (;;) {
        int64_t left = deadline - now_us();
        if (left <= 0)
            return 0;
        pollfd p{s.fd, POLLIN, 0};
        // The remaining microseconds are turned into milliseconds plus one, so a remainder below a
        // millisecond still waits instead of polling with a zero timeout.
        int r = ::poll(&p, 1, int(left / 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return 1;
        if (r == 0)
            return 0;
        arp_packet rep;
        ssize_t n = ::recv(s.fd, &rep, sizeof rep, 0);
        if (n < 0)
            return 1;
        // Only a full-size reply whose sender address is the one asked for counts; any other ARP
        // traffic on the link is read and the wait goes on to the same deadline.
        if (size_t(n) >= sizeof rep && rep.op == htons(ARPOP_REPLY) && std::memcmp(rep.spa, &target, 4) == 0)
            return 1;
    }
}

int kx_strcmp_two_ip_same_net(const char *address1, const char *mask1, const char *address2, const char *mask2) {
    in_addr a1, m1, a2, m2;
    if (!address1 || !mask1 || !address2 || !mask2 || inet_pton(AF_INET, address1, &a1) != 1 ||
        inet_pton(AF_INET, mask1, &m1) != 1 || inet_pton(AF_INET, address2, &a2) != 1 ||
        inet_pton(AF_INET, mask2, &m2) != 1)
        return -1;
    return (a1.s_addr & m1.s_addr) == (a2.s_addr & m2.s_addr) ? 0 : -1;
}

// ---- addresses, IPv6 routes, ports and the MAC text of the network routes ----

#define PROC_NET_IF_INET6 "/proc/net/if_inet6"
#define PROC_NET_IPV6_ROUTE "/proc/net/ipv6_route"

namespace {
// 32 hex digits of a kernel table into an IPv6 address text.
bool hex_to_ipv6(const char *hex, char *out, size_t size) {
    in6_addr a;
    for (int i = 0; i < 16; i++) {
        unsigned v = 0;
        // Takes the 16 byte pairs in order, as the kernel prints the address in network byte
        // order; a short or non-hex text gives false.
        if (std::sscanf(hex + 2 * i, "%2x", &v) != 1)
            return false;
        a.s6_addr[i] = static_cast<unsigned char>(v);
    }
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &a, text, sizeof text))
        return false;
    std::snprintf(out, size, "%s", text);
    return true;
}

bool all_zero(const char *hex) {
    for (; *hex; ++hex)
        if (*hex != '0')
            return false;
    return true;
}

// True when `port` is a listening TCP or a bound UDP port in one of the
// kernel's socket tables.
bool port_in_table(const char *table, int port, bool listeners_only) {
    File f(std::fopen(table, "r"));
    if (!f.f)
        return false;
    char line[512];
    if (!std::fgets(line, sizeof line, f.f))
        return false;
    while (std::fgets(line, sizeof line, f.f)) {
        char local[64];
        unsigned state = 0;
        // The second column is the local "address:port" in hex and the fourth the socket state.
        if (std::sscanf(line, "%*d: %63s %*s %x", local, &state) != 2)
            continue;
        const char *colon = std::strrchr(local, ':');
        unsigned p = 0;
        // The port is the hex after the last colon: "0100007F:1F90" is port 8080.
        if (!colon || std::sscanf(colon + 1, "%x", &p) != 1 || int(p) != port)
            continue;
        // State 0x0A is a TCP socket in the listen state; for UDP tables any row with the port
        // counts.
        if (!listeners_only || state == 0x0A)
            return true;
    }
    return false;
}
} // namespace

int net_get_ifaddr(const char *interface_name, char *address, int size) {
    if (!interface_name || !address || size <= 0)
        return -1;
    Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0)
        return -1;
    ifreq ifr;
    set_name(ifr, interface_name);
    if (::ioctl(s.fd, SIOCGIFADDR, &ifr) < 0)
        return -1;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr)->sin_addr, text, sizeof text);
    std::snprintf(address, size_t(size), "%s", text);
    return 0;
}

int net_get_ipv6_ifaddr(int kind, const char *interface_name, char *address, int address_size, char *netmask,
                        int netmask_size) {
    if (!interface_name || !address || !netmask || address_size <= 0 || netmask_size <= 0)
        return -1;
    File f(std::fopen(PROC_NET_IF_INET6, "r"));
    if (!f.f)
        return -1;
    // The fourth column of if_inet6 is the scope: 0x20 link-local, 0x00 global; the first line
    // matching name and scope wins.
    const unsigned want_scope = kind == 1 ? 0x20 : 0x00; // link-local or global
    char line[256];
    while (std::fgets(line, sizeof line, f.f)) {
        char hex[33], name[64];
        unsigned index = 0, prefix = 0, scope = 0, flags = 0;
        if (std::sscanf(line, "%32s %x %x %x %x %63s", hex, &index, &prefix, &scope, &flags, name) != 6)
            continue;
        if (std::strcmp(name, interface_name) != 0 || scope != want_scope)
            continue;
        if (!hex_to_ipv6(hex, address, size_t(address_size)))
            continue;
        // The prefix length column is hex, so 40 becomes "64".
        std::snprintf(netmask, size_t(netmask_size), "%u", prefix);
        return 0;
    }
    return -1;
}

int net_get_ipv6_gateway2(int kind, const char *interface_name, char *gateway, int size) {
    if (!interface_name || !gateway || size <= 0)
        return -1;
    File f(std::fopen(PROC_NET_IPV6_ROUTE, "r"));
    if (!f.f)
        return -1;
    char line[512];
    while (std::fgets(line, sizeof line, f.f)) {
        char dest[33], src[33], hop[33], name[64];
        unsigned dest_len = 0, src_len = 0;
        // The columns are destination, its prefix length, source, its prefix length and next hop;
        // metric, reference count, use and flags are skipped before the device name.
        if (std::sscanf(line, "%32s %x %32s %x %32s %*x %*x %*x %*x %63s", dest, &dest_len, src, &src_len, hop,
                        name) != 6)
            continue;
        // A route with an all-zero next hop is reached directly and has no gateway.
        if (std::strcmp(name, interface_name) != 0 || all_zero(hop))
            continue;
        // For kind 0 only the default route ::/0 is taken; kind 1 takes the first route of the
        // interface that has a next hop.
        if (kind == 0 && (dest_len != 0 || !all_zero(dest)))
            continue;
        if (hex_to_ipv6(hop, gateway, size_t(size)))
            return 0;
    }
    return -1;
}

int is_port_use(int port) {
    if (port <= 0 || port > 65535)
        return 0;
    // Listening TCP sockets and bound UDP sockets are looked for over both IPv4 and IPv6 tables;
    // out-of-range ports give 0.
    return port_in_table("/proc/net/tcp", port, true) || port_in_table("/proc/net/tcp6", port, true) ||
                   port_in_table("/proc/net/udp", port, false) || port_in_table("/proc/net/udp6", port, false)
               ? 1
               : 0;
}

int read_mac_conf(char *text, int size) {
    if (!text || size <= 0)
        return -1;
    Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
    unsigned char m[6];
    if (s.fd >= 0 && hwaddr(s.fd, "eth0", m)) {
        std::snprintf(text, size_t(size), "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        return 0;
    }
    // As get_mac_addr: the recorder's default address when eth0 is missing.
    char out[32];
    size_t n = 0;
    // Drops the colons of the default text, so "AA:BB" would become "AABB", cut to fit the 32-byte
    // buffer.
    for (const char *p = ETH0_DEFAULT_MAC; *p && n + 1 < sizeof out; ++p)
        if (*p != ':')
            out[n++] = *p;
    out[n] = '\0';
    std::snprintf(text, size_t(size), "%s", out);
    return 0;
}
