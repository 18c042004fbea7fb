// Changing the camera channels: add, edit, delete, account and transport.
// Each writes the store, tells the core service, logs and answers "OK".
#include "json_ptr.h"
#include "camera_common.h"
#include "camera_module.h"
#include "camera_records.h"

#include "cgi_reply.h"
#include "kxfs.h"
#include "log_record.h"
#include "shared_records.h"
#include "store_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstddef>
#include <cstdio>

// These are the log sub-types and parameters that send_log writes for edit, add and delete.
#define LOG_SUB_CAMERA_EDIT 204
#define LOG_SUB_CAMERA_ADD 210
#define LOG_SUB_CAMERA_DELETE 211
#define LOG_PARAM_CAMERA_ADD 901
#define LOG_PARAM_CAMERA_DELETE 902
#define LOG_PARAM_CAMERA_EDIT 903

namespace {
// The body's text, or the empty text when the key is absent, cut to the
// field; the field is cleared first so no byte of the old text stays.
void set_text(char *field, size_t size, json_object *o, const char *key) {
    memset(field, 0, size);
    on_cgi_get_string_from_json(o, key, field, int(size));
}
// Passes the whole array size, so the text is cut to the field.
template <size_t N> void set_text(char (&field)[N], json_object *o, const char *key) { set_text(field, N, o, key); }

// A stored secret is kept when the body leaves it out or sends it empty.
template <size_t N> void set_secret(char (&field)[N], json_object *o, const char *key) {
    // The value is read into a temporary first, so an absent or empty value never touches the
    // stored secret. The copy takes all N bytes, including the zero tail.
    char text[N] = "";
    if (on_cgi_get_string_from_json(o, key, text, int(N)) == 0 && text[0] != '\0')
        memcpy(field, text, N);
}

// field_text bounds the source by its N bytes, and snprintf then cuts the text to `room`.
template <size_t N> void copy_field(char *dst, size_t room, const char (&src)[N]) {
    const std::string_view text = field_text(src);
    snprintf(dst, room, "%.*s", int(text.size()), text.data());
}

// `offset` is a byte offset into camera. A size of 0 marks an int32 written with memcpy; any other
// size is a text field of that many bytes.
struct Field {
    const char *key;
    size_t offset;
    size_t size; // 0: an int
};
#define CAM_INT(key, member) {key, offsetof(camera, member), 0}
#define CAM_TEXT(key, member) {key, offsetof(camera, member), sizeof(camera::member)}

// Applied on every add and edit. The RTSP fields apply only for protocol 1, the add fields only
// when adding, and the tail fields last.
const Field common_fields[] = {
    CAM_INT("minorid", minorid),           CAM_INT("enable", enable),
    CAM_TEXT("ipAddr", ipAddr),            CAM_INT("managePort", managePort),
    CAM_INT("camProtocol", protocol),      CAM_INT("transmitProtocol", transmitProtocol),
    CAM_INT("enableSubStream", enableSubStream), CAM_INT("syncTime", syncTime),
};
const Field rtsp_fields[] = {
    CAM_INT("mainRtspPort", mainRtspPort), CAM_TEXT("mainSourcePath", mainSourcePath),
    CAM_INT("subRtspPort", subRtspPort),   CAM_TEXT("subSourcePath", subSourcePath),
    CAM_TEXT("mainrtspurl", mainrtspurl),  CAM_TEXT("subrtspurl", subrtspurl),
};
const Field add_fields[] = {
    CAM_INT("poechannel", poechannel), CAM_INT("physicalport", physicalport),
};
const Field tail_fields[] = {
    CAM_TEXT("ddns", ddns), CAM_INT("httpsPort", httpsPort),
};
// Only these three keys change on a transport edit; absent ones become 0.
const Field transport_fields[] = {
    CAM_INT("transmitProtocol", transmitProtocol), CAM_INT("syncTime", syncTime), CAM_INT("httpsPort", httpsPort),
};

// Every listed key is written, present or not: absent ints give 0, absent
// texts the empty text.
template <size_t N> void apply(camera &cam, json_object *o, const Field (&fields)[N]) {
    // Writes through byte offsets with memcpy, so no alignment of the int32 members is assumed.
    auto *base = reinterpret_cast<unsigned char *>(&cam);
    for (const auto &f : fields) {
        if (f.size == 0) {
            int32_t v = json_int_or(o, f.key, 0);
            memcpy(base + f.offset, &v, sizeof v);
        } else {
            set_text(reinterpret_cast<char *>(base + f.offset), f.size, o, f.key);
        }
    }
}

// The log channel is 1-based. Protocol 0 is logged as ONVIF, 1 as RTSP, and any other value as
// KXSF. Transport 0 is UDP, 3 is RTSP Over HTTPS, and others are TCP (2 gives TCP). syncTime keeps
// its low byte, so 0x1FF becomes 0xFF.
ipc_log_detail log_detail(const camera &cam, int parameter) {
    ipc_log_detail d{};
    d.parameter = parameter;
    copy_field(d.ipAddr, sizeof d.ipAddr, cam.ipAddr);
    d.managePort = cam.managePort;
    d.channel = cam.id + 1;
    snprintf(d.protocol, sizeof d.protocol, "%s", cam.protocol == 0 ? "ONVIF" : cam.protocol == 1 ? "RTSP" : "KXSF");
    snprintf(d.transport, sizeof d.transport, "%s",
             cam.transmitProtocol == 0 ? "UDP" : cam.transmitProtocol == 3 ? "RTSP Over HTTPS" : "TCP");
    d.syncTime = uint8_t(cam.syncTime & 0xff);
    return d;
}

// Sends without waiting for an answer, then ends the IPC at once.
void notify(int code, const void *payload, int size) {
    cgi_start_ipc(on_camera_ipc_callback, code, size, payload, CGI_IPC_NO_WAIT);
    cgi_stop_ipc();
}

void notify_channel(int code, int32_t channel) { notify(code, &channel, sizeof channel); }

void send_log(int sub_type, int parameter, int channel, const ipc_log_detail *detail) {
    log_info entry;
    cgi_init_log_info(&entry);
    entry.subType = sub_type;
    entry.parameter = parameter;
    // The log channel number is 1-based: channel 0 is logged as 1.
    entry.chanNo = channel + 1;
    // Add and edit attach camera details; delete passes null and logs none.
    if (detail)
        kxfs_log_pack_detail(&entry, LOG_DETAIL_CAMERA, detail, int(sizeof *detail));
    notify(REQUEST_WRITE_LOG, &entry, int(sizeof entry));
}

// Add ("/2004") and edit ("/2003") share the record's keys; `adding` picks
// the account rule, the PoE fields, the notices and the log entry.
int save_digital_channel(const char *body, bool adding) {
    json_ptr o = json_parse_body(body);
    if (!o || check_digital_channel(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    // Adding forces type 0, so the account is always written on add. On edit, a non-zero "type"
    // leaves the stored account alone.
    int type = adding ? 0 : json_int_or(j, "type", 0);
    // check_digital_channel has already limited "id" to 0..CAMERA_MAX_CHANNELS-1.
    int ch = json_key_or(j, "id", 0);

    // The name and the camera are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // Returning before commit leaves neither the name nor the camera stored.
    if (edit_osd(VODAVED_DB, ch, [j](osd &name) { set_text(name.name, j, "name"); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    camera cam{};
    if (edit_camera(VODAVED_DB, ch, [&](camera &c) {
        apply(c, j, common_fields);
        if (type == 0) {
            set_text(c.userName, j, "userName");
            set_secret(c.password, j, "password");
        }
        // c.protocol was just set from "camProtocol", so the RTSP keys apply only when the body
        // says protocol 1.
        if (c.protocol == 1)
            apply(c, j, rtsp_fields);
        if (adding) {
            set_text(c.mac_addr, j, "mac_addr");
            // The literal text "(null)" is stored as an empty address.
            if (strcmp(c.mac_addr, "(null)") == 0)
                memset(c.mac_addr, 0, sizeof c.mac_addr);
            apply(c, j, add_fields);
        }
        apply(c, j, tail_fields);
        // The edited record is copied out for the log written after commit.
        cam = c;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);

    // Notices and logs go out only after a successful commit, so the core service is never told of
    // a change that was not stored.
    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    if (adding) {
        notify_channel(REQUEST_ADD_IPC, ch);
        // The PoE notice carries 1 only for "otherPoe" 1; any other value gives 0.
        ipc_set_other_poe poe{ch, json_int_or(j, "otherPoe", 0) == 1 ? 1 : 0};
        notify(REQUEST_SET_IPC_OTHER_POE, &poe, sizeof poe);
    } else {
        notify_channel(REQUEST_UPDATE_IPC, ch);
    }
    int parameter = adding ? LOG_PARAM_CAMERA_ADD : LOG_PARAM_CAMERA_EDIT;
    ipc_log_detail detail = log_detail(cam, parameter);
    send_log(adding ? LOG_SUB_CAMERA_ADD : LOG_SUB_CAMERA_EDIT, parameter, ch, &detail);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// Account ("/2017") and transport ("/2031") change a stored record in place.
template <class Change> [[nodiscard]] int edit_channel(int ch, Change change) {
    camera cam{};
    cam.id = ch;
    // There is no transaction here: a single edit_camera call either stores the change or fails
    // before any notice.
    if (edit_camera(VODAVED_DB, ch, [&](camera &c) {
        change(c);
        cam = c;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    notify_channel(REQUEST_UPDATE_IPC, cam.id);
    ipc_log_detail detail = log_detail(cam, LOG_PARAM_CAMERA_EDIT);
    send_log(LOG_SUB_CAMERA_EDIT, LOG_PARAM_CAMERA_EDIT, cam.id, &detail);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}
} // namespace

int check_digital_channel(json_object *o) {
    // camProtocol 7 needs neither ipAddr nor managePort; every other protocol needs both.
    // transmitProtocol must be 0..3.
    if (!o || !json_int_in(o, "id", 0, CAMERA_MAX_CHANNELS - 1) || !json_has(o, "name") || !json_int_in(o, "enable", 0, 1) ||
        !json_int_in(o, "camProtocol", 0, 7))
        return -1;
    if (json_int_or(o, "camProtocol", 0) != 7 && (!camera_text_not_empty(o, "ipAddr") || !json_int_in(o, "managePort", 0, INT32_MAX)))
        return -1;
    return json_int_in(o, "transmitProtocol", 0, 3) ? 0 : -1;
}

int check_digital_channel_pwd(json_object *o) {
    // Both the user name and the password must be non-empty.
    if (!o || !json_int_in(o, "id", 0, CAMERA_MAX_CHANNELS - 1) || !camera_text_not_empty(o, "userName") ||
        !camera_text_not_empty(o, "password"))
        return -1;
    return 0;
}

int on_add_digital_channel(const char *body) { return save_digital_channel(body, true); }

int on_set_digital_channel(const char *body) { return save_digital_channel(body, false); }

int on_del_digital_channel(const char *body) {
    int ch = -1;
    if (!body || on_cgi_get_value_by_json(body, "chnid", &ch) != 0 || ch < 0 || ch >= CAMERA_MAX_CHANNELS)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    // The mask, the camera and the name are cleared together or not at all.
    store::transaction txn(VODAVED_DB);
    if (!txn.ok())
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    // Only a stored mask record of this channel is cleared; none is created
    // (a missing row reads as zero areas: clearing them alters nothing).
    if (edit_privacy_mask(VODAVED_DB, ch, [ch](privacy_mask &mask) {
        if (mask.id != ch)
            return 1;
        for (auto &a : mask.area)
            a.enable = a.start_x = a.start_y = a.area_width = a.area_height = 0;
        return 0;
    }) < 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    if (edit_camera(VODAVED_DB, ch, [ch](camera &cam) {
        // Resets the whole record except record_stream, then marks it with state 1 and disabled.
        int32_t record_stream = cam.record_stream;
        cam = camera{};
        cam.id = ch;
        cam.state = 1;
        cam.record_stream = record_stream;
        cam.enable = 0;
    }) != 0 ||
        edit_osd(VODAVED_DB, ch, [ch](osd &name) { snprintf(name.name, sizeof name.name, "CAM%d", ch + 1); }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);

    if (txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    notify_channel(REQUEST_DEL_IPC, ch);
    // The channel's PoE flag is cleared along with the delete.
    ipc_set_other_poe poe{ch, 0};
    notify(REQUEST_SET_IPC_OTHER_POE, &poe, sizeof poe);
    send_log(LOG_SUB_CAMERA_DELETE, LOG_PARAM_CAMERA_DELETE, ch, nullptr);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_set_digital_channel_pwd(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_digital_channel_pwd(o.get()) != 0)
        return -1;
    json_object *j = o.get();
    // Unlike add and edit, this stores the password directly; the check has already required it to
    // be non-empty.
    return edit_channel(json_key_or(j, "id", 0), [j](camera &cam) {
        set_text(cam.userName, j, "userName");
        set_text(cam.password, j, "password");
    });
}

int on_set_digital_channel_transport(const char *body) {
    json_ptr o = json_parse_body(body);
    // Only "id" is checked; transport keys missing from the body are written as 0.
    if (!o || !json_int_in(o.get(), "id", 0, CAMERA_MAX_CHANNELS - 1))
        return -1;
    json_object *j = o.get();
    return edit_channel(json_key_or(j, "id", 0), [j](camera &cam) { apply(cam, j, transport_fields); });
}
