// The storage module's route table and reply dispatcher, and the helpers its
// handlers share.
#include "disk_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "dispatchreq.h"
#include "json_ptr.h"
#include "kxfs.h"
#include "store_records.h"
#include "vodaved.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Rows in the module's order.
const WebRes storage_web_res[] = {
#define ROUTE(path, handler) {path, handler},
#include "storage_routes.def"
#undef ROUTE
};
// The route count is pinned, so a change to storage_routes.def that adds or drops a row fails the
// build until this count changes with it.
static_assert(sizeof(storage_web_res) / sizeof(storage_web_res[0]) == 29);

// Each row maps a reply code to its builder and to the byte size of one record in that reply.
struct StorageReply {
    int code;
    int (*builder)(int count, const void *data);
    unsigned record_size;
};

// Each reply code is its request code plus 5000; for example, REQUEST_GET_DISK_INFO 3433 is
// answered by 8433 and REQUEST_SET_ESATA_BACKUP 1316 by 6316. Several codes can share one builder.
const StorageReply storage_replies[] = {
    {8433, on_get_storage_info_cb, sizeof(disk_info)},
    {8434, on_format_disk_cb, 4},
    {8420, on_create_raid_cb, 4},
    {8421, on_remove_raid_cb, 4},
    {8496, on_remove_raid_cb, 4},
    {8423, on_create_space_cb, 4},
    {8424, on_remove_space_cb, 4},
    {8425, on_rebuild_raid_cb, 4},
    {8439, on_update_disk_nas_cb, 4},
    {8507, on_update_disk_nas_cb, 4},
    {8440, on_search_disk_nas_cb, sizeof(nas_search_reply)},
    {8508, on_del_disk_nas_cb, 4},
    {8475, on_set_recycle_cb, 4},
    {8431, on_get_recycle_mode_cb, sizeof(recycle_info)},
    {8403, on_get_smart_attr_cb, sizeof(smart_attr)},
    {8529, on_get_quota_info_cb, sizeof(quota_entry)},
    {8530, on_set_quota_info_cb, 4},
    {6317, on_get_esata_auto_backup_status_cb, sizeof(esata_backup_status)},
    {6316, on_set_esata_auto_backup_info_cb, 4},
    {8457, on_get_export_disk_info_cb, sizeof(export_disk)},
    {8535, on_format_esata_disk_web_cb, 4},
    {8536, on_cgi_get_auto_backup_status_cb, 4},
    {8537, on_cgi_set_auto_backup_stop_cb, 4},
    {8540, on_cgi_get_format_info_cb, sizeof(format_progress)},
};
static_assert(sizeof(storage_replies) / sizeof(storage_replies[0]) == 24);

// Written and read on the delivery thread only, around one builder call.
unsigned g_reply_size = 0;
} // namespace

WEBRES_MODULE_TABLE(storage, storage_web_res)

void on_storage_ipc_callback(void *, const ipc_msg_header *header, const void *data) {
    if (!header || !data)
        return;
    // The first row with a matching code wins. A code with no row calls no builder, so the waiting
    // storage_request writes the error reply.
    for (const auto &r : storage_replies)
        if (r.code == header->code) {
            // The size is visible to the builder through storage_reply_size only during this call;
            // it is cleared again afterwards.
            g_reply_size = header->size;
            // Partial records are dropped: 930 bytes of 464-byte disk_info give a count of 2.
            r.builder(int(header->size / r.record_size), data);
            g_reply_size = 0;
            return;
        }
}

unsigned storage_reply_size() { return g_reply_size; }

bool storage_request(int code, const void *payload, int size, int error_kind) {
    cgi_start_ipc(on_storage_ipc_callback, code, size, payload, 0);
    // The start call, without CGI_IPC_NO_WAIT, returns after delivery, so a builder's
    // g_callback_done is visible here.
    const bool answered = g_callback_done.load() != 0;
    if (!answered)
        cgi_error_to_webserver(error_kind);
    // The channel is closed only after any error reply has been written.
    cgi_stop_ipc();
    return answered;
}

void storage_notify(int code, const void *payload, int size) {
    cgi_start_ipc(on_storage_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
}

void storage_send_log(int sub_type, int parameter, int chan_no, int detail_type, const void *detail, int detail_size) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = sub_type;
    entry.parameter = parameter;
    entry.chanNo = chan_no;
    // A detail is packed only when one is given; otherwise the entry goes out with just its sub
    // type, parameter and channel.
    if (detail)
        kxfs_log_pack_detail(&entry, detail_type, detail, detail_size);
    storage_notify(REQUEST_WRITE_LOG, &entry, sizeof(entry));
}

static int first_word(const void *data) {
    int32_t v;
    // The word is copied out because reply data need not be aligned for int32_t.
    memcpy(&v, data, sizeof v);
    return v;
}

int storage_result_text_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, first_word(data) == 0 ? "OK" : "Error");
    g_callback_done = 1;
    return 0;
}

int storage_result_json_cb(const char *key, int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), key, first_word(data));
    cgi_reply_json(reply.get());
    g_callback_done = 1;
    return 0;
}

// A null value pointer fails, as does any body that body_number rejects.
bool storage_body_number(const char *body, int *value) { return value && body_number(body, *value); }

int storage_set_param(const char *key, int value) {
    const int r = set_param_int(VODAVED_DB, key, value);
    // A result of 1 from set_param_int leads to add_param_value with the decimal text, so 15 is
    // stored as "15". Any other result is returned as is.
    return r == 1 ? add_param_value(VODAVED_DB, key, std::to_string(value).c_str()) : r;
}

