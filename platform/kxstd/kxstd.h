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

// URL text coding. get_url_encode writes the first `length` bytes of `text`
// into `out` (NUL-terminated, at most out_size - 1 characters), every byte
// other than A-Z a-z 0-9 - _ . ~ as "%XX"; an escape that would not fit ends
// the text. The number of characters written, or -1 for a bad argument.
int get_url_encode(const char *text, int length, char *out, int out_size);
// Decodes every "%XX" (two hexadecimal digits) of the NUL-terminated text in
// place; other characters, '+' included, stay. The decoded length, or -1.
int get_url_decode(char *text);

// Tasks: a joinable thread running `body(arg)`.
#include <pthread.h>
typedef pthread_t kx_task_t;
typedef void *(*kx_task_body)(void *arg);
// Starts a joinable task; 0, or -1 when it cannot be created.
int kx_task_create_join(kx_task_t *task, kx_task_body body, void *arg);
// Waits until the task has ended; 0 or -1.
int kx_task_join(kx_task_t task);
// Names the calling task (at most 15 characters are kept).
int kx_task_set_name(const char *name);

// Mutexes: plain, never locked twice by one thread.
typedef pthread_mutex_t kx_mutex_t;
int kx_mutex_init(kx_mutex_t *m);
int kx_mutex_lock(kx_mutex_t *m);
int kx_mutex_unlock(kx_mutex_t *m);
int kx_mutex_uninit(kx_mutex_t *m);

// 1 when "/proc/net/if_inet6" lists an address of an interface other than
// the loopback "lo", else 0.
int net_is_haveipv6();
