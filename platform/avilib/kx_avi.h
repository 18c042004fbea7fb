// The AVI writer library: turns download frames (a backup_frame header,
// then its data) into an AVI 1.0 file on an open output stream.
//
// Nothing is written before the first video key frame; the headers then
// describe a video stream ('H264' or 'HEVC') and, when that frame names
// the recording's audio codec, a G.711 audio stream. Frames become '00dc'
// and '01wb' chunks; their index is kept in an unlinked temporary file
// and appended as 'idx1' at close. On a seekable output close also fills
// in the sizes and counts (offsets from where the stream stood at open);
// on a pipe they stay 0, which players read as "to the end of the file".
#pragma once
#include "backup_frame.h"

#include <cstdint>
#include <cstdio>

struct kx_avi;
typedef kx_avi *kx_avi_handle;

#define KX_AVI_REFUSED -1 // this call was refused; the file goes on
#define KX_AVI_ENDED -2   // the output failed or is full: nothing more is written

// The largest file: a frame that would carry it past this ends it.
#define KX_AVI_MAX_FILE 0xFFFFFFFFull

// A handle on success, null when `fp` is null or no memory is left.
kx_avi_handle kx_avi_open_fp(FILE *fp);
// Called per frame with the 88-byte header, then with the frame's data
// (exactly the header's size). 0, KX_AVI_REFUSED or KX_AVI_ENDED.
int kx_avi_write_fp_ex(kx_avi_handle avi, const void *buffer, int length);
// Appends the index, fills in the sizes, flushes and frees the handle
// (the stream stays open). 0, or -1 when the output failed.
int kx_avi_close_fp(kx_avi_handle avi);

// Tests: a smaller file limit than KX_AVI_MAX_FILE.
void kx_avi_set_max_file(kx_avi_handle avi, uint64_t bytes);
