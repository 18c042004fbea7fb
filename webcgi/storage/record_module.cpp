// The record module's route table and reply dispatcher, and the helpers its
// handlers share.
#include "record_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "log_record.h"
#include "json_ptr.h"
#include "web_utils.h"

#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {
// Each ROUTE line of the .def file expands to one {path, handler} entry.
const WebRes record_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "record_routes.def"
#undef ROUTE
};
// Fails the build when the .def file's route count no longer matches the ten handlers the header
// declares.
static_assert(sizeof(record_web_res) / sizeof(record_web_res[0]) == 10);

// Maps a reply code to its builder; record_size turns the reply's byte size into a count of whole
// records.
struct RecordReply {
    int code;
    int (*builder)(int count, const void *data);
    unsigned record_size;
};

// Each reply code is its request code plus REQUEST_REPLY_OFFSET.
const RecordReply record_replies[] = {
    {REQUEST_SET_CAMERA_ANR + REQUEST_REPLY_OFFSET, on_set_record_param_info_cb, sizeof(anr_change_result)},
    {REQUEST_GET_ANR_SUPPORT + REQUEST_REPLY_OFFSET, on_get_anr_support_cb, sizeof(anr_support)},
    {REQUEST_GET_RECORD_STREAM + REQUEST_REPLY_OFFSET, on_get_record_stream_info_cb, sizeof(record_stream_info)},
};
} // namespace

WEBRES_MODULE_TABLE(record, record_web_res)

void on_record_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    for (const auto &r : record_replies)
        if (r.code == header->code) {
            // Integer division: a 520-byte reply gives an ANR builder count 1, a 519-byte one
            // gives 0, which every builder refuses. A code matching no entry is ignored.
            r.builder(int(header->size / r.record_size), data);
            return;
        }
}

int record_body_channel(const char *body, int *channel) {
    int v = 0;
    // Refused when the pointer is null, the body is not a number, or the value lies outside 0 to
    // 63; *channel is written only on success.
    if (!channel || !body_number(body, v) || v < 0 || v >= RECORD_ROWS)
        return -1;
    *channel = v;
    return 0;
}

int record_read_all(record (&records)[RECORD_ROWS]) {
    // Each row is reset and given its own channel as id, so a row the store does not fill still
    // reports that channel.
    for (int i = 0; i < RECORD_ROWS; ++i) {
        records[i] = record{};
        records[i].id = i;
    }
    int count = 0;
    read_records(VODAVED_DB, records, &count);
    // A negative count becomes 0 and anything above 64 becomes 64.
    return std::clamp(count, 0, RECORD_ROWS);
}

void record_notify(int request_code, const void *payload, int size) {
    // CGI_IPC_NO_WAIT sends without waiting for a reply, so no builder is called for these
    // notices.
    cgi_start_ipc(on_record_ipc_callback, request_code, size, payload, CGI_IPC_NO_WAIT);
}

void record_send_log(int parameter, int chan_no) {
    log_info entry;
    // Defaults are filled first; only sub type, parameter and channel are then overwritten.
    cgi_init_log_info(&entry);
    entry.subType = LOG_SUB_RECORD;
    entry.parameter = parameter;
    entry.chanNo = chan_no;
    record_notify(REQUEST_WRITE_LOG, &entry, sizeof(entry));
}

