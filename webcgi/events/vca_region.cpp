// Video-analysis events of the 4480-byte record: region entrance and exit,
// advanced motion, tamper, loitering and human detection; the region blocks
// of that record and of the object left/removed record.
#include "event_kinds.h"
#include "json_ptr.h"
#include "vca.h"

#include "cgi_reply.h"
#include "shared_records.h"
#include "vodaved.h"
#include "web_utils.h"

#include <cstring>
#include <memory>
#include <span>

namespace {

// A key of a record: an integer when `text` is 0, else a text field of that size.
struct vca_field {
    const char *key;
    size_t offset;
    size_t text;
};
#define EV_INT(name) vca_field{#name, offsetof(vca_event_settings, name), 0}
#define EV_TEXT(name) vca_field{#name, offsetof(vca_event_settings, name), sizeof(vca_event_settings::name)}
#define LR_INT(name) vca_field{#name, offsetof(vca_left_remove_settings, name), 0}
#define LR_TEXT(name) \
    vca_field{#name, offsetof(vca_left_remove_settings, name), sizeof(vca_left_remove_settings::name)}

// The record is zero-filled: an absent key leaves 0 or an empty text; a text
// is cut to its field.
void fields_from_json(unsigned char *rec, json_object *o, std::span<const vca_field> fields) {
    for (const vca_field &f : fields) {
        if (f.text) {
            json_get_text(o, f.key, reinterpret_cast<char *>(rec + f.offset), f.text);
        } else {
            int32_t v = 0;
            if (json_get_int(o, f.key, v))
                std::memcpy(rec + f.offset, &v, sizeof v);
        }
    }
}

json_object *fields_to_json(const unsigned char *rec, std::span<const vca_field> fields) {
    json_object *o = json_object_new_object();
    for (const vca_field &f : fields) {
        if (f.text) {
            const char *t = reinterpret_cast<const char *>(rec + f.offset);
            json_object_object_add(o, f.key, json_field_text(field_text(t, f.text)));
        } else {
            int32_t v;
            std::memcpy(&v, rec + f.offset, sizeof v);
            json_add_int(o, f.key, v);
        }
    }
    return o;
}

// Builds the reply of record 0 when at least one whole record came.
template <class Record> int reply_record(int count, const void *data, std::span<const vca_field> fields) {
    if (count < 1 || !data)
        return -1;
    auto rec = std::make_unique<Record>();
    std::memcpy(rec.get(), data, sizeof(Record));
    json_ptr reply(fields_to_json(reinterpret_cast<const unsigned char *>(rec.get()), fields));
    cgi_reply_json(reply.get());
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

const vca_field kRegionReply[] = {EV_TEXT(region), EV_INT(enable), EV_INT(sensitivity),
                                  EV_INT(objtype), EV_TEXT(polygonX), EV_TEXT(polygonY)};
const vca_field kMotionReply[] = {EV_TEXT(region),  EV_INT(enable),    EV_INT(sensitivity), EV_INT(ignore_time),
                                  EV_INT(objtype),  EV_TEXT(polygonX), EV_TEXT(polygonY)};
const vca_field kTamperReply[] = {EV_INT(enable), EV_INT(sensitivity)};
const vca_field kLoiteringReply[] = {EV_TEXT(region), EV_INT(enable),    EV_INT(time),     EV_INT(size),
                                     EV_INT(objtype), EV_TEXT(polygonX), EV_TEXT(polygonY)};
const vca_field kHumanReply[] = {EV_INT(enable), EV_INT(tracks)};
const vca_field kLeftRemoveReply[] = {LR_TEXT(region),     LR_INT(left_enable), LR_INT(remove_enable),
                                      LR_INT(min_time),    LR_INT(sensitivity), LR_TEXT(polygonX),
                                      LR_TEXT(polygonY)};

// One setter: its request, the smart-event kind its dialog is saved under,
// its keys and whether it carries region blocks.
struct vca_event_setter {
    int request;
    int kind;
    std::span<const vca_field> keys;
    bool region_info;
};

// The region setter's "type" names the kind: 0 entrance, 1 exit.
constexpr int kKindFromType = -1;

const vca_field kRegionKeys[] = {EV_INT(enable),  EV_INT(sensitivity), EV_INT(objtype),
                                 EV_TEXT(region), EV_TEXT(polygonX),   EV_TEXT(polygonY)};
const vca_field kMotionKeys[] = {EV_INT(enable),      EV_TEXT(region),  EV_INT(sensitivity), EV_INT(ignore_time),
                                 EV_INT(objtype),     EV_TEXT(polygonX), EV_TEXT(polygonY)};
const vca_field kTamperKeys[] = {EV_INT(enable), EV_INT(sensitivity)};
const vca_field kLoiteringKeys[] = {EV_INT(enable), EV_TEXT(region), EV_INT(time),     EV_INT(size),
                                    EV_INT(objtype), EV_TEXT(polygonX), EV_TEXT(polygonY)};
const vca_field kHumanKeys[] = {EV_INT(enable), EV_INT(tracks)};

const vca_event_setter kRegionSetter{REQUEST_SET_VCA_REGION_ENTRANCE, kKindFromType, kRegionKeys, true};
const vca_event_setter kMotionSetter{REQUEST_SET_VCA_MOTION, VCA_KIND_MOTION, kMotionKeys, true};
const vca_event_setter kTamperSetter{REQUEST_SET_VCA_TAMPER, VCA_KIND_TAMPER, kTamperKeys, false};
const vca_event_setter kLoiteringSetter{REQUEST_SET_VCA_LOITERING, VCA_KIND_LOITERING, kLoiteringKeys, true};
const vca_event_setter kHumanSetter{REQUEST_SET_VCA_HUMAN, VCA_KIND_HUMAN, kHumanKeys, false};

// Steps of every setter: check the body, fill the record, save the dialog
// (stored and notified before the camera is asked, kept whatever it answers),
// ask the camera.
int set_vca_event(const char *body, const vca_event_setter &s) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    json_object *j = o.get();
    const int ch = json_key_or(j, "chnid", 0);
    if (!vca_valid_channel(ch))
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    int kind = s.kind, request = s.request;
    if (kind == kKindFromType) {
        // Another type would file the dialog under an event this route does not set.
        const int type = json_int_or(j, "type", 0);
        if (type != VCA_KIND_REGION_ENTRANCE && type != VCA_KIND_REGION_EXIT)
            return cgi_error_to_webserver(CGI_REPLY_TEXT);
        kind = type;
        request = type == VCA_KIND_REGION_ENTRANCE ? REQUEST_SET_VCA_REGION_ENTRANCE : REQUEST_SET_VCA_REGION_EXIT;
    }

    auto rec = std::make_unique<vca_event_settings>();
    std::memset(rec.get(), 0, sizeof *rec);
    rec->chnid = ch;
    fields_from_json(reinterpret_cast<unsigned char *>(rec.get()), j, s.keys);
    if (s.region_info)
        cgi_set_vca_common_info(rec.get(), j);
    json_get_text(j, "copyChn", rec->copyChn, sizeof rec->copyChn);

    if (save_smart_event_dialog_data(unsigned(kind), json_member(j, "dialog"), get_channel_mask(rec->copyChn)) < 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    return vca_send_and_wait(request, rec.get(), sizeof *rec, CGI_REPLY_TEXT);
}

// "/6132": "type" 0 asks region entrance, another type region exit.
int get_vca_region(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    const int ch = json_key_or(o.get(), "channel", 0);
    if (!vca_valid_channel(ch))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const int type = json_int_or(o.get(), "type", 0);
    return vca_ask_channel(type == VCA_KIND_REGION_ENTRANCE ? REQUEST_GET_VCA_REGION_ENTRANCE
                                                            : REQUEST_GET_VCA_REGION_EXIT,
                           ch);
}

// The areas of both records: word 0 and 1 of an area are "enable" and
// reserved in the event record, "leftEnable" and "removeEnable" in the
// left/removed one, which has no time and no object type.
template <class Record> void set_region_info(Record *rec, json_object *body, bool left_remove) {
    if (!rec || !body)
        return;
    rec->regionType = json_int_or(body, "regionType", 0);
    rec->regionScene = json_int_or(body, "regionScene", 0);
    json_object *info = json_member(body, "regionInfo");
    if (rec->regionType == 0 || !info)
        return;
    // Type 1 draws one polygon per area; any other type (negative ones
    // included, compared as unsigned) up to five.
    const int polygons = unsigned(rec->regionType) > 1 ? VCA_POLYGONS : 1;
    for (int a = 0; a < VCA_AREAS; ++a) {
        json_object *e = json_array_at(info, size_t(a));
        if (!e)
            continue;
        vca_region_area &area = rec->regionInfo[a];
        if (left_remove) {
            area.enable = json_int_or(e, "leftEnable", 0);
            area.removeEnable = json_int_or(e, "removeEnable", 0);
        } else {
            area.enable = json_int_or(e, "enable", 0);
            area.objType = json_int_or(e, "objType", 0);
            json_get_int(e, "time", area.time);
        }
        json_object *region = json_member(e, "region");
        for (int p = 0; p < polygons; ++p) {
            json_object *pg = json_array_at(region, size_t(p));
            if (!pg)
                continue;
            json_get_text(pg, "polygonX", area.region[p].polygonX, sizeof area.region[p].polygonX);
            json_get_text(pg, "polygonY", area.region[p].polygonY, sizeof area.region[p].polygonY);
        }
    }
}

} // namespace

void cgi_set_vca_common_info(vca_event_settings *record, json_object *body) { set_region_info(record, body, false); }

void cgi_set_left_remove_info(vca_left_remove_settings *record, json_object *body) {
    set_region_info(record, body, true);
}

int on_get_vca_region(const char *body) { return get_vca_region(body); }
int on_get_vca_motion(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_MOTION); }
int on_get_vca_tamper(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_TAMPER); }
int on_get_vca_loitering(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_LOITERING); }
int on_get_vca_human(const char *body) { return vca_get_by_channel(body, "channel", REQUEST_GET_VCA_HUMAN); }

int on_set_vca_region(const char *body) { return set_vca_event(body, kRegionSetter); }
int on_set_vca_motion(const char *body) { return set_vca_event(body, kMotionSetter); }
int on_set_vca_tamper(const char *body) { return set_vca_event(body, kTamperSetter); }
int on_set_vca_loitering(const char *body) { return set_vca_event(body, kLoiteringSetter); }
int on_set_vca_human(const char *body) { return set_vca_event(body, kHumanSetter); }

int on_get_vca_region_cb(int count, const void *data) {
    return reply_record<vca_event_settings>(count, data, kRegionReply);
}
int on_get_vca_motion_cb(int count, const void *data) {
    return reply_record<vca_event_settings>(count, data, kMotionReply);
}
int on_get_vca_tamper_cb(int count, const void *data) {
    return reply_record<vca_event_settings>(count, data, kTamperReply);
}
int on_get_vca_loitering_cb(int count, const void *data) {
    return reply_record<vca_event_settings>(count, data, kLoiteringReply);
}
int on_get_vca_human_cb(int count, const void *data) {
    return reply_record<vca_event_settings>(count, data, kHumanReply);
}
int on_get_vca_leftremove_cb(int count, const void *data) {
    return reply_record<vca_left_remove_settings>(count, data, kLeftRemoveReply);
}
