/*
 * Reports whether the host has a non-loopback IPv6 address by reading the kernel's if_inet6 table
 * line by line until one qualifies.
 */
#include "kxstd.h"

#include "nvr_path.h"

#include <cstdio>
#include <cstring>

// Each line: address (32 hex digits), index, prefix length, scope, flags,
// interface name.
int net_is_haveipv6() {
    FILE *f = fopen(nvr_path("/proc/net/if_inet6").c_str(), "r");
    if (!f)
        return 0;
    int found = 0;
    char line[256];
    while (!found && fgets(line, sizeof line, f)) {
        char address[64], name[64];
        unsigned index, prefix, scope, flags;
        // A line counts only when all six fields parse and the address has exactly 32 digits.
        if (sscanf(line, "%63s %x %x %x %x %63s", address, &index, &prefix, &scope, &flags, name) == 6 &&
            strlen(address) == 32 && strcmp(name, "lo") != 0)
            found = 1;
    }
    fclose(f);
    return found;
}
