// The system module's own settings-store record. Included by
// store_records.h, which defines its family from store_families.def.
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
