// Video-analysis records that travel to and from the core service (zero-filled,
// then set). Positions in them are in the camera's video pixels.
#pragma once
#include <cstddef>
#include <cstdint>

// These are the codes of the camera-side second version: get and set pairs for line crossing and
// analysis settings, passed as the code to vca_ask_channel or vca_send_and_wait.
#define REQUEST_GET_IPC_VCA_LINE2 1209
#define REQUEST_SET_IPC_VCA_LINE2 1210
#define REQUEST_GET_IPC_VCA_SETTINGS2 1211
#define REQUEST_SET_IPC_VCA_SETTINGS2 1212
// In the run 3237-3250 each setter is its getter plus 7, from region entrance (3237 to 3244)
// through human (3243 to 3250).
#define REQUEST_GET_VCA_REGION_ENTRANCE 3237
#define REQUEST_GET_VCA_REGION_EXIT 3238
#define REQUEST_GET_VCA_MOTION 3239
#define REQUEST_GET_VCA_TAMPER 3240
#define REQUEST_GET_VCA_LINE 3241
#define REQUEST_GET_VCA_LOITERING 3242
#define REQUEST_GET_VCA_HUMAN 3243
#define REQUEST_SET_VCA_REGION_ENTRANCE 3244
#define REQUEST_SET_VCA_REGION_EXIT 3245
#define REQUEST_SET_VCA_MOTION 3246
#define REQUEST_SET_VCA_TAMPER 3247
#define REQUEST_SET_VCA_LINE 3248
#define REQUEST_SET_VCA_LOITERING 3249
#define REQUEST_SET_VCA_HUMAN 3250
#define REQUEST_GET_VCA_SUPPORT 3257
#define REQUEST_GET_VCA_SETTINGS 3259
#define REQUEST_SET_VCA_SETTINGS 3260
#define REQUEST_GET_VCA_LEFTREMOVE 3268
#define REQUEST_SET_VCA_LEFTREMOVE 3269

// Smart-event kinds under which the setters save their dialogs.
#define VCA_KIND_REGION_ENTRANCE 0
#define VCA_KIND_REGION_EXIT 1
#define VCA_KIND_MOTION 2
#define VCA_KIND_TAMPER 3
#define VCA_KIND_LINE 4
#define VCA_KIND_LOITERING 5
#define VCA_KIND_HUMAN 6
#define VCA_KIND_LEFTREMOVE 8

// These are the array counts of the records: polygons per area, areas per record, lines per
// record, segments per rule, and object boxes of the second settings.
#define VCA_POLYGONS 5
#define VCA_AREAS 4
#define VCA_LINES 4
#define VCA_SEGMENTS 5
#define VCA_BOXES 8
// This is the size of every copyChn text. The bytes after it bring the next 32-bit field to a
// 4-byte boundary, as in 476 + 65 + 23 = 564 for the event record.
#define VCA_COPY_TEXT 65

// One polygon of an area: the camera's 64 bytes, then the point lists.
struct vca_polygon {
    // The reserved bytes keep polygonX at offset 64, as the asserts below check.
    char reserved[64];
    char polygonX[64];
    char polygonY[64];
};
// The asserts pin each record to the byte layout exchanged with the core service, so a changed
// field stops the build instead of shifting data.
static_assert(sizeof(vca_polygon) == 192);
static_assert(offsetof(vca_polygon, polygonX) == 64);
static_assert(offsetof(vca_polygon, polygonY) == 128);

// One detection area. In the left/removed record word 0 is "leftEnable", word
// 1 "removeEnable", and time and objType are reserved.
struct vca_region_area {
    // Each area's four words come before its five polygons. The region setters declared in vca.h
    // fill them from the body's "regionInfo".
    int32_t enable;
    int32_t removeEnable;
    int32_t time;
    int32_t objType;
    vca_polygon region[VCA_POLYGONS];
};
// 16 bytes of four words plus 5 polygons of 192 bytes give 976.
static_assert(sizeof(vca_region_area) == 976);
static_assert(offsetof(vca_region_area, removeEnable) == 4);
static_assert(offsetof(vca_region_area, time) == 8);
static_assert(offsetof(vca_region_area, objType) == 12);
static_assert(offsetof(vca_region_area, region) == 16);

// Region entrance and exit, advanced motion, tamper, loitering, human
// (requests 3244-3247, 3249, 3250; replies 8237-8240, 8242, 8243).
struct vca_event_settings {
    int32_t chnid;
    int32_t enable;
    // These reserved bytes keep sensitivity at offset 24.
    char reserved0[16];
    int32_t sensitivity;
    int32_t time;
    int32_t size;
    int32_t tracks;
    char region[300];
    int32_t ignore_time;
    int32_t objtype;
    char polygonX[64];
    char polygonY[64];
    char copyChn[VCA_COPY_TEXT];
    char reserved1[23];
    int32_t regionType;
    int32_t regionScene;
    // Four areas of 976 bytes run from 572 to 4476, and the 4 trailing bytes make 4480.
    vca_region_area regionInfo[VCA_AREAS];
    char reserved2[4];
};
static_assert(sizeof(vca_event_settings) == 4480);
static_assert(offsetof(vca_event_settings, enable) == 4);
static_assert(offsetof(vca_event_settings, sensitivity) == 24);
static_assert(offsetof(vca_event_settings, time) == 28);
static_assert(offsetof(vca_event_settings, size) == 32);
static_assert(offsetof(vca_event_settings, tracks) == 36);
static_assert(offsetof(vca_event_settings, region) == 40);
static_assert(offsetof(vca_event_settings, ignore_time) == 340);
static_assert(offsetof(vca_event_settings, objtype) == 344);
static_assert(offsetof(vca_event_settings, polygonX) == 348);
static_assert(offsetof(vca_event_settings, polygonY) == 412);
static_assert(offsetof(vca_event_settings, copyChn) == 476);
static_assert(offsetof(vca_event_settings, regionType) == 564);
static_assert(offsetof(vca_event_settings, regionScene) == 568);
static_assert(offsetof(vca_event_settings, regionInfo) == 572);

// Object left/removed (request 3269, reply 8268).
struct vca_left_remove_settings {
    int32_t chnid;
    int32_t sensitivity;
    int32_t left_enable;
    int32_t remove_enable;
    int32_t min_time;
    // Region sits at 36 here, 4 bytes earlier than in the event record. With no ignore_time or
    // objtype, the later fields lie 12 bytes earlier (regionInfo at 560, not 572).
    char reserved0[16];
    char region[300];
    char polygonX[64];
    char polygonY[64];
    char copyChn[VCA_COPY_TEXT];
    char reserved1[23];
    int32_t regionType;
    int32_t regionScene;
    vca_region_area regionInfo[VCA_AREAS];
    // 560 + 4 x 976 = 4464, and these 4 bytes make 4468.
    char reserved2[4];
};
static_assert(sizeof(vca_left_remove_settings) == 4468);
static_assert(offsetof(vca_left_remove_settings, sensitivity) == 4);
static_assert(offsetof(vca_left_remove_settings, left_enable) == 8);
static_assert(offsetof(vca_left_remove_settings, remove_enable) == 12);
static_assert(offsetof(vca_left_remove_settings, min_time) == 16);
static_assert(offsetof(vca_left_remove_settings, region) == 36);
static_assert(offsetof(vca_left_remove_settings, polygonX) == 336);
static_assert(offsetof(vca_left_remove_settings, polygonY) == 400);
static_assert(offsetof(vca_left_remove_settings, copyChn) == 464);
static_assert(offsetof(vca_left_remove_settings, regionType) == 552);
static_assert(offsetof(vca_left_remove_settings, regionScene) == 556);
static_assert(offsetof(vca_left_remove_settings, regionInfo) == 560);

// One crossing line in video pixels.
struct vca_line {
    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
    int32_t direction;
    // 104 reserved bytes after the five words give the 124-byte line.
    char reserved[104];
};
static_assert(sizeof(vca_line) == 124);
static_assert(offsetof(vca_line, direction) == 16);

// Line crossing (request 3248, reply 8241). Width and height are the camera's,
// filled in replies only.
struct vca_line_settings {
    int32_t chnid;
    int32_t enable;
    // Width and height sit at offsets 8 and 12, the same place as in vca_line2_settings, so both
    // line replies read the size from identical bytes.
    int32_t width;
    int32_t height;
    vca_line line[VCA_LINES];
    int32_t objtype;
    char copyChn[VCA_COPY_TEXT];
    // 516 + 65 + 31 = 612, the record's full size.
    char reserved[31];
};
static_assert(sizeof(vca_line_settings) == 612);
static_assert(offsetof(vca_line_settings, width) == 8);
static_assert(offsetof(vca_line_settings, height) == 12);
static_assert(offsetof(vca_line_settings, line) == 16);
static_assert(offsetof(vca_line_settings, objtype) == 512);
static_assert(offsetof(vca_line_settings, copyChn) == 516);

// A point pair of an object box: start (x, y) or size (width, height).
struct vca_point {
    // The settings reply converts each pair with the picture width and height, so size pairs are
    // scaled like points.
    int32_t x;
    int32_t y;
};
static_assert(sizeof(vca_point) == 8);

// Analysis settings (request 3260, reply 8259).
struct vca_analysis_settings {
    int32_t chnid;
    // This is reported to the page as "vcaType"; width and height scale the box pairs.
    int32_t vcaType;
    int32_t fps;
    int32_t mode;
    int32_t installation;
    int32_t analysis;
    int32_t width;
    int32_t height;
    // The four pairs come in order: the minimum box start and size, then the maximum box start and
    // size, each 8 bytes, from offset 32.
    vca_point minStart;
    vca_point minSize;
    vca_point maxStart;
    vca_point maxSize;
};
static_assert(sizeof(vca_analysis_settings) == 64);
static_assert(offsetof(vca_analysis_settings, vcaType) == 4);
static_assert(offsetof(vca_analysis_settings, fps) == 8);
static_assert(offsetof(vca_analysis_settings, width) == 24);
static_assert(offsetof(vca_analysis_settings, height) == 28);
static_assert(offsetof(vca_analysis_settings, minStart) == 32);
static_assert(offsetof(vca_analysis_settings, minSize) == 40);
static_assert(offsetof(vca_analysis_settings, maxStart) == 48);
static_assert(offsetof(vca_analysis_settings, maxSize) == 56);

// Support answer (reply 8257).
struct vca_support_info {
    // Only support and type reach the page; both reserved blocks are ignored.
    int32_t reserved0;
    int32_t support;
    int32_t type;
    char reserved1[32];
};
static_assert(sizeof(vca_support_info) == 44);
static_assert(offsetof(vca_support_info, support) == 4);
static_assert(offsetof(vca_support_info, type) == 8);

// One segment of a segmented crossing line.
struct vca_line_segment {
    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
    // There is no padding: five words make 20 bytes.
    int32_t direction;
};
static_assert(sizeof(vca_line_segment) == 20);

// One rule of the camera-side line crossing.
struct vca_line2 {
    int32_t enable;
    int32_t startX;
    int32_t startY;
    int32_t endX;
    int32_t endY;
    int32_t direction;
    int32_t objtype;
    // 28 bytes of words, then 5 segments of 20, give 128.
    vca_line_segment line[VCA_SEGMENTS];
};
static_assert(sizeof(vca_line2) == 128);
static_assert(offsetof(vca_line2, startX) == 4);
static_assert(offsetof(vca_line2, direction) == 20);
static_assert(offsetof(vca_line2, objtype) == 24);
static_assert(offsetof(vca_line2, line) == 28);

// This is the lineType value at which the setter reads each rule's segments; any other value
// leaves them zero.
#define VCA_LINE_TYPE_SEGMENTS 2

// Camera-side line crossing, second version (request 1210, reply 6209).
struct vca_line2_settings {
    int32_t chnid;
    int32_t sensitivity;
    int32_t width;
    int32_t height;
    // Four rules of 128 bytes fill offsets 16 to 528; reserved0 then puts copyChn at 532.
    vca_line2 line[VCA_LINES];
    char reserved0[4];
    char copyChn[VCA_COPY_TEXT];
    // 532 + 65 + 3 = 600 keeps lineType on a 4-byte boundary.
    char pad[3];
    int32_t lineType;
    int32_t lineScene;
    // The trailing bytes bring the record to 628.
    char reserved1[20];
};
static_assert(sizeof(vca_line2_settings) == 628);
static_assert(offsetof(vca_line2_settings, width) == 8);
static_assert(offsetof(vca_line2_settings, line) == 16);
static_assert(offsetof(vca_line2_settings, copyChn) == 532);
static_assert(offsetof(vca_line2_settings, lineType) == 600);
static_assert(offsetof(vca_line2_settings, lineScene) == 604);

// Camera-side analysis settings, second version (request 1212, reply 6211):
// eight object boxes as parallel arrays, passed through unconverted.
struct vca_settings2 {
    int32_t chnid;
    // This word occupies the place vcaType has in vca_analysis_settings, so the shared keys fps
    // through height keep offsets 8 to 28 in both records.
    int32_t reserved;
    int32_t fps;
    int32_t mode;
    int32_t installation;
    int32_t analysis;
    int32_t width;
    int32_t height;
    // Box i of the page's array is index i of each of the eight arrays; each array is 32 bytes,
    // together running from 32 to 288.
    int32_t minStartX[VCA_BOXES];
    int32_t minStartY[VCA_BOXES];
    int32_t minWidth[VCA_BOXES];
    int32_t minHeight[VCA_BOXES];
    int32_t maxStartX[VCA_BOXES];
    int32_t maxStartY[VCA_BOXES];
    int32_t maxWidth[VCA_BOXES];
    int32_t maxHeight[VCA_BOXES];
    char copyChn[VCA_COPY_TEXT];
    // 288 + 65 + 3 = 356, the full size.
    char pad[3];
};
static_assert(sizeof(vca_settings2) == 356);
static_assert(offsetof(vca_settings2, fps) == 8);
static_assert(offsetof(vca_settings2, width) == 24);
static_assert(offsetof(vca_settings2, minStartX) == 32);
static_assert(offsetof(vca_settings2, minStartY) == 64);
static_assert(offsetof(vca_settings2, minWidth) == 96);
static_assert(offsetof(vca_settings2, minHeight) == 128);
static_assert(offsetof(vca_settings2, maxStartX) == 160);
static_assert(offsetof(vca_settings2, maxStartY) == 192);
static_assert(offsetof(vca_settings2, maxWidth) == 224);
static_assert(offsetof(vca_settings2, maxHeight) == 256);
static_assert(offsetof(vca_settings2, copyChn) == 288);
