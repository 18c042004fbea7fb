// The system library's allocator: blocks carry the caller's source name and
// line for accounting; callers rely only on getting the size asked or null.
#pragma once
#include <cstddef>

void *__kx_malloc(size_t size, const char *file, int line);
void *__kx_calloc(size_t n, size_t size, const char *file, int line);
void __kx_free(void *p, const char *file, int line);

// Bytes currently handed out through the allocator (for leak tests).
size_t kx_malloc_in_use();

#define kx_malloc(n) __kx_malloc((n), __FILE__, __LINE__)
#define kx_calloc(n, s) __kx_calloc((n), (s), __FILE__, __LINE__)
#define kx_free(p) __kx_free((p), __FILE__, __LINE__)

// 1 when "/proc/net/if_inet6" lists an address of an interface other than
// the loopback "lo", else 0.
int net_is_haveipv6();
