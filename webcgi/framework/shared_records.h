// Settings-store records shared by several modules. Fixed layouts: every
// documented size and offset is checked below.
#pragma once
#include <cstddef>
#include <cstdint>

#define MAX_CHANNELS 64
#define SCHEDULE_DAYS 8
#define SCHEDULE_PLANS 48
#define EVENT_ENTRIES 64 // white-light and PTZ action entries per event channel

struct schedule_plan {
    char startTime[32];
    char endTime[32];
    int32_t actionType;
};
static_assert(sizeof(schedule_plan) == 68);
static_assert(offsetof(schedule_plan, endTime) == 32);
static_assert(offsetof(schedule_plan, actionType) == 64);

struct schedule_day {
    schedule_plan plans[SCHEDULE_PLANS];
    int32_t wholedayEnable;
    int32_t wholedayActionType;
};
static_assert(sizeof(schedule_day) == 3272);
static_assert(offsetof(schedule_day, wholedayEnable) == 3264);
static_assert(offsetof(schedule_day, wholedayActionType) == 3268);

struct schedule {
    schedule_day days[SCHEDULE_DAYS];
};
static_assert(sizeof(schedule) == 26176);

// The argument by which the store finds a per-channel table whose name
// varies by event.
struct event_table_ref {
    int32_t id;
    char name[64];
};
static_assert(sizeof(event_table_ref) == 68);
static_assert(offsetof(event_table_ref, name) == 4);

struct event_chn_alarmout {
    int32_t id;
    int32_t index;
    char value[65];
    char reserved[3];
};
static_assert(sizeof(event_chn_alarmout) == 76);
static_assert(offsetof(event_chn_alarmout, index) == 4);
static_assert(offsetof(event_chn_alarmout, value) == 8);

struct whiteled_params {
    int32_t id;
    int32_t chnid;
    int32_t mode;
    int32_t time;
};
static_assert(sizeof(whiteled_params) == 16);
static_assert(offsetof(whiteled_params, chnid) == 4);
static_assert(offsetof(whiteled_params, mode) == 8);
static_assert(offsetof(whiteled_params, time) == 12);
static_assert(sizeof(whiteled_params[MAX_CHANNELS][EVENT_ENTRIES]) == 65536);

struct http_notification_params {
    int32_t chnId;
    char url[513];
    char username[97];
    char password[65];
    char reserved[1];
};
static_assert(sizeof(http_notification_params) == 680);
static_assert(offsetof(http_notification_params, url) == 4);
static_assert(offsetof(http_notification_params, username) == 517);
static_assert(offsetof(http_notification_params, password) == 614);

struct ptz_params {
    int32_t id;
    int32_t acto_ptz_channel;
    int32_t reserved;
    int32_t acto_ptz_type;
    int32_t acto_ptz_preset;
    int32_t acto_ptz_patrol;
    int32_t acto_ptz_pattern;
};
static_assert(sizeof(ptz_params) == 28);
static_assert(offsetof(ptz_params, acto_ptz_channel) == 4);
static_assert(offsetof(ptz_params, acto_ptz_type) == 12);
static_assert(offsetof(ptz_params, acto_ptz_preset) == 16);
static_assert(offsetof(ptz_params, acto_ptz_patrol) == 20);
static_assert(offsetof(ptz_params, acto_ptz_pattern) == 24);
static_assert(sizeof(ptz_params[EVENT_ENTRIES]) == 1792);

#define ALARM_AUDIO_FILES 10

// One alarm sound slot (0..9); `name` is the display name in URL-safe Base64.
struct audio_file {
    int32_t id;
    int32_t enable;
    char name[128];
};
static_assert(sizeof(audio_file) == 136);
static_assert(offsetof(audio_file, enable) == 4);
static_assert(offsetof(audio_file, name) == 8);
// ---- camera channels: the channel record, its display name, its mask areas ----

#define CAMERA_MAX_CHANNELS MAX_CHANNELS

// One row per channel (row id = channel 0..63). Reserved bytes are kept as
// read by every read-modify-write.
struct camera {
    int32_t id;
    int32_t state;            // 1 once the channel was deleted; nothing reads it
    int32_t enable;
    char reserved0[16];
    char userName[64];
    char password[64];        // write-only: never sent to the browser
    char ipAddr[64];
    int32_t mainRtspPort;
    char mainSourcePath[256];
    int32_t enableSubStream;
    int32_t subRtspPort;
    char subSourcePath[256];
    int32_t managePort;
    int32_t protocol;         // "camProtocol": 0 ONVIF, 1 RTSP, other values the maker's own
    int32_t transmitProtocol; // 0 UDP, 1/2 TCP, 3 RTSP over HTTPS
    char reserved1[4];
    int32_t record_stream;
    int32_t syncTime;
    char reserved2[4];
    char mainrtspurl[256];
    char subrtspurl[256];
    int32_t poechannel;
    char mac_addr[32];
    int32_t physicalport;
    int32_t anr;
    char reserved3[64];
    int32_t minorid;
    char ddns[64];
    int32_t httpsPort;
};
static_assert(sizeof(camera) == 1464);
static_assert(offsetof(camera, id) == 0);
static_assert(offsetof(camera, state) == 4);
static_assert(offsetof(camera, enable) == 8);
static_assert(offsetof(camera, userName) == 28);
static_assert(offsetof(camera, password) == 92);
static_assert(offsetof(camera, ipAddr) == 156);
static_assert(offsetof(camera, mainRtspPort) == 220);
static_assert(offsetof(camera, mainSourcePath) == 224);
static_assert(offsetof(camera, enableSubStream) == 480);
static_assert(offsetof(camera, subRtspPort) == 484);
static_assert(offsetof(camera, subSourcePath) == 488);
static_assert(offsetof(camera, managePort) == 744);
static_assert(offsetof(camera, protocol) == 748);
static_assert(offsetof(camera, transmitProtocol) == 752);
static_assert(offsetof(camera, record_stream) == 760);
static_assert(offsetof(camera, syncTime) == 764);
static_assert(offsetof(camera, mainrtspurl) == 772);
static_assert(offsetof(camera, subrtspurl) == 1028);
static_assert(offsetof(camera, poechannel) == 1284);
static_assert(offsetof(camera, mac_addr) == 1288);
static_assert(offsetof(camera, physicalport) == 1320);
static_assert(offsetof(camera, anr) == 1324);
static_assert(offsetof(camera, minorid) == 1392);
static_assert(offsetof(camera, ddns) == 1396);
static_assert(offsetof(camera, httpsPort) == 1460);

// The recorder's own OSD of one channel; `name` is the channel's name.
struct osd {
    int32_t id;               // "camId"
    char name[64];            // "camName"
    int32_t showName;
    int32_t showDate;
    int32_t showWeek;
    int32_t dateFormat;
    int32_t timeFormat;
    double datePosX;
    double datePosY;
    double namePosX;
    double namePosY;
    int32_t alpha;
    char reserved[4];
};
static_assert(sizeof(osd) == 128);
static_assert(offsetof(osd, id) == 0);
static_assert(offsetof(osd, name) == 4);
static_assert(offsetof(osd, showName) == 68);
static_assert(offsetof(osd, showDate) == 72);
static_assert(offsetof(osd, showWeek) == 76);
static_assert(offsetof(osd, dateFormat) == 80);
static_assert(offsetof(osd, timeFormat) == 84);
static_assert(offsetof(osd, datePosX) == 88);
static_assert(offsetof(osd, datePosY) == 96);
static_assert(offsetof(osd, namePosX) == 104);
static_assert(offsetof(osd, namePosY) == 112);
static_assert(offsetof(osd, alpha) == 120);

#define PRIVACY_MASK_AREAS 24

struct privacy_mask_area {
    int32_t area_id;
    int32_t enable;
    int32_t start_x;
    int32_t start_y;
    int32_t area_width;
    int32_t area_height;
    int32_t width;
    int32_t height;
    int32_t fill_color;
    char reserved[16];
};
static_assert(sizeof(privacy_mask_area) == 52);
static_assert(offsetof(privacy_mask_area, enable) == 4);
static_assert(offsetof(privacy_mask_area, start_x) == 8);
static_assert(offsetof(privacy_mask_area, start_y) == 12);
static_assert(offsetof(privacy_mask_area, area_width) == 16);
static_assert(offsetof(privacy_mask_area, area_height) == 20);
static_assert(offsetof(privacy_mask_area, width) == 24);
static_assert(offsetof(privacy_mask_area, height) == 28);
static_assert(offsetof(privacy_mask_area, fill_color) == 32);

// The stored copy of one channel's mask areas.
struct privacy_mask {
    int32_t id;
    privacy_mask_area area[PRIVACY_MASK_AREAS];
};
static_assert(sizeof(privacy_mask) == 1252);
static_assert(offsetof(privacy_mask, area) == 4);

// Event records. A chn_mask_text is 64 characters '0'/'1' (character i =
// channel i) and a NUL; the 32-bit tri_channels_mask mirrors characters 0..31
// of triChannels only.
#define CHN_MASK_TEXT 65

struct motion {
    int32_t chnid;
    int32_t enable;
    int32_t sensitivity;
    uint32_t tri_channels_mask;
    int32_t triAlarms;
    char motionTable[368];
    int32_t interval;
    int32_t enableMS; // 1: camera-side detection on, full-day camera schedule
    char triChannels[CHN_MASK_TEXT];
    char reserved0[3];
    int32_t email_enable;
    int32_t email_interval;
    char triChnAlarms[2][CHN_MASK_TEXT];
    char reserved1[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[CHN_MASK_TEXT];
    char reserved2[3];
    int32_t audioId;
    int32_t http_notification_interval;
};
static_assert(sizeof(motion) == 700);
static_assert(offsetof(motion, tri_channels_mask) == 12);
static_assert(offsetof(motion, triAlarms) == 16);
static_assert(offsetof(motion, motionTable) == 20);
static_assert(offsetof(motion, interval) == 388);
static_assert(offsetof(motion, enableMS) == 392);
static_assert(offsetof(motion, triChannels) == 396);
static_assert(offsetof(motion, email_enable) == 464);
static_assert(offsetof(motion, email_interval) == 468);
static_assert(offsetof(motion, triChnAlarms) == 472);
static_assert(offsetof(motion, triChnAlarms) + CHN_MASK_TEXT == 537);
static_assert(offsetof(motion, ptz_interval) == 608);
static_assert(offsetof(motion, alarmout_interval) == 612);
static_assert(offsetof(motion, white_interval) == 616);
static_assert(offsetof(motion, email_pic_enable) == 620);
static_assert(offsetof(motion, tri_channels_pic) == 624);
static_assert(offsetof(motion, audioId) == 692);
static_assert(offsetof(motion, http_notification_interval) == 696);

// One row per channel and smart-event type; the same layout serves the
// plate-recognition, regional people-counting, camera alarm-input, POS and
// face event records.
struct smart_event {
    int32_t chnid;
    int32_t enable;
    uint32_t tri_channels_mask;
    char triChannels[CHN_MASK_TEXT];
    char reserved0[3];
    int32_t triAlarms;
    int32_t interval;
    int32_t email_interval;
    char triChnAlarms[2][CHN_MASK_TEXT];
    char reserved1[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[CHN_MASK_TEXT];
    char reserved2[3];
    int32_t audioId;
    int32_t http_notification_interval;
    char reserved3[8];
};
static_assert(sizeof(smart_event) == 328);
static_assert(offsetof(smart_event, enable) == 4);
static_assert(offsetof(smart_event, tri_channels_mask) == 8);
static_assert(offsetof(smart_event, triChannels) == 12);
static_assert(offsetof(smart_event, triAlarms) == 80);
static_assert(offsetof(smart_event, interval) == 84);
static_assert(offsetof(smart_event, email_interval) == 88);
static_assert(offsetof(smart_event, triChnAlarms) == 92);
static_assert(offsetof(smart_event, triChnAlarms) + CHN_MASK_TEXT == 157);
static_assert(offsetof(smart_event, ptz_interval) == 228);
static_assert(offsetof(smart_event, alarmout_interval) == 232);
static_assert(offsetof(smart_event, white_interval) == 236);
static_assert(offsetof(smart_event, email_pic_enable) == 240);
static_assert(offsetof(smart_event, tri_channels_pic) == 244);
static_assert(offsetof(smart_event, audioId) == 312);
static_assert(offsetof(smart_event, http_notification_interval) == 316);

#define SMART_EVENT_TYPES 9 // 0..8

// One web parameter of a camera, by page name, HTTP name and key: the payload
// of requests 3225 and 3226 (camera and PTZ modules).
#define IPC_PARAM_NAME 64
#define IPC_PARAM_TEXT 128

struct ipc_common_param {
    int32_t id; // channel
    char pagename[IPC_PARAM_NAME];
    char httpname[IPC_PARAM_NAME];
    char key[IPC_PARAM_TEXT];
    char value[IPC_PARAM_TEXT];
    char reserved[4];
};
static_assert(sizeof(ipc_common_param) == 392);
static_assert(offsetof(ipc_common_param, id) == 0);
static_assert(offsetof(ipc_common_param, pagename) == 4);
static_assert(offsetof(ipc_common_param, httpname) == 68);
static_assert(offsetof(ipc_common_param, key) == 132);
static_assert(offsetof(ipc_common_param, value) == 260);
static_assert(offsetof(ipc_common_param, reserved) == 388);

// ---- alarms: the recorder's alarm inputs and outputs, camera alarm names ----

#define ALARM_IN_ROWS 64     // stored rows; the alarm module shows inputs 0..15
#define ALARM_IN_NVR 16      // the recorder's own alarm inputs
#define ALARM_OUT_ROWS 4     // the recorder's alarm outputs
#define CAMERA_ALARM_INS 4   // alarm inputs of one camera
#define CAMERA_ALARM_OUTS 2  // alarm outputs of one camera

// The store key of a camera alarm row: channel, then input or output index.
struct event_chn_key {
    int32_t chnid;
    int32_t index;
};
static_assert(sizeof(event_chn_key) == 8);
static_assert(offsetof(event_chn_key, index) == 4);

// One recorder alarm input. Reserved bytes are kept as read.
struct alarm_in {
    int32_t id;
    int32_t enable;            // 0..2
    char name[256];
    int32_t type;              // 0 or 1
    uint32_t tri_channels_mask; // characters 0..31 of triChannels
    int32_t triAlarms;
    int32_t interval;
    char triChannels[CHN_MASK_TEXT];
    char reserved0[23];
    int32_t email_enable;
    int32_t email_interval;
    char triSnapshot[CHN_MASK_TEXT];
    char reserved1[7];
    char triChnAlarms[2][CHN_MASK_TEXT];
    char reserved2[6];
    int32_t ptz_interval;
    int32_t alarmout_interval;
    int32_t white_interval;
    int32_t http_notification_interval;
    int32_t email_pic_enable;
    char tri_channels_pic[CHN_MASK_TEXT];
    char reserved3[263];
    int32_t audioId;
};
static_assert(sizeof(alarm_in) == 936);
static_assert(offsetof(alarm_in, enable) == 4);
static_assert(offsetof(alarm_in, name) == 8);
static_assert(offsetof(alarm_in, type) == 264);
static_assert(offsetof(alarm_in, tri_channels_mask) == 268);
static_assert(offsetof(alarm_in, triAlarms) == 272);
static_assert(offsetof(alarm_in, interval) == 276);
static_assert(offsetof(alarm_in, triChannels) == 280);
static_assert(offsetof(alarm_in, email_enable) == 368);
static_assert(offsetof(alarm_in, email_interval) == 372);
static_assert(offsetof(alarm_in, triSnapshot) == 376);
static_assert(offsetof(alarm_in, triChnAlarms) == 448);
static_assert(offsetof(alarm_in, triChnAlarms) + CHN_MASK_TEXT == 513);
static_assert(offsetof(alarm_in, ptz_interval) == 584);
static_assert(offsetof(alarm_in, alarmout_interval) == 588);
static_assert(offsetof(alarm_in, white_interval) == 592);
static_assert(offsetof(alarm_in, http_notification_interval) == 596);
static_assert(offsetof(alarm_in, email_pic_enable) == 600);
static_assert(offsetof(alarm_in, tri_channels_pic) == 604);
static_assert(offsetof(alarm_in, audioId) == 932);

// One recorder alarm output.
struct alarm_out {
    int32_t id;
    char name[256];
    int32_t type;
    int32_t enable;
    int32_t durationTime;
};
static_assert(sizeof(alarm_out) == 272);
static_assert(offsetof(alarm_out, name) == 4);
static_assert(offsetof(alarm_out, type) == 260);
static_assert(offsetof(alarm_out, enable) == 264);
static_assert(offsetof(alarm_out, durationTime) == 268);

// The name of one camera alarm input (64 channels x 4).
struct alarm_chnIn_event_name {
    int32_t chnid;
    int32_t index;
    char name[64];
};
static_assert(sizeof(alarm_chnIn_event_name) == 72);
static_assert(offsetof(alarm_chnIn_event_name, index) == 4);
static_assert(offsetof(alarm_chnIn_event_name, name) == 8);

// The name and delay of one camera alarm output (64 channels x 2).
struct alarm_chnOut_event_name {
    int32_t chnid;
    int32_t index;
    int32_t delayTime;
    char name[64];
};
static_assert(sizeof(alarm_chnOut_event_name) == 76);
static_assert(offsetof(alarm_chnOut_event_name, index) == 4);
static_assert(offsetof(alarm_chnOut_event_name, delayTime) == 8);
static_assert(offsetof(alarm_chnOut_event_name, name) == 12);

// ---- disks: the store's disk slots and disk groups (storage and status pages) ----

#define DISK_ROWS 36  // ports 1..36
#define GROUP_ROWS 16

// One disk slot, keyed by its port 1..36. A network disk (type 3 NFS, 10
// SMB/CIFS) keeps its share here; the password is write-only.
struct disk {
    int32_t port;       // 0 in a slot that holds no disk
    int32_t enable;     // 1: the row describes a configured disk
    char vendor[64];
    char address[64];
    char directory[128];
    int32_t type;       // hddType
    int32_t group;      // 0-based
    int32_t property;
    char reserved0[4];
    char userName[33];
    char password[33];
    char reserved1[2];
};
static_assert(sizeof(disk) == 348);
static_assert(offsetof(disk, enable) == 4);
static_assert(offsetof(disk, vendor) == 8);
static_assert(offsetof(disk, address) == 72);
static_assert(offsetof(disk, directory) == 136);
static_assert(offsetof(disk, type) == 264);
static_assert(offsetof(disk, group) == 268);
static_assert(offsetof(disk, property) == 272);
static_assert(offsetof(disk, userName) == 280);
static_assert(offsetof(disk, password) == 313);

// One disk group; `extra` is the core service's own text, passed on unchanged.
struct group {
    int32_t id;
    char channel[CHN_MASK_TEXT];
    char extra[CHN_MASK_TEXT];
    char reserved[2];
};
static_assert(sizeof(group) == 136);
static_assert(offsetof(group, channel) == 4);
static_assert(offsetof(group, extra) == 69);

// ---- network settings: the interfaces record and the service ports ----

// One IPv4 interface as the network record keeps it (bonded, card 1, card 2).
struct network_ipv4 {
    int32_t enable;      // enableNetwork1 / enableNetwork2
    int32_t networkType; // IPv4 addressing type
    char ipAddr[16];
    char netmask[16];
    char gateway[16];
    char DNS1[16];
    char DNS2[16];
    int32_t mtu;
};
static_assert(sizeof(network_ipv4) == 92);
static_assert(offsetof(network_ipv4, ipAddr) == 8);
static_assert(offsetof(network_ipv4, DNS2) == 72);
static_assert(offsetof(network_ipv4, mtu) == 88);

struct network_ipv6 {
    char ip6Addr[64];
    char ip6netmask[16];
    char ip6gateway[64];
};
static_assert(sizeof(network_ipv6) == 144);
static_assert(offsetof(network_ipv6, ip6netmask) == 64);
static_assert(offsetof(network_ipv6, ip6gateway) == 80);

#define NETWORK_MODE_CARDS 0  // two separate cards, eth0 and eth1
#define NETWORK_MODE_BOND 1   // one bonded interface over both
#define NETWORK_MODE_BOND_PRIMARY 2
#define NETWORK_MODE_MAX 2

// One stored record (no key); the bonded and the two-card settings are two
// views of it.
struct network {
    int32_t mode;
    char hostName[128];
    char reserved0[4];
    int32_t primaryNet;
    network_ipv4 bond;
    network_ipv4 card1;
    network_ipv4 card2;
    char reserved1[36];
    network_ipv6 card1_v6;
    network_ipv6 card2_v6;
    int32_t ip6networkType;  // card 1
    int32_t ip6networkType2; // card 2
    network_ipv6 bond_v6;
    int32_t bond_ip6networkType;
    int32_t defaultRoute;
};
static_assert(sizeof(network) == 900);
static_assert(offsetof(network, hostName) == 4);
static_assert(offsetof(network, primaryNet) == 136);
static_assert(offsetof(network, bond) == 140);
static_assert(offsetof(network, bond) + offsetof(network_ipv4, ipAddr) == 148);
static_assert(offsetof(network, bond) + offsetof(network_ipv4, mtu) == 228);
static_assert(offsetof(network, card1) == 232);
static_assert(offsetof(network, card1) + offsetof(network_ipv4, mtu) == 320);
static_assert(offsetof(network, card2) == 324);
static_assert(offsetof(network, card2) + offsetof(network_ipv4, mtu) == 412);
static_assert(offsetof(network, card1_v6) == 452);
static_assert(offsetof(network, card1_v6) + offsetof(network_ipv6, ip6gateway) == 532);
static_assert(offsetof(network, card2_v6) == 596);
static_assert(offsetof(network, card2_v6) + offsetof(network_ipv6, ip6gateway) == 676);
static_assert(offsetof(network, ip6networkType) == 740);
static_assert(offsetof(network, ip6networkType2) == 744);
static_assert(offsetof(network, bond_v6) == 748);
static_assert(offsetof(network, bond_v6) + offsetof(network_ipv6, ip6netmask) == 812);
static_assert(offsetof(network, bond_v6) + offsetof(network_ipv6, ip6gateway) == 828);
static_assert(offsetof(network, bond_ip6networkType) == 892);
static_assert(offsetof(network, defaultRoute) == 896);

#define PORT_HOST_NAME_SIZE 256

// The service ports and the device host name; one stored record (no key).
struct port {
    int32_t enableSsh;
    int32_t sshPort;
    int32_t httpPort;
    int32_t rtspPort;
    int32_t servicePort;
    char hostName[PORT_HOST_NAME_SIZE];
    int32_t enableHostName;
    int32_t httpsPort;
    char reserved[4];
};
static_assert(sizeof(port) == 288);
static_assert(offsetof(port, sshPort) == 4);
static_assert(offsetof(port, httpPort) == 8);
static_assert(offsetof(port, rtspPort) == 12);
static_assert(offsetof(port, servicePort) == 16);
static_assert(offsetof(port, hostName) == 20);
static_assert(offsetof(port, enableHostName) == 276);
static_assert(offsetof(port, httpsPort) == 280);

// ---- recording settings of a channel ----
#define RECORD_ROWS 64

struct record {
    int32_t id;
    int32_t mode;
    char reserved0[28];
    int32_t audio;
    char reserved1[8];
    int32_t prevRecordOn;
    int32_t prevRecordDuration;
    int32_t postRecordOn;
    int32_t postRecordDuration;
    int32_t recordExpDate;
    char reserved2[4];
};
static_assert(sizeof(record) == 72);
static_assert(offsetof(record, mode) == 4);
static_assert(offsetof(record, audio) == 36);
static_assert(offsetof(record, prevRecordOn) == 48);
static_assert(offsetof(record, prevRecordDuration) == 52);
static_assert(offsetof(record, postRecordOn) == 56);
static_assert(offsetof(record, postRecordDuration) == 60);
static_assert(offsetof(record, recordExpDate) == 64);
