// The eSATA disk: automatic backup, export disk and formatting: "/6220" ... "/6227".
#include "disk_module.h"

#include "cgi_reply.h"
#include "disk_store.h"
#include "json_ptr.h"
#include "store_records.h"
#include "vodaved.h"

#include <cstdio>
#include <cstring>

int on_get_esata_auto_backup_info(const char *) {
    // s starts zeroed, so any field the store read leaves untouched is answered as 0.
    esata_auto_backup s{};
    read_esata_auto_backup(VODAVED_DB, &s);
    json_ptr reply(json_object_new_object());
    json_object *o = reply.get();
    json_add_int(o, "enable", s.enable);
    json_add_int(o, "streamType", s.streamType);
    json_add_int(o, "fileType", s.fileType);
    json_add_int(o, "recycle", s.recycle);
    json_object_object_add(o, "channel", json_field_text(s.channel));
    json_object_object_add(o, "backupTime", json_field_text(s.backupTime));
    json_add_int(o, "device", s.device);
    json_add_int(o, "port", s.port);
    return cgi_reply_json(o);
}

int on_set_esata_auto_backup_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_object *j = json.get();
    // A non-zero stopBackup skips saving the settings, but the stop value is still sent to the
    // core service below.
    int32_t stop = json_int_or(j, "stopBackup", 0);
    if (stop == 0) {
        esata_auto_backup s{};
        s.enable = json_int_or(j, "enable", 0);
        s.streamType = json_int_or(j, "streamType", 0);
        s.fileType = json_int_or(j, "fileType", 0);
        s.recycle = json_int_or(j, "recycle", 0);
        json_get_text(j, "backupTime", s.backupTime, sizeof s.backupTime);
        json_get_text(j, "channel", s.channel, sizeof s.channel);
        s.device = json_int_or(j, "device", 0);
        s.port = json_key_or(j, "port", 0);
        // A port that json_key_or reports as kNoKey ends the request with -1, before the store is
        // written and before any request or reply.
        if (s.port == kNoKey)
            return -1;
        // When the store write fails, the JSON error is answered and the core service is not told.
        if (write_esata_auto_backup(VODAVED_DB, &s) != 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
    }
    // storage_request writes the JSON error itself when no builder answered, so this handler
    // returns 0 either way. Reply 6316 goes to on_set_esata_auto_backup_info_cb.
    storage_request(REQUEST_SET_ESATA_BACKUP, &stop, sizeof stop, CGI_REPLY_JSON);
    return 0;
}

int on_set_esata_auto_backup_info_cb(int count, const void *data) {
    return storage_result_json_cb("result", count, data);
}

int on_get_esata_auto_backup_status(const char *) {
    storage_request(REQUEST_GET_ESATA_BACKUP_STATUS, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_get_esata_auto_backup_status_cb(int count, const void *data) {
    // Returning -1 here leaves g_callback_done unset, so the waiting storage_request answers with
    // the JSON error.
    if (count < 1 || !data)
        return -1;
    esata_backup_status s;
    // The record is copied out rather than cast, because the reply buffer need not be aligned for
    // esata_backup_status.
    memcpy(&s, data, sizeof s);
    char percent[8];
    // One decimal is kept, so 12.34 gives "12.3"; "100.0" still fits the 8 bytes with its
    // terminator.
    snprintf(percent, sizeof percent, "%.1f", double(s.percent));
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "status", s.status);
    json_add_text(reply.get(), "percent", percent);
    json_object_object_add(reply.get(), "last_time", json_field_text(s.last_time));
    // Only the low 32 bits survive, read as signed: a capacity of 0x100000005 is answered as 5.
    json_add_int(reply.get(), "capacity", int32_t(uint32_t(uint64_t(s.capacity))));
    cgi_reply_json(reply.get());
    // This flag tells storage_request that a reply was written, so it adds no error reply of its
    // own.
    g_callback_done = 1;
    return 0;
}

int on_get_export_disk_info(const char *) {
    storage_request(REQUEST_GET_EXPORT_DISK, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_get_export_disk_info_cb(int count, const void *data) {
    // A count of 0 passes this check and is answered with result -1.
    if (count < 0 || !data)
        return -1;
    json_ptr reply(json_object_new_object());
    const auto *bytes = static_cast<const unsigned char *>(data);
    bool found = false;
    // Records sit back to back, 184 bytes apart. The scan stops at the first record of
    // DISK_TYPE_EXPORT, so only that disk's port is answered.
    for (int i = 0; i < count && !found; ++i) {
        export_disk d;
        memcpy(&d, bytes + size_t(i) * sizeof d, sizeof d);
        if (d.type == DISK_TYPE_EXPORT) {
            json_add_int(reply.get(), "port", d.port);
            json_add_int(reply.get(), "result", 0);
            found = true;
        }
    }
    if (!found)
        json_add_int(reply.get(), "result", -1);
    cgi_reply_json(reply.get());
    g_callback_done = 1;
    return 0;
}

int on_format_esata_disk_web(const char *body) {
    json_ptr json = json_parse_body(body);
    // The port must be in 0..DISK_ROWS before anything is sent; otherwise the JSON error is
    // answered.
    if (!json || !json_int_in(json.get(), "port", 0, DISK_ROWS))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    int32_t port = json_key_or(json.get(), "port", 0);
    storage_request(REQUEST_FORMAT_ESATA_DISK, &port, sizeof port, CGI_REPLY_JSON);
    return 0;
}

int on_format_esata_disk_web_cb(int count, const void *data) { return storage_result_json_cb("result", count, data); }

int on_cgi_get_auto_backup_status(const char *) {
    storage_request(REQUEST_GET_AUTO_BACKUP_STATUS, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_cgi_get_auto_backup_status_cb(int count, const void *data) {
    return storage_result_json_cb("status", count, data);
}

int on_cgi_set_auto_backup_stop(const char *) {
    storage_request(REQUEST_SET_AUTO_BACKUP_STOP, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_cgi_set_auto_backup_stop_cb(int count, const void *data) { return storage_result_json_cb("result", count, data); }

int on_cgi_get_format_info(const char *) {
    storage_request(REQUEST_GET_FORMAT_INFO, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_cgi_get_format_info_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    format_progress f;
    memcpy(&f, data, sizeof f);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "status", f.status);
    json_add_int(reply.get(), "port", f.port);
    json_add_int(reply.get(), "type", f.type);
    // percent is an unsigned byte in the record, so it arrives as 0..255.
    json_add_int(reply.get(), "percent", f.percent);
    cgi_reply_json(reply.get());
    g_callback_done = 1;
    return 0;
}
