// Settings-store records of the camera module that the store's family list
// names: the POS terminal entries and the people-counting groups, their
// actions and the report backups.
#pragma once
#include <cstddef>
#include <cstdint>

// The catalogue of camera protocols and of the models of each protocol.
#define IPC_PROTOCOL_ROWS 64
// Row counts read_stored reads for the protocol and model tables, so protocol ids run 0..63 and
// model ids 0..1023.
#define IPC_MODEL_ROWS 1024

// One protocol catalogue row; read_ipc_protocols sets id to the row's index.
struct ipc_protocol {
    int32_t id;
    char name[24];
    int32_t protocolFunction;
    int32_t enable;
    int32_t display_model;
};
// The asserts pin the byte layout the store reads and writes: 4 bytes of id and 24 of name put
// protocolFunction at 28, and three int32 fields end at 40.
static_assert(sizeof(ipc_protocol) == 40);
static_assert(offsetof(ipc_protocol, name) == 4);
static_assert(offsetof(ipc_protocol, protocolFunction) == 28);
static_assert(offsetof(ipc_protocol, enable) == 32);
static_assert(offsetof(ipc_protocol, display_model) == 36);

// One model row; protocol is the field read_ipc_models_by_protocol filters on, and id is set to
// the row index.
struct ipc_model {
    int32_t id;
    int32_t protocol;
    char name[32];
    int32_t alarm_type;
    int32_t default_model;
};
// id and protocol take 8 bytes and name 32, so alarm_type sits at 40 and the record is 48 bytes.
static_assert(sizeof(ipc_model) == 48);
static_assert(offsetof(ipc_model, protocol) == 4);
static_assert(offsetof(ipc_model, name) == 8);
static_assert(offsetof(ipc_model, alarm_type) == 40);
static_assert(offsetof(ipc_model, default_model) == 44);

// ---- exposure presets of a channel, offered when its exposure schedule is edited ----
#define EXPOSURE_PRESETS 140

struct exposure_pair {
    int32_t exposureTime;
    int32_t gainLevel;
};
static_assert(sizeof(exposure_pair) == 8);

// One row per channel: the count and the 140 pairs (1120 bytes).
struct exposure_list {
    // Channel the row belongs to; write_exposure fills it from its channel argument.
    int32_t chnid;
    // How many leading entries of pair are valid; write_exposure accepts 0..140 and read_exposure
    // clamps what it reads to that range.
    int32_t count;
    exposure_pair pair[EXPOSURE_PRESETS];
};
// 8 header bytes plus 140 pairs of 8 bytes: 8 + 1120 = 1128.
static_assert(sizeof(exposure_list) == 1128);
static_assert(offsetof(exposure_list, count) == 4);
static_assert(offsetof(exposure_list, pair) == 8);
static_assert(sizeof(exposure_list::pair) == 1120);

#define POS_ENTRIES 16

struct pos_setting {
    int32_t id;
    int32_t enable;
    // 33 bytes of name and the 3 reserved bytes after the 8 header bytes put protocol at 44.
    char name[33];
    char reserved0[3];
    int32_t protocol;
    int32_t connectionMode;
    char ip[64];
    int32_t liveviewDisplay;
    int32_t displayChannel;
    int32_t startX;
    int32_t startY;
    int32_t areaWidth;
    int32_t areaHeight;
    int32_t characterEncodeing;
    int32_t fontSize;
    int32_t fontColor;
    int32_t overlayMode;
    int32_t displayTime;
    int32_t timeout;
    char privacy1[64];
    char privacy2[64];
    char privacy3[64];
    int32_t port;
    int32_t clearTime;
    int32_t nvrPort;
};
// ip spans 52..115; three 64-byte privacy fields from 164 end at 356, and port, clearTime and
// nvrPort fill 356..367 for 368 bytes.
static_assert(sizeof(pos_setting) == 368);
static_assert(offsetof(pos_setting, protocol) == 44);
static_assert(offsetof(pos_setting, ip) == 52);
static_assert(offsetof(pos_setting, liveviewDisplay) == 116);
static_assert(offsetof(pos_setting, timeout) == 160);
static_assert(offsetof(pos_setting, privacy1) == 164);
static_assert(offsetof(pos_setting, port) == 356);
static_assert(offsetof(pos_setting, nvrPort) == 364);

// ---- people counting ----
#define PEOPLECNT_GROUPS 9
// peoplecnt_auto_backup rows run by position 0..3, one for each of these report types.
#define PEOPLECNT_REPORT_TYPES 4

// One counting group, a named set of channels.
struct peoplecnt_settings {
    int32_t groupid;
    int32_t enable;
    int32_t stays;
    int32_t liveview_auto_reset;
    int32_t auto_day;
    int32_t liveview_font_size;
    char name[64];
    char auto_day_time[64];
    char tri_channels[65];
    char liveview_green_tips[128];
    char liveview_red_tips[128];
    // The odd-length text fields leave liveview_red_tips ending at 473; reserved fills 473..479
    // for a 480-byte record.
    char reserved[7];
};
static_assert(sizeof(peoplecnt_settings) == 480);
static_assert(offsetof(peoplecnt_settings, name) == 24);
static_assert(offsetof(peoplecnt_settings, auto_day_time) == 88);
static_assert(offsetof(peoplecnt_settings, tri_channels) == 152);
static_assert(offsetof(peoplecnt_settings, liveview_green_tips) == 217);
static_assert(offsetof(peoplecnt_settings, liveview_red_tips) == 345);
static_assert(offsetof(peoplecnt_settings, reserved) == 473);

// The actions of one group.
struct peoplecnt_event {
    int32_t groupid;
    int32_t triAlarms;
    char triChnAlarms[2][65];
    // The two 65-byte rows end at 138; these 2 bytes bring interval to 140.
    char reserved0[2];
    int32_t interval;
    int32_t email_interval;
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[65];
    // tri_channels_pic ends at 229; these 3 bytes bring audioId to 232.
    char reserved1[3];
    int32_t audioId;
    int32_t http_notification_interval;
};
static_assert(sizeof(peoplecnt_event) == 240);
static_assert(offsetof(peoplecnt_event, triAlarms) == 4);
static_assert(offsetof(peoplecnt_event, triChnAlarms) == 8);
static_assert(offsetof(peoplecnt_event, interval) == 140);
static_assert(offsetof(peoplecnt_event, white_interval) == 156);
static_assert(offsetof(peoplecnt_event, email_pic_enable) == 160);
static_assert(offsetof(peoplecnt_event, tri_channels_pic) == 164);
static_assert(offsetof(peoplecnt_event, audioId) == 232);
static_assert(offsetof(peoplecnt_event, http_notification_interval) == 236);

// The automatic backup of one report type; rows by position 0..3 (the
// report type is a field the pages set, not the row's key).
struct peoplecnt_auto_backup {
    int32_t reportType;
    int32_t enable;
    char triChannels[65];
    char triGroups[17];
    // triGroups ends at 90; these 2 bytes bring stayLengthType to 92.
    char reserved[2];
    int32_t stayLengthType;
    int32_t stayLengthValue;
    int32_t backupDay;
    char backupTime[32];
    int32_t fileFormat;
    int32_t timeRange;
    int32_t backupTo;
    int32_t lineMask;
};
// backupTime spans 104..135, and the four int32 fields from 136 end at 152.
static_assert(sizeof(peoplecnt_auto_backup) == 152);
static_assert(offsetof(peoplecnt_auto_backup, triChannels) == 8);
static_assert(offsetof(peoplecnt_auto_backup, triGroups) == 73);
static_assert(offsetof(peoplecnt_auto_backup, stayLengthType) == 92);
static_assert(offsetof(peoplecnt_auto_backup, backupDay) == 100);
static_assert(offsetof(peoplecnt_auto_backup, backupTime) == 104);
static_assert(offsetof(peoplecnt_auto_backup, fileFormat) == 136);
static_assert(offsetof(peoplecnt_auto_backup, lineMask) == 148);
