/*
 * Wraps malloc and free with a size header so that the bytes currently handed out can be read at
 * any time. Callers get the address just past the BlockHead, and __kx_free steps back to it.
 */
#include "kxstd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// A small header in front of each block keeps its size for the accounting.
struct alignas(std::max_align_t) BlockHead {
    // The header's max_align_t alignment keeps h + 1 as aligned as malloc's own result.
    size_t size;
};
std::atomic<size_t> g_in_use{0};
} // namespace

void *__kx_malloc(size_t size, const char *, int) {
    if (size > SIZE_MAX - sizeof(BlockHead))
        return nullptr;
    auto *h = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
    if (!h)
        return nullptr;
    h->size = size;
    g_in_use += size;
    return h + 1;
}

void *__kx_calloc(size_t n, size_t size, const char *file, int line) {
    if (size && n > SIZE_MAX / size)
        return nullptr;
    void *p = __kx_malloc(n * size, file, line);
    if (p)
        std::memset(p, 0, n * size);
    return p;
}

void __kx_free(void *p, const char *, int) {
    if (!p)
        return;
    // p must have come from __kx_malloc or __kx_calloc, or this header is not there.
    auto *h = static_cast<BlockHead *>(p) - 1;
    g_in_use -= h->size;
    std::free(h);
}

size_t kx_malloc_in_use() { return g_in_use.load(); }
