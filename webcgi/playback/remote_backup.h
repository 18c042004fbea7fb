// The download writer: reassembles the chunks of a recording download into
// frames, queues them (at most about 10 MiB of frame data) and writes them
// through the AVI writer on a task of its own, "remote_backup". A frame that
// arrives whole while nothing is queued, and that the output takes without
// blocking, is written at once from the caller's buffer instead.
//
// Threads: the reply side hands in chunks (remote_backup_kxfs_write,
// remote_backup_kxfs_interrup), the writer task drains the queue, the
// request thread opens, watches and closes.
#pragma once
#include "backup_frame.h"
#include "kx_avi.h"

#include <cstdio>

#define REMOTE_BACKUP_QUEUE_CAP 10485760   // bytes of queued frame data
#define REMOTE_BACKUP_MAX_FRAME 10485760   // bytes of one frame
#define REMOTE_BACKUP_TURN_MS 40
#define REMOTE_BACKUP_IDLE_TURNS 1500

// Opens the AVI writer on `stream` and starts the writer task. 0 or -1.
// `output_failed`, when given, is called once, on the thread whose write to
// `stream` failed (its reader is gone, or any other error of the stream),
// after the task has been told to stop; it must not wait for the writer.
int remote_backup_kxfs_open(FILE *stream, kx_avi_handle *handle, void (*output_failed)() = nullptr);
// One chunk of a frame: `length` bytes of `data`, at `offset` of the frame
// whose header is `header` (offset 0 starts a new frame). -1 when the chunk
// is refused or its completed frame can be neither written nor queued,
// else 0. `data` is not kept after the call.
int remote_backup_kxfs_write(const backup_frame *header, const void *data, int offset, int length);
// A chunk was refused before it reached the writer: the frame being
// assembled is dropped (its later chunks are ignored).
void remote_backup_drop_partial();
// Tells the task to end at once; queued frames are not written.
void remote_backup_kxfs_interrup();
// Ends the task once it has written every queued frame, then closes the AVI
// writer: its result.
int remote_backup_kxfs_close(kx_avi_handle handle);
// Non-zero while the writer task runs.
int remote_backup_task_run_status();

// Kept for the library's callers; nothing here calls them.
int remote_backup_open();
int remote_backup_write();
int remote_backup_close(kx_avi_handle handle);

// Tests: frames queued now.
int remote_backup_node_count();
