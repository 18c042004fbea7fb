/*
 * Reads and writes camera settings-store data: a channel's OSD name, the protocol and model
 * catalogues, and a channel's exposure presets. Both catalogue readers go through read_stored. It
 * reads a table's fixed row range in one call and keeps the rows the store reports as found that
 * also pass a filter. It hands them back compacted in a calloc'd array, which the caller frees
 * with release_ipc_protocol or ipc_destroy. The exposure calls copy between a caller's pair buffer
 * and the store's per-channel exposure_list row.
 */
#include "camera_store.h"

#include "field_text.h"

#include "store_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace {
// The stored rows of a catalogue table, compacted in id order.
template <class T> int read_stored(const char *db, const char *kind, int rows, T **array, int *count,
                                   bool (*keep)(const T &, int), int arg) {
    // Both out-parameters must be given; from here on any failure leaves *array null and *count 0.
    if (!array || !count)
        return -1;
    *array = nullptr;
    *count = 0;
    auto all = std::make_unique<T[]>(size_t(rows));
    auto found = std::make_unique<bool[]>(size_t(rows));
    // Reads rows 0..rows-1 in one call; found[i] tells whether row i exists, so absent rows are
    // skipped below.
    if (vdb_read_range(db, kind, "", 0, rows, all.get(), sizeof(T), found.get()) < 0)
        return -1;
    T *out = static_cast<T *>(calloc(size_t(rows), sizeof(T)));
    if (!out)
        return -1;
    int n = 0;
    for (int i = 0; i < rows; ++i)
        if (found[i] && keep(all[i], arg)) {
            out[n] = all[i];
            // The id is overwritten with the row index: rows 0, 3 and 5 found and kept become
            // out[0..2] with ids 0, 3 and 5.
            out[n++].id = i;
        }
    *array = out;
    *count = n;
    return 0;
}

bool any_protocol(const ipc_protocol &, int) { return true; }
bool of_protocol(const ipc_model &m, int protocol) { return m.protocol == protocol; }
} // namespace

int read_osd_name(const char *db, char *text, int channel) {
    if (!text)
        return -1;
    text[0] = '\0';
    osd rec;
    if (read_osd(db, &rec, channel) != 0)
        return -1;
    const std::string_view name = field_text(rec.name);
    // The precision bounds the copy by the view's length, since a string_view need not end in NUL;
    // text must hold 128 bytes.
    snprintf(text, 128, "%.*s", int(name.size()), name.data());
    return 0;
}

int read_ipc_protocols(const char *db, ipc_protocol **array, int *count) {
    return read_stored(db, "ipc_protocol", IPC_PROTOCOL_ROWS, array, count, any_protocol, 0);
}

void release_ipc_protocol(ipc_protocol **array) {
    if (array) {
        free(*array);
        *array = nullptr;
    }
}

int read_ipc_models_by_protocol(const char *db, ipc_model **array, int protocol, int *count) {
    return read_stored(db, "ipc_model", IPC_MODEL_ROWS, array, count, of_protocol, protocol);
}

void ipc_destroy(ipc_model *array) { free(array); }

int write_exposure(const char *db, const exposure_pair *pairs, int channel, int count) {
    // A count outside 0..140 is refused. Only count pairs are copied (count 3 copies 24 bytes);
    // the rest of the row stays zero from rec{}.
    if (!pairs || count < 0 || count > EXPOSURE_PRESETS)
        return -1;
    exposure_list rec{};
    rec.chnid = channel;
    rec.count = count;
    memcpy(rec.pair, pairs, sizeof(exposure_pair) * size_t(count));
    return write_exposure_list(db, &rec);
}

// A stored count outside 0..140 is clamped: the buffer holds 140 pairs.
int read_exposure(const char *db, exposure_pair *pairs, int channel, int *count) {
    if (!pairs || !count)
        return -1;
    *count = 0;
    exposure_list rec;
    if (read_exposure_list(db, &rec, channel) != 0)
        return -1;
    // All 140 pairs are copied whatever the count, so pairs must have room for EXPOSURE_PRESETS
    // entries.
    memcpy(pairs, rec.pair, sizeof rec.pair);
    *count = std::clamp(rec.count, 0, EXPOSURE_PRESETS);
    return 0;
}
