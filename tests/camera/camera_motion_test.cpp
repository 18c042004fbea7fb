// Camera motion detection, auto tracking and audio end to end: the target
// masks and records sent, the replies, short replies answered at once.
#include "route_case.h"

#include "camera_records.h"

#include <memory>

namespace {
// Adds nothing to RouteTest; it only gives these cases their own suite name.
class CameraMotion : public RouteTest {};

template <class T> std::unique_ptr<T> zeroed() {
    auto p = std::make_unique<T>();
    // Clears every byte, padding included, so raw() of two records filled the same way compares
    // equal byte for byte.
    memset(p.get(), 0, sizeof(T));
    return p;
}
template <class T> std::string raw(const std::unique_ptr<T> &p) {
    // The record's bytes as one string, the form used for the scripted data= reply and for the
    // expected payloads.
    return std::string(reinterpret_cast<const char *>(p.get()), sizeof(T));
}

TEST_F(CameraMotion, MotionReadAndSet) {
    auto m = zeroed<ipc_motion>();
    m->chnid = 3;
    m->enable = 1;
    m->sensitivity = 2;
    m->minsize = 3;
    m->mintime = 4;
    m->adaptability = 5;
    set_text(m->map_mask, "ff00");
    // wholedayEnable is not in the expected read below, so the reply leaves it out.
    m->effective.days[0].wholedayEnable = 1;
    set_text(m->effective.days[0].plans[0].startTime, "00:00");
    set_text(m->effective.days[0].plans[0].endTime, "12:00");
    m->isNtPlatform = 1;
    std::string effective;
    // The read reports 8 days of 12 plans each, empty slots included. Only day 0, plan 0 has
    // times, as set above.
    for (int d = 0; d < 8; ++d) {
        effective += std::string(d ? ", " : "") + "[ ";
        for (int p = 0; p < 12; ++p) {
            bool first = d == 0 && p == 0;
            effective += std::string(p ? ", " : "") + "{ \"startTime\": \"" + (first ? "00:00" : "") +
                         "\", \"endTime\": \"" + (first ? "12:00" : "") + "\" }";
        }
        effective += " ]";
    }
    const std::string read = "{ \"chnid\": 3, \"enable\": 1, \"sensitivity\": 2, \"minsize\": 3, \"mintime\": 4, "
                             "\"adaptability\": 5, \"map_mask\": \"ff00\", \"effective\": [ " + effective +
                             " ], \"isNtPlatform\": 1 }";

    // Builds the expected set record. chnMask carries the channel bits, the body's 310 'm's are
    // cut to 299, and isNtPlatform 7 from the body stays zero.
    auto set = [](uint64_t mask, bool with_schedule) {
        auto s = zeroed<ipc_motion_set>();
        s->chnMask = mask;
        s->motion.chnid = 3;
        s->motion.enable = 1;
        s->motion.sensitivity = 2;
        set_text(s->motion.map_mask, std::string(299, 'm'));
        if (with_schedule) {
            // When effective is given, all seven days get wholedayEnable 1, even day 0 whose list
            // is empty and the days not listed. Day 1's first pair fills its plan 0.
            for (int d = 0; d < 7; ++d)
                s->motion.effective.days[d].wholedayEnable = 1;
            set_text(s->motion.effective.days[1].plans[0].startTime, "01:00");
            set_text(s->motion.effective.days[1].plans[0].endTime, "02:00");
        }
        return raw(s);
    };
    const std::string keys = R"("chnid": 3, "enable": 1, "sensitivity": 2, "isNtPlatform": 7, "map_mask": ")" +
                             std::string(310, 'm') + "\"";
    const std::string schedule = R"(, "effective": [[], [["01:00", "02:00"]]])";
    // With copyCnt 0, copyChn [5] is ignored, leaving only bit 3 from chnid 3. With copyCnt 3,
    // channel 70 is skipped while 9 and 63 join bit 3. The camera's -2 comes back as res -2, so
    // the answer is read as signed.
    const RouteCase cases[] = {
        {"read", "/2051", R"({"chnid": 3})", "data=" + hex_of(raw(m)), kJson + read,
         {{3358, le32(3)}}},
        {"read, chnid 64", "/2051", R"({"chnid": 64})", "", kJsonError, {}},
        {"read, no body", "/2051", "", "", kJsonError, {}},
        {"set, copyCnt 0", "/2052", "{" + keys + schedule + R"(, "copyChn": [5], "copyCnt": 0})", "data=" + le32_hex(0),
         kJson + "{ \"res\": 0 }", {{3366, set(uint64_t(1) << 3, true)}}},
        {"set, channel 70 skipped", "/2052", "{" + keys + R"(, "copyChn": [70, 9, 63], "copyCnt": 3})",
         "data=" + le32_hex(uint32_t(-2)), kJson + "{ \"res\": -2 }",
         {{3366, set(uint64_t(1) << 3 | uint64_t(1) << 9 | uint64_t(1) << 63, false)}}},
        {"set, short", "/2052", "{" + keys + "}", "short=4", kJsonError, {{3366, set(uint64_t(1) << 3, false)}}},
        {"set, chnid -1", "/2052", R"({"chnid": -1})", "", kJsonError, {}},
        {"set, unparsable", "/2052", "{", "", kJsonError, {}},
    };
    check_all(cases);
    // A reply shorter than the record is answered at once, not after the wait
    // (40 s at this scale).
    double ms = check({"read, short", "/2051", R"({"chnid": 3})", "short=1", kJsonError, {{3358, le32(3)}}},
                      {{"NVR_TIME_SCALE", "1"}});
    // check returns the elapsed milliseconds. 20000 ms is half the 40 s that a waited reply would
    // take.
    EXPECT_LT(ms, 20000.0);
}

TEST_F(CameraMotion, AutoTracking) {
    auto t = zeroed<ipc_auto_tracking>();
    t->chnid = 1;
    t->enable = 1;
    t->show = 2;
    t->sensitivity = 3;
    t->time = 4;
    t->manual_tracking = 5;
    t->zoom_mode = 6;
    t->zoom_number = 7;
    memset(t->area, 'a', sizeof t->area); // no NUL
    t->humanVehicleSupport = 8;
    t->trackingObject = 9;
    // Only the low byte is reported: 0x1234 reads back as 0x34, that is 52.
    t->reportMotion = 0x1234;
    // The very last slot, day 7 plan 11, so the expected read shows all 8 × 12 plans being walked.
    t->sched.days[7].plans[11].actionType = 3;
    std::string sched;
    for (int d = 0; d < 8; ++d) {
        sched += std::string(d ? ", " : "") + "[ ";
        for (int p = 0; p < 12; ++p)
            sched += std::string(p ? ", " : "") + "{ \"startTime\": \"\", \"endTime\": \"\", \"actionType\": " +
                     (d == 7 && p == 11 ? "3" : "0") + " }";
        sched += " ]";
    }
    const std::string read = "{ \"chnid\": 1, \"enable\": 1, \"show\": 2, \"sensitivity\": 3, \"time\": 4, "
                             "\"manual_tracking\": 5, \"zoom_mode\": 6, \"zoom_number\": 7, \"area\": \"" +
                             std::string(300, 'a') +
                             "\", \"humanVehicleSupport\": 8, \"trackingObject\": 9, \"reportMotion\": 52, "
                             "\"schedule\": [ " + sched + " ] }";
    // chnid 0 in the body gives bit 0. reportMotion 300 passes whole on set, unlike the single
    // byte shown on read, and the body's 310 'z's are cut to 299.
    auto set = [](uint64_t mask, bool with_schedule) {
        auto s = zeroed<ipc_auto_tracking_set>();
        s->chnMask = mask;
        auto &t = s->tracking;
        t.enable = 1;
        t.zoom_number = 3;
        set_text(t.area, std::string(299, 'z'));
        t.reportMotion = 300;
        if (with_schedule) {
            // Only the eighth schedule list, [["08:00", "", 2]], carries a plan. It lands in day
            // 7, plan 0, with endTime left empty.
            set_text(t.sched.days[7].plans[0].startTime, "08:00");
            t.sched.days[7].plans[0].actionType = 2;
        }
        return raw(s);
    };
    const std::string keys = R"("chnid": 0, "enable": 1, "zoom_number": 3, "reportMotion": 300, "area": ")" +
                             std::string(310, 'z') + "\"";
    // Character i of channels sets bit i: the '1's at positions 2 and 40 give bits 2 and 40, and
    // chnid 0 adds bit 0.
    const std::string forty = "00100000000000000000000000000000000000001";
    // A missing schedule, or one that is not an array, leaves the schedule all zero. The camera's
    // 1 comes back as res 1.
    const RouteCase cases[] = {
        {"read", "/2054", R"({"chnid": 1})", "data=" + hex_of(raw(t)), kJson + read, {{3294, le32(1)}}},
        {"read, short", "/2054", R"({"chnid": 1})", "short=1", kJsonError, {{3294, le32(1)}}},
        {"read, chnid 64", "/2054", R"({"chnid": 64})", "", kJsonError, {}},
        {"set, bits 0, 2 and 40", "/2055",
         "{" + keys + R"(, "channels": ")" + forty + R"(", "schedule": [[], [], [], [], [], [], [], [["08:00", "", 2]]]})",
         "data=" + le32_hex(0), kJson + "{ \"res\": 0 }",
         {{3375, set(1 | uint64_t(1) << 2 | uint64_t(1) << 40, true)}}},
        {"set, schedule missing: zeros", "/2055", "{" + keys + "}", "data=" + le32_hex(1), kJson + "{ \"res\": 1 }",
         {{3375, set(1, false)}}},
        {"set, schedule not an array: zeros", "/2055", "{" + keys + R"(, "schedule": "x"})", "data=" + le32_hex(1),
         kJson + "{ \"res\": 1 }", {{3375, set(1, false)}}},
        {"set, no data", "/2055", "{" + keys + "}", "short=4", kJsonError, {{3375, set(1, false)}}},
        {"set, chnid 64", "/2055", R"({"chnid": 64})", "", kJsonError, {}},
    };
    check_all(cases);
}

TEST_F(CameraMotion, Audio) {
    auto a = zeroed<ipc_audio_info>();
    a->res = 0;
    a->support = 1;
    a->supportMode = 2;
    a->supportInputMode = 3;
    a->count = 2;
    a->option[0] = {7, 1, {}};
    a->option[0].rate[0].sampleRateValue = 8000;
    a->option[0].rate[0].count = 3;
    a->option[0].rate[0].bitrate[0] = 16;
    a->option[0].rate[0].bitrate[1] = 32;
    a->option[0].rate[0].bitrate[2] = 64;
    a->option[1].encodeValue = 9;
    a->option[1].count = 2;
    a->option[1].rate[0].sampleRateValue = 16000;
    a->option[1].rate[1].sampleRateValue = 44100;
    // A negative count gives an empty bitrateInfo, just as the zero count of rate[0] in this
    // option does.
    a->option[1].rate[1].count = -1;
    // The loop treats the eleven config fields as consecutive int32s starting at chnid, so they
    // read back as 40 to 50 in the order config lists.
    int32_t *cfg = &a->config.chnid;
    for (int i = 0; i < 11; ++i)
        cfg[i] = 40 + i;
    const std::string config = "\"config\": { \"chnid\": 40, \"audioEnable\": 41, \"audioMode\": 42, \"denoise\": 43, "
                               "\"encoding\": 44, \"sampleRate\": 45, \"inputGain\": 46, \"inputMode\": 47, "
                               "\"audioGainControl\": 48, \"outputVolume\": 49, \"audioBitrate\": 50 }";
    const std::string head = "{ \"res\": 0, \"support\": 1, \"supportMode\": 2, \"supportInputMode\": 3, " + config;
    const std::string two =
        head + ", \"options\": [ { \"encodeValue\": 7, \"sampleRateInfo\": [ { \"sampleRateValue\": 8000, "
               "\"bitrateInfo\": [ 16, 32, 64 ] } ] }, { \"encodeValue\": 9, \"sampleRateInfo\": [ { "
               "\"sampleRateValue\": 16000, \"bitrateInfo\": [ ] }, { \"sampleRateValue\": 44100, \"bitrateInfo\": [ ] "
               "} ] } ] }";
    auto twelve = zeroed<ipc_audio_info>();
    *twelve = *a;
    // A count of 12 is reported as nine options. Entries 2 to 8 are zero, and with the copied
    // option counts set to 0, every sampleRateInfo is empty.
    twelve->count = 12;
    twelve->option[0].count = 0;
    twelve->option[1].count = 0;
    std::string nine = head + ", \"options\": [ ";
    for (int e = 0; e < 9; ++e)
        nine += std::string(e ? ", " : "") + "{ \"encodeValue\": " + (e == 0 ? "7" : e == 1 ? "9" : "0") +
                ", \"sampleRateInfo\": [ ] }";
    nine += " ] }";
    auto set = [](uint64_t mask, int ch) {
        ipc_audio_set s{};
        s.chnMask = mask;
        s.config.chnid = ch;
        s.config.audioEnable = 1;
        s.config.audioBitrate = 64;
        return bytes_of(s);
    };
    auto body = [](int ch, const std::string &channels) {
        return "{\"chnid\": " + std::to_string(ch) + R"(, "audioEnable": 1, "audioBitrate": 64, "channels": ")" +
               channels + "\"}";
    };
    // "1", 62 '0's and "1" make 64 characters, setting bits 0 and 63, and chnid 2 adds bit 2.
    // Empty channels leave only the chnid bit, here 5. A set answers OK or ERROR in text (the
    // camera's 3 gives ERROR), but a short reply or a bad chnid gives kJsonError.
    const RouteCase cases[] = {
        {"two encodings", "/2063", R"({"chnid": 2})", "data=" + hex_of(raw(a)), kJson + two, {{3371, le32(2)}}},
        {"encoding count 12", "/2063", R"({"chnid": 2})", "data=" + hex_of(raw(twelve)), kJson + nine, {{3371, le32(2)}}},
        {"short", "/2063", R"({"chnid": 2})", "short=1", kJsonError, {{3371, le32(2)}}},
        {"chnid 64", "/2063", R"({"chnid": 64})", "", kJsonError, {}},
        {"set, bits 0, 2 and 63", "/2064", body(2, "1" + std::string(62, '0') + "1"), "data=" + le32_hex(0),
         kText + "OK", {{3372, set(1 | uint64_t(1) << 2 | uint64_t(1) << 63, 2)}}},
        {"set, empty channels", "/2064", body(5, ""), "data=" + le32_hex(3), kText + "ERROR",
         {{3372, set(uint64_t(1) << 5, 5)}}},
        {"set, short reply: the time-out answers", "/2064", body(5, ""), "short=4", kJsonError,
         {{3372, set(uint64_t(1) << 5, 5)}}},
        {"set, chnid -1", "/2064", body(-1, ""), "", kJsonError, {}},
        {"set, unparsable", "/2064", "{", "", "", {}},
    };
    check_all(cases);
}
} // namespace
