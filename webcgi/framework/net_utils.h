// Network-interface queries straight from the kernel (socket ioctls, the
// kernel's /proc/net tables, an ARP socket); no programs are run.
#pragma once
#include <cstddef>
#include <cstdint>

struct if_netconf {
    char ip[24];
    char mac[24];
    char gateway[24];
    char netmask[24];
    char broadcast[24];
    int32_t up;
    int32_t mtu;
};
static_assert(sizeof(if_netconf) == 128);
static_assert(offsetof(if_netconf, mac) == 24);
static_assert(offsetof(if_netconf, gateway) == 48);
static_assert(offsetof(if_netconf, netmask) == 72);
static_assert(offsetof(if_netconf, broadcast) == 96);
static_assert(offsetof(if_netconf, up) == 120);
static_assert(offsetof(if_netconf, mtu) == 124);

struct if_netinfo {
    int32_t link;   // 1 when the link is running
    int32_t speed;  // Mb/s as the driver reports it
    int32_t duplex;
};

#define ETH0_DEFAULT_MAC "0A:6D:21:3F:88:E4"
#define ETH1_DEFAULT_MAC "0A:6D:21:3F:88:E5"

int if_get_netconf(const char *interface_name, if_netconf *record);
int get_mac_addr(char *eth0_text, char *eth1_text);

int if_get_speed(const char *interface_name, int64_t *rx_rate, int64_t *tx_rate);
int if_get_netcount();
int if_get_netinfo(const char *interface_name, if_netinfo *info);
int if_set_network(const char *interface_name, int up);
int if_ip_check(const char *interface_name, const char *address);
int kx_strcmp_two_ip_same_net(const char *address1, const char *mask1, const char *address2, const char *mask2);

// The IPv4 address text of an interface (cut to size - 1). 0, or -1 when it
// has none or does not exist; the buffer is then untouched.
int net_get_ifaddr(const char *interface_name, char *address, int size);
// An IPv6 address of the interface, kind 0 a global and kind 1 a link-local
// one, with its prefix length as decimal text. 0 or -1.
int net_get_ipv6_ifaddr(int kind, const char *interface_name, char *address, int address_size, char *netmask,
                        int netmask_size);
// The IPv6 gateway of the interface: kind 0 the next hop of its default
// route, kind 1 the next hop of any of its routes. 0 or -1.
int net_get_ipv6_gateway2(int kind, const char *interface_name, char *gateway, int size);
// 1 when a TCP socket listens on the port or a UDP socket is bound to it, else 0.
int is_port_use(int port);
// eth0's MAC address as 12 upper-case hex digits (the default address when
// eth0 is missing). 0, or -1 for bad arguments.
int read_mac_conf(char *text, int size);
