// The system module's own settings-store records; system_store.h defines
// their families from system_store_families.def.
#pragma once
#include <cstddef>
#include <cstdint>

// How long the recorder keeps logs and pictures (one record, no key).
struct disk_maintain_info {
    int32_t logRetention;
    int32_t photoRetention;
};
static_assert(sizeof(disk_maintain_info) == 8);
static_assert(offsetof(disk_maintain_info, photoRetention) == 4);

// The local display outputs and audio (one record, no key).
struct display {
    int32_t mainResolution;
    char reserved0[8];
    int32_t hdmiAudioOn;
    int32_t audioOutputOn;
    int32_t audioVolume;
    int32_t audioStereo;
    int32_t subEnable;
    int32_t subResolution;
    char reserved1[32];
    int32_t curControl;
    char reserved2[28];
};
static_assert(sizeof(display) == 100);
static_assert(offsetof(display, hdmiAudioOn) == 12 && offsetof(display, audioStereo) == 24);
static_assert(offsetof(display, subEnable) == 28 && offsetof(display, subResolution) == 32);
static_assert(offsetof(display, curControl) == 68);

// The state of one online-upgrade check (replies 6715 and 8365).
struct online_upgrade_info {
    int32_t state;
    int32_t fileSize;
    char softversion[64];
    char url[128];
    char description[128];
};
static_assert(sizeof(online_upgrade_info) == 328);
static_assert(offsetof(online_upgrade_info, url) == 72 && offsetof(online_upgrade_info, description) == 200);

// One channel's camera-upgrade result (reply 8350).
struct camera_upgrade_result {
    int32_t channel;
    int32_t status;
};
static_assert(sizeof(camera_upgrade_result) == 8);
