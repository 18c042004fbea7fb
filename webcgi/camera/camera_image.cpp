// Image settings a camera keeps itself: the enhancement and display blocks
// and any single web parameter. Nothing is stored here.
#include "camera_common.h"
#include "camera_records.h"

#include "nvr_path.h"

#include <chrono>
#include <thread>

namespace {
using E = ipc_image_enhancement;
// These keys are read into the flat form (type 0) of the enhancement setter. Unlike the reply
// keys, they accept "modelType" and leave out "dismode", "exposurectrl" and "sdkversion".
const CameraField enhancement_set_keys[] = {
    CF_INT(E, "smartir", smartir), CF_INT(E, "whiteblance", whiteblance), CF_INT(E, "focusmode", focusmode),
    CF_INT(E, "antiblurry", antiblurry), CF_INT(E, "wdrenable", wdrenable), CF_INT(E, "wdrlevel", wdrlevel),
    CF_INT(E, "wdrstarthour", wdrstarthour), CF_INT(E, "wdrstartminute", wdrstartminute),
    CF_INT(E, "wdrstophour", wdrstophour), CF_INT(E, "wdrstopminute", wdrstopminute),
    CF_INT(E, "regiontype", regiontype), CF_INT(E, "hlcmode", hlcmode), CF_INT(E, "exclude", exclude),
    CF_INT(E, "exposemode", exposemode), CF_TEXT(E, "exposeregion", exposeregion), CF_INT(E, "modelType", modelType),
    CF_INT(E, "imageschemode", imageschemode), CF_INT(E, "hlcday", hlcday), CF_INT(E, "hlcnight", hlcnight),
    CF_INT(E, "redgain", redgain), CF_INT(E, "bluegain", bluegain), CF_INT(E, "defogmode", defogmode),
    CF_INT(E, "defoglevel", defoglevel), CF_INT(E, "exposetime", exposetime), CF_INT(E, "exposegain", exposegain),
    CF_INT(E, "aflevel", aflevel), CF_INT(E, "hlclevel", hlclevel), CF_INT(E, "enblur", enblur),
    CF_INT(E, "deblur", deblur), CF_INT(E, "lensType", lensType),
    CF_INT(E, "reduceVideoStuttering", reduceVideoStuttering),
};
// The member aflevel is written under the key "wdraflevel" here, but read as "aflevel" by the
// setter.
const CameraField enhancement_reply_keys[] = {
    CF_INT(E, "smartir", smartir), CF_INT(E, "whiteblance", whiteblance), CF_INT(E, "focusmode", focusmode),
    CF_INT(E, "antiblurry", antiblurry), CF_INT(E, "wdrenable", wdrenable), CF_INT(E, "wdrlevel", wdrlevel),
    CF_INT(E, "wdrstarthour", wdrstarthour), CF_INT(E, "wdrstartminute", wdrstartminute),
    CF_INT(E, "wdrstophour", wdrstophour), CF_INT(E, "wdrstopminute", wdrstopminute),
    CF_INT(E, "regiontype", regiontype), CF_INT(E, "hlcmode", hlcmode), CF_INT(E, "exclude", exclude),
    CF_INT(E, "exposemode", exposemode), CF_TEXT(E, "exposeregion", exposeregion),
    CF_INT(E, "imageschemode", imageschemode), CF_INT(E, "hlcday", hlcday), CF_INT(E, "hlcnight", hlcnight),
    CF_INT(E, "redgain", redgain), CF_INT(E, "bluegain", bluegain), CF_INT(E, "defogmode", defogmode),
    CF_INT(E, "defoglevel", defoglevel), CF_INT(E, "dismode", dismode), CF_INT(E, "exposetime", exposetime),
    CF_INT(E, "exposegain", exposegain), CF_INT(E, "wdraflevel", aflevel), CF_INT(E, "exposurectrl", exposurectrl),
    CF_INT(E, "hlclevel", hlclevel), CF_INT(E, "enblur", enblur), CF_INT(E, "deblur", deblur),
    CF_TEXT(E, "sdkversion", sdkversion), CF_INT(E, "lensType", lensType),
    CF_INT(E, "reduceVideoStuttering", reduceVideoStuttering),
};
using S = ipc_image_enhancement_scene;
// The scene form, used by the enhancement setter for any type other than 0 and read from the first
// "scenes" element.
const CameraField enhancement_scene_keys[] = {
    CF_INT(S, "irBalanceMode", irBalanceMode), CF_INT(S, "reduceMotionBlur", reduceMotionBlur),
    CF_INT(S, "deblur", deblur), CF_INT(S, "defogMode", defogMode), CF_INT(S, "antiFogIntensity", antiFogIntensity),
    CF_INT(S, "whitebalanceMode", whitebalanceMode), CF_INT(S, "whitebalanceRedGain", whitebalanceRedGain),
    CF_INT(S, "whitebalanceBlueGain", whitebalanceBlueGain), CF_INT(S, "exposureMode", exposureMode),
    CF_INT(S, "exposureTime", exposureTime), CF_INT(S, "exposureGain", exposureGain),
    CF_INT(S, "blcRegion", blcRegion), CF_INT(S, "blcRegionRange", blcRegionRange),
    CF_TEXT(S, "blcRegionArea", blcRegionArea), CF_INT(S, "wdrMode", wdrMode), CF_INT(S, "wdrStartHour", wdrStartHour),
    CF_INT(S, "wdrStartMin", wdrStartMin), CF_INT(S, "wdrEndHour", wdrEndHour), CF_INT(S, "wdrEndMin", wdrEndMin),
    CF_INT(S, "wdrLevel", wdrLevel), CF_INT(S, "hlcMode", hlcMode), CF_INT(S, "hlcLevel", hlcLevel),
};

using D = ipc_image_display;
// The keys both display tables share. In the set table they follow no "id", and in the reply table
// they come right after "id".
#define DISPLAY_COMMON                                                                                              \
    CF_INT(D, "colorkiller", colorkiller), CF_INT(D, "modestarthour", modestarthour),                            \
        CF_INT(D, "modestartminute", modestartminute), CF_INT(D, "modestophour", modestophour),                  \
        CF_INT(D, "modestopminute", modestopminute), CF_INT(D, "exposurectrl", exposurectrl),                    \
        CF_INT(D, "lighttype", lighttype), CF_INT(D, "mirctrl", mirctrl), CF_INT(D, "localdisplay", localdisplay), \
        CF_INT(D, "ircutaddaytonight", ircutaddaytonight), CF_INT(D, "ircutadnighttoday", ircutadnighttoday),    \
        CF_INT(D, "corridormode", corridormode), CF_INT(D, "imagerotation", imagerotation)
// Read into the flat form (type 0) of the display setter, on top of the id and type already set.
const CameraField display_set_keys[] = {
    DISPLAY_COMMON, CF_INT(D, "saveCorridor", saveCorridor), CF_INT(D, "smartIRType", smartIRType),
    CF_INT(D, "nearIRLevel", nearIRLevel), CF_INT(D, "farIRLevel", farIRLevel), CF_INT(D, "midIRLevel", midIRLevel),
    CF_INT(D, "lencorrect", lencorrect), CF_INT(D, "fovadjust", fovadjust),
    CF_INT(D, "smokeddomecover", smokeddomecover), CF_INT(D, "whiteLedLevel", whiteLedLevel),
    CF_INT(D, "dnRefocus", dnRefocus), CF_INT(D, "keepCorrectAspectRatio", keepCorrectAspectRatio),
    CF_INT(D, "dayNightSens", dayNightSens), CF_INT(D, "nightDaySens", nightDaySens),
    CF_INT(D, "zoomLimit", zoomLimit), CF_INT(D, "whiteledLightCtrl", whiteledLightCtrl),
    CF_INT(D, "whiteledSensitivity", whiteledSensitivity), CF_INT(D, "whiteledDelay", whiteledDelay),
    CF_INT(D, "whiteledStart", whiteledStart), CF_INT(D, "whiteledStop", whiteledStop),
    CF_INT(D, "whiteledBrightnessCtrl", whiteledBrightnessCtrl), CF_INT(D, "whiteledBrightness", whiteledBrightness),
};
// The member whiteLedLevel is written as "smartwhitestrength" here, while the setter reads it as
// "whiteLedLevel".
const CameraField display_reply_keys[] = {
    CF_INT(D, "id", id), DISPLAY_COMMON, CF_INT(D, "smartIRType", smartIRType), CF_INT(D, "nearIRLevel", nearIRLevel),
    CF_INT(D, "farIRLevel", farIRLevel), CF_INT(D, "midIRLevel", midIRLevel), CF_INT(D, "lencorrect", lencorrect),
    CF_INT(D, "smartIrMath", smartIrMath), CF_INT(D, "smartIrLimit", smartIrLimit),
    CF_TEXT(D, "chipninterface", chipninterface), CF_INT(D, "nearSmartirValue", nearSmartirValue),
    CF_INT(D, "farSmartirValue", farSmartirValue), CF_INT(D, "midSmartirValue", midSmartirValue),
    CF_INT(D, "lenCorrectType", lenCorrectType), CF_INT(D, "fovadjust", fovadjust),
    CF_TEXT(D, "sensortype", sensortype), CF_TEXT(D, "productmodel", productmodel),
    CF_TEXT(D, "softversion", softversion), CF_INT(D, "smokeddomecover", smokeddomecover),
    CF_INT(D, "smartwhitestrength", whiteLedLevel), CF_INT(D, "dnRefocus", dnRefocus),
    CF_TEXT(D, "sdkversion", sdkversion), CF_INT(D, "structuretype", structuretype),
    CF_INT(D, "keepCorrectAspectRatio", keepCorrectAspectRatio), CF_INT(D, "dayNightSens", dayNightSens),
    CF_INT(D, "nightDaySens", nightDaySens), CF_INT(D, "zoomLimit", zoomLimit),
};
// The scene form of the display record (type 1).
const CameraField display_scene_keys[] = {
    {"powerlineFreq", 8, 0},    {"dnMode", 12, 0},         {"d2nSensitivity", 16, 0},   {"n2dSensitivity", 20, 0},
    {"nightStartHour", 24, 0},  {"nightStartMinute", 28, 0}, {"nightEndHour", 32, 0},   {"nightEndMinute", 36, 0},
    {"smartIrMode", 40, 0},     {"irLedLevel", 44, 0},     {"imageRotation", 48, 0},
};

using P = ipc_common_param;
// Shared by the getter and the setter, which both send the page name, the http name and the key.
const CameraField common_param_keys[] = {
    CF_TEXT(P, "pagename", pagename), CF_TEXT(P, "httpname", httpname), CF_TEXT(P, "key", key),
};
using R = ipc_common_param_reply;
// The reply adds the id and the camera's "value".
const CameraField common_param_reply_keys[] = {
    CF_INT(R, "id", id), CF_TEXT(R, "pagename", pagename), CF_TEXT(R, "httpname", httpname), CF_TEXT(R, "key", key),
    CF_TEXT(R, "value", value),
};

// The first element of a non-empty "scenes" array, or null.
json_object *first_scene(json_object *o) {
    // An empty or absent "scenes" gives null, so the callers return -1 without a reply.
    json_object *scenes = json_member(o, "scenes");
    return json_array_len(scenes) > 0 ? json_array_at(scenes, 0) : nullptr;
}

// Routes of one camera "id": absent or unparsable bodies get no reply; an id
// outside 0..63 gets the text error reply and nothing is sent.
bool camera_id(const char *body, json_ptr &o, int32_t &id) {
    // o is filled even when the id check fails, but callers return as soon as this gives false.
    o = json_parse_body(body);
    if (!o)
        return false;
    if (!camera_body_channel(o.get(), "id", id)) {
        cgi_error_to_webserver(CGI_REPLY_TEXT);
        return false;
    }
    return true;
}

// Both failure paths of camera_id return 0, so the caller cannot tell a silent refusal from a
// refusal that already replied. The payload is the 4-byte id.
int ask_id(const char *body, int code) {
    json_ptr o;
    int32_t id = 0;
    if (!camera_id(body, o, id))
        return 0;
    return camera_ask(code, &id, sizeof id, CGI_REPLY_TEXT);
}

// A record read from `count` 4-byte units; the text error reply when the
// reply is shorter than the record.
template <class T> bool whole_reply(int count, const void *data, T &rec) {
    // For example, a 100-byte record needs a count of at least 25, so a count of 24, a negative
    // count or null data gets the text error reply.
    if (!data || count < 0 || size_t(count) * 4 < sizeof(T)) {
        camera_reply_error(CGI_REPLY_TEXT);
        return false;
    }
    rec = reply_record<T>(data);
    return true;
}

// A camera's pause before a rate-control change, scaled like the channel's.
void rate_control_pause() {
    // For example, with a time scale of 0.5 the pause is 1000 ms. The calling thread sleeps before
    // the request is sent.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(2000 * nvr_time_scale()));
}
} // namespace

int on_get_ipc_ipcimage_enhancement(const char *body) { return ask_id(body, REQUEST_GET_IPC_IMAGE_ENHANCEMENT); }

int on_get_ipc_ipcimage_enhancement_cb(int count, const void *data) {
    ipc_image_enhancement_reply r;
    if (!whole_reply(count, data, r))
        return 0;
    json_ptr reply(json_object_new_object());
    // The id comes from the reply, not from the request, and the block's fields follow it at the
    // top level.
    json_add_int(reply.get(), "id", r.id);
    camera_write_fields(reply.get(), &r.block, enhancement_reply_keys);
    return camera_reply_json(reply.get());
}

int on_set_ipc_ipcimage_enhancement(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    ipc_image_enhancement_set s{};
    // The target channels come from "channel", and one notify carries them all.
    camera_channel_list(s.channel, json_member(o.get(), "channel"));
    s.type = json_int_or(o.get(), "type", 0);
    // Type 0 reads the flat keys from the top level of the body. Any other type reads the scene
    // form, and a body without scenes returns -1 with nothing sent.
    if (s.type == 0) {
        ipc_image_enhancement block{};
        camera_read_fields(&block, o.get(), enhancement_set_keys);
        // s.block is raw storage that holds whichever form the type chose, with the rest left
        // zero.
        memcpy(s.block, &block, sizeof block);
    } else {
        json_object *scene = first_scene(o.get());
        if (!scene)
            return -1;
        ipc_image_enhancement_scene form{};
        camera_read_fields(&form, scene, enhancement_scene_keys);
        memcpy(s.block, &form, sizeof form);
    }
    // The route answers "OK" at once, and the camera's result is not waited for.
    camera_notify(REQUEST_SET_IPC_IMAGE_ENHANCEMENT, &s, sizeof s);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

// 0 is success; the reply of 3280 is answered alike though no route waits.
int on_set_ipc_ipcimage_enhancement_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    // Result 0 answers "OK", and any other value answers "ERROR".
    return reply_record<int32_t>(data) == 0 ? camera_reply_text("OK", 2) : camera_reply_text("ERROR");
}

int on_get_ipc_ipcimage_display(const char *body) { return ask_id(body, REQUEST_GET_IPC_IMAGE_DISPLAY); }

int on_get_ipc_ipcimage_display_cb(int count, const void *data) {
    ipc_image_display d;
    if (!whole_reply(count, data, d))
        return 0;
    json_ptr reply(json_object_new_object());
    // The whole record is written at the top level, with "id" first.
    camera_write_fields(reply.get(), &d, display_reply_keys);
    return camera_reply_json(reply.get());
}

int on_set_ipc_ipcimage_display(const char *body) {
    json_ptr o;
    ipc_image_display d{};
    if (!camera_id(body, o, d.id))
        return 0;
    // Type 0 reads the set keys from the top level. Type 1 reads the scene keys from the first
    // scene, at fixed offsets in the same record. For other types, only the id and type are sent.
    d.type = json_int_or(o.get(), "type", 0);
    if (d.type == 0) {
        camera_read_fields(&d, o.get(), display_set_keys);
    } else if (d.type == 1) {
        json_object *scene = first_scene(o.get());
        if (!scene)
            return -1;
        camera_read_fields(&d, scene, display_scene_keys);
    }
    // Waits for a text reply, which on_set_ipc_ipcimage_display_cb answers as the enhancement
    // callback does.
    return camera_ask(REQUEST_SET_IPC_IMAGE_DISPLAY, &d, sizeof d, CGI_REPLY_TEXT);
}

int on_set_ipc_ipcimage_display_cb(int count, const void *data) { return on_set_ipc_ipcimage_enhancement_cb(count, data); }

int on_get_ipc_common_param(const char *body) {
    json_ptr o;
    ipc_common_param p{};
    if (!camera_id(body, o, p.id))
        return 0;
    // The value member stays empty in a get. Only the page name, the http name and the key are
    // sent.
    camera_read_fields(&p, o.get(), common_param_keys);
    return camera_ask(REQUEST_GET_IPC_COMMON_PARAM, &p, sizeof p, CGI_REPLY_TEXT);
}

int on_get_ipc_common_param_cb(int count, const void *data) {
    ipc_common_param_reply r;
    if (!whole_reply(count, data, r))
        return 0;
    json_ptr reply(json_object_new_object());
    camera_write_fields(reply.get(), &r, common_param_reply_keys);
    return camera_reply_json(reply.get());
}

int on_set_ipc_common_param(const char *body) {
    json_ptr o;
    ipc_common_param p{};
    if (!camera_id(body, o, p.id))
        return 0;
    camera_read_fields(&p, o.get(), common_param_keys);
    body_text(p.value, o.get(), "value");
    // The pause happens only for the keys "ratecontrol1" and "ratecontrol2", and only before the
    // request is sent.
    if (!strcmp(p.key, "ratecontrol1") || !strcmp(p.key, "ratecontrol2"))
        rate_control_pause();
    return camera_ask(REQUEST_SET_IPC_COMMON_PARAM, &p, sizeof p, CGI_REPLY_TEXT);
}

// Result 0 answers "OK", and anything else answers "ERROR".
int on_set_ipc_common_param_cb(int count, const void *data) { return on_set_ipc_ipcimage_enhancement_cb(count, data); }
