#include "remote_backup.h"

#include "kxstd.h"
#include "nvr_path.h"
#include "static_cond.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <climits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {
// A frame: its header and its data, owned by the frame; `capacity` bytes of
// data are allocated, at least the header's size.
struct backup_node {
    backup_frame header;
    unsigned char *data;
    size_t capacity;
    backup_node *next;
};

struct backupFrameList {
    backup_node *first = nullptr, *last = nullptr;
};

struct remote_backup_state {
    kx_avi_handle avi = nullptr;
    std::atomic<int> running{0};
    kx_task_t task{};
    kx_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    backupFrameList list;
    int count = 0;                // under the mutex
    std::atomic<long> bytes{0};   // written under the mutex, read outside
    std::atomic<int> stop{0};
    backup_node *partial = nullptr; // the producer's frame being assembled
    int partial_length = 0;
    bool task_started = false;
    FILE *out = nullptr;
    int out_fd = -1;
    void (*output_failed)() = nullptr;
    std::atomic<bool> failed{false}; // output_failed was called
    int out_kind = 0;                 // S_IFMT of the output
    std::atomic<unsigned> direct{0};  // frames the producer wrote itself
};
constinit remote_backup_state g_state;

// Held by whoever writes to the AVI writer: the task from the pop of a
// frame to the end of its write, the producer for a frame it writes itself.
// The queue's mutex is never held across a write; this one only is.
constinit std::mutex g_output_mutex;

// The 40-ms turns of the producer and of the task end early when the other
// side has moved (a frame queued or taken, a stop or an interrupt), so a
// full or empty queue costs no idle time; a turn still lasts at most 40 ms.
constinit std::mutex g_wake_mutex;
constinit static_cond g_wake;

template <class Ready> void turn(Ready ready) {
    std::unique_lock lock(g_wake_mutex);
    g_wake.wait_for(lock, std::chrono::duration<double, std::milli>(REMOTE_BACKUP_TURN_MS * nvr_time_scale()), ready);
}

void wake() {
    { std::lock_guard lock(g_wake_mutex); }
    g_wake.notify_all();
}

// A producer held by a full queue is woken once the queue has drained to
// half its cap, not after every frame taken: it then queues a run of frames
// in one turn instead of sleeping and waking for each one.
constexpr long kRefillAt = REMOTE_BACKUP_QUEUE_CAP / 2;

// Written frames come back here and serve the next ones: a fresh buffer per
// frame would have the allocator map and fault in new pages for every frame
// of a download. The spares hold at most what one refill of the queue takes,
// so queue and spares together keep what a full queue holds. The writer's
// close frees them, and a frame freed while no writer is open is freed at
// once.
constexpr size_t kSpareBytes = size_t(kRefillAt);
std::mutex g_spare_mutex;
backup_node *g_spares = nullptr;
size_t g_spare_bytes = 0;
bool g_keep_spares = false;

void keep_spares() {
    std::lock_guard lock(g_spare_mutex);
    g_keep_spares = true;
}

// The first spare that holds `size` bytes, else the latest one.
backup_node *take_spare(size_t size) {
    std::lock_guard lock(g_spare_mutex);
    backup_node **at = &g_spares;
    for (backup_node **p = &g_spares; *p; p = &(*p)->next)
        if ((*p)->capacity >= size) {
            at = p;
            break;
        }
    backup_node *n = *at;
    if (n) {
        *at = n->next;
        g_spare_bytes -= n->capacity;
    }
    return n;
}

void release_spares() {
    std::lock_guard lock(g_spare_mutex);
    g_keep_spares = false;
    g_spare_bytes = 0;
    while (backup_node *n = g_spares) {
        g_spares = n->next;
        kx_free(n->data);
        kx_free(n);
    }
}

// The partial frame: a header copy and a buffer of at least its data size,
// a spare one grown only when this frame is larger.
backup_node *remote_backup_frame_new(const backup_frame *header) {
    if (header->size < 1 || header->size > REMOTE_BACKUP_MAX_FRAME)
        return nullptr;
    backup_node *f = take_spare(size_t(header->size));
    if (!f) {
        f = static_cast<backup_node *>(kx_malloc(sizeof(backup_node)));
        if (!f)
            return nullptr;
        f->data = nullptr;
        f->capacity = 0;
    }
    if (f->capacity < size_t(header->size)) {
        kx_free(f->data);
        f->capacity = 0;
        f->data = static_cast<unsigned char *>(kx_malloc(size_t(header->size)));
        if (!f->data) {
            kx_free(f);
            return nullptr;
        }
        f->capacity = size_t(header->size);
    }
    memcpy(&f->header, header, sizeof f->header);
    f->next = nullptr;
    return f;
}

void remote_backup_node_free(backup_node *n) {
    if (!n)
        return;
    std::lock_guard lock(g_spare_mutex);
    if (!g_keep_spares || g_spare_bytes + n->capacity > kSpareBytes) {
        kx_free(n->data);
        kx_free(n);
        return;
    }
    n->next = g_spares;
    g_spares = n;
    g_spare_bytes += n->capacity;
}
void remote_backup_frame_free(backup_node *f) { remote_backup_node_free(f); }

// The completed partial frame becomes the node: its buffer is taken over,
// not copied again.
backup_node *remote_backup_node_new(backup_node *frame) {
    frame->next = nullptr;
    return frame;
}

// Waits while the queue is at its cap and the task runs: no frame is lost
// to a slow reader. -1 (frame not taken) once the task has ended.
int remote_backup_node_push(backup_node *frame) {
    auto room = [] { return g_state.bytes.load() < REMOTE_BACKUP_QUEUE_CAP || !g_state.running.load(); };
    while (!room())
        turn(room);
    if (!g_state.running.load())
        return -1;
    backup_node *n = remote_backup_node_new(frame);
    kx_mutex_lock(&g_state.mutex);
    if (g_state.list.last)
        g_state.list.last->next = n;
    else
        g_state.list.first = n;
    g_state.list.last = n;
    ++g_state.count;
    g_state.bytes += n->header.size;
    kx_mutex_unlock(&g_state.mutex);
    wake();
    return 0;
}

backup_node *remote_backup_node_pop() {
    kx_mutex_lock(&g_state.mutex);
    backup_node *n = g_state.list.first;
    long before = 0, after = 0;
    if (n) {
        g_state.list.first = n->next;
        if (!g_state.list.first)
            g_state.list.last = nullptr;
        --g_state.count;
        before = g_state.bytes.load();
        after = g_state.bytes -= n->header.size;
    }
    kx_mutex_unlock(&g_state.mutex);
    if (n && before > kRefillAt && after <= kRefillAt)
        wake();
    return n;
}

void remote_backup_node_clear() {
    kx_mutex_lock(&g_state.mutex);
    while (backup_node *n = g_state.list.first) {
        g_state.list.first = n->next;
        --g_state.count;
        g_state.bytes -= n->header.size;
        remote_backup_node_free(n);
    }
    g_state.list.last = nullptr;
    kx_mutex_unlock(&g_state.mutex);
    g_state.running.store(0);
    wake();
}

// One frame through the AVI writer: its header, then its data. The caller
// holds g_output_mutex.
void write_frame(const backup_frame *header, const void *data) {
    int r = kx_avi_write_fp_ex(g_state.avi, header, int(sizeof *header));
    if (r == 0)
        r = kx_avi_write_fp_ex(g_state.avi, data, header->size);
    if (r != KX_AVI_ENDED)
        return;
    g_state.running.store(0); // the client is gone or the file is full
    wake();
    if (ferror(g_state.out) && g_state.output_failed && !g_state.failed.exchange(true))
        g_state.output_failed();
}

// Bytes the output takes now without blocking: all for a file or a device,
// what is free in a pipe, none for anything else (a socket: its frames go
// through the queue, as they always did).
long output_room() {
    switch (g_state.out_kind) {
    case S_IFREG:
    case S_IFBLK:
    case S_IFCHR:
        return LONG_MAX;
    case S_IFIFO: {
        int size = fcntl(g_state.out_fd, F_GETPIPE_SZ), queued = 0;
        if (size <= 0 || ioctl(g_state.out_fd, FIONREAD, &queued) != 0)
            return 0;
        return long(size) - queued;
    }
    default:
        return 0;
    }
}

// What a frame may add to the output beyond its data: its chunk head and
// padding, the file's headers before the first frame, and what the output
// stream still buffers.
constexpr long kFrameSlack = 4 * BUFSIZ;

// A frame that arrives whole while nothing is queued and the task writes
// nothing is written at once from the caller's buffer, with no copy, when
// the output takes it without blocking. True when it was written; false
// sends it through the queue (copied, to wait for a slow reader).
bool write_direct(const backup_frame *header, const void *data) {
    std::unique_lock out(g_output_mutex, std::try_to_lock);
    // Only the producer queues, and the task takes a frame only while it
    // holds the lock: nothing queued now means every earlier frame is out.
    if (!out.owns_lock() || g_state.bytes.load() > 0 || !g_state.running.load())
        return false;
    if (output_room() < long(header->size) + kFrameSlack)
        return false;
    write_frame(header, data);
    g_state.direct.fetch_add(1);
    return true;
}

void *remote_backup_task_run(void *) {
    kx_task_set_name("remote_backup");
    int idle = 0;
    unsigned direct = g_state.direct.load();
    while (g_state.running.load()) {
        backup_node *n = nullptr;
        if (g_state.bytes.load() > 0) {
            std::lock_guard out(g_output_mutex);
            if ((n = remote_backup_node_pop())) {
                write_frame(&n->header, n->data);
                remote_backup_node_free(n);
            }
        }
        if (n) {
            idle = 0;
            continue;
        }
        if (g_state.stop.load() == 1 && remote_backup_node_count() == 0)
            break;
        turn([] { return g_state.bytes.load() > 0 || g_state.stop.load() || !g_state.running.load(); });
        // Frames that the producer wrote itself count as frames too.
        const unsigned now = g_state.direct.load();
        if (now != direct) {
            direct = now;
            idle = 0;
        } else if (++idle > REMOTE_BACKUP_IDLE_TURNS)
            break;
    }
    remote_backup_node_clear();
    return nullptr;
}

int remote_backup_task_start(kx_avi_handle handle) {
    g_state.list = {};
    g_state.count = 0;
    g_state.bytes = 0;
    g_state.stop = 0;
    g_state.partial = nullptr;
    g_state.partial_length = 0;
    kx_mutex_init(&g_state.mutex);
    keep_spares();
    g_state.avi = handle;
    g_state.running = 1;
    g_state.task_started = kx_task_create_join(&g_state.task, remote_backup_task_run, nullptr) == 0;
    if (!g_state.task_started)
        g_state.running = 0;
    return 0;
}

void remote_backup_task_stop() {
    g_state.stop = 1;
    wake();
    if (g_state.task_started)
        kx_task_join(g_state.task);
    g_state.task_started = false;
    remote_backup_node_clear(); // a task that never started leaves its queue
    kx_mutex_uninit(&g_state.mutex);
    remote_backup_drop_partial();
    release_spares();
}
} // namespace

int remote_backup_node_count() {
    kx_mutex_lock(&g_state.mutex);
    int n = g_state.count;
    kx_mutex_unlock(&g_state.mutex);
    return n;
}

int remote_backup_kxfs_open(FILE *stream, kx_avi_handle *handle, void (*output_failed)()) {
    if (!stream || !handle)
        return -1;
    *handle = kx_avi_open_fp(stream);
    if (!*handle)
        return -1;
    struct stat st {};
    g_state.out = stream;
    g_state.output_failed = output_failed;
    g_state.failed = false;
    g_state.out_fd = fileno(stream);
    g_state.out_kind = g_state.out_fd >= 0 && fstat(g_state.out_fd, &st) == 0 ? int(st.st_mode & S_IFMT) : 0;
    return remote_backup_task_start(*handle);
}

void remote_backup_drop_partial() {
    remote_backup_frame_free(g_state.partial);
    g_state.partial = nullptr;
    g_state.partial_length = 0;
}

int remote_backup_kxfs_write(const backup_frame *header, const void *data, int offset, int length) {
    if (!header || length < 0 || (length > 0 && !data)) {
        remote_backup_drop_partial();
        return -1;
    }
    if (offset == 0) {
        remote_backup_drop_partial();
        if (header->size < 1 || header->size > REMOTE_BACKUP_MAX_FRAME)
            return -1;
        if (length >= header->size) {
            if (!g_state.running.load())
                return -1;
            if (write_direct(header, data))
                return 0;
        }
        g_state.partial = remote_backup_frame_new(header);
        if (!g_state.partial)
            return -1;
    }
    backup_node *f = g_state.partial;
    if (!f)
        return 0; // a chunk of a frame that is not being assembled
    const int n = std::min(length, f->header.size - g_state.partial_length);
    memcpy(f->data + g_state.partial_length, data, size_t(n));
    g_state.partial_length += n;
    if (g_state.partial_length < f->header.size)
        return 0;
    g_state.partial = nullptr;
    g_state.partial_length = 0;
    if (remote_backup_node_push(f) != 0) {
        remote_backup_frame_free(f);
        return -1;
    }
    return 0;
}

void remote_backup_kxfs_interrup() {
    g_state.running.store(0);
    wake();
}

int remote_backup_kxfs_close(kx_avi_handle handle) {
    remote_backup_task_stop();
    g_state.avi = nullptr;
    return kx_avi_close_fp(handle);
}

int remote_backup_task_run_status() { return g_state.running.load(); }

int remote_backup_open() { return 0; }
int remote_backup_write() { return 0; }
int remote_backup_close(kx_avi_handle handle) { return kx_avi_close_fp(handle); }
