/*
 * Reads five int32 fields of a channel's stored camera row by fixed byte offsets, and writes one
 * of two of those fields across a channel mask. record_read_camera zero-fills, fetches the raw
 * 1464-byte row and copies the fields out; record_read_cameras repeats that for channels 0 to 63.
 */
#include "record_camera.h"

#include "vodaved.h"

#include <cstring>

namespace {
// The camera record's size and the offsets of the fields read here.
constexpr size_t camera_size = 1464;
constexpr size_t enable_at = 8, protocol_at = 748, record_stream_at = 760, poechannel_at = 1284, anr_at = 1324;

// memcpy reads the int32 without treating the byte buffer as an int32_t object and without
// assuming the offset is aligned.
int32_t field(const unsigned char *rec, size_t at) {
    int32_t v;
    std::memcpy(&v, rec + at, sizeof(v));
    return v;
}
} // namespace

void record_read_camera(int channel, record_camera &cam) {
    // Cleared first so that a failed read leaves every field zero, as the header promises.
    cam = {};
    unsigned char rec[camera_size] = {};
    // Only a return of 1 counts as a found row; any other result returns with the zeros set above.
    if (vdb_read(VODAVED_DB, "camera", "", channel, rec, sizeof(rec)) != 1)
        return;
    // The brace order must match record_camera's member order: enable, protocol, record_stream,
    // poechannel, anr.
    cam = record_camera{field(rec, enable_at), field(rec, protocol_at), field(rec, record_stream_at),
                        field(rec, poechannel_at), field(rec, anr_at)};
}

void record_copy_camera_column(const char *column, int value, uint64_t chn_mask) {
    // Any name other than "anr" selects the record_stream offset, so "foo" writes record_stream.
    const size_t at = std::strcmp(column, "anr") == 0 ? anr_at : record_stream_at;
    vdb_set_column_int(VODAVED_DB, "camera", "", camera_size, at, value, chn_mask, 0, true, 64);
}

void record_read_cameras(record_camera (&cams)[64]) {
    for (int c = 0; c < 64; ++c)
        record_read_camera(c, cams[c]);
}
