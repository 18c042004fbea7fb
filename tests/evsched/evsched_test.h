// Shared pieces of the event-schedule, video-loss, snapshot and exception
// tests: stored schedules, payloads of the journal, the operation log.
#pragma once
#include "actions_test.h"
#include "event_settings_store.h"

#include <memory>
#include <string>
#include <vector>

using read_sche = int (*)(const char *, schedule *, int);
using write_sche = int (*)(const char *, const schedule *, int);

// A schedule with plan 0 of day 0 set, and stray words past what travels.
inline std::unique_ptr<schedule> marked_schedule(const std::string &start, int action) {
    auto s = std::make_unique<schedule>();
    std::memset(s.get(), 0, sizeof *s);
    snprintf(s->days[0].plans[0].startTime, 32, "%s", start.c_str());
    snprintf(s->days[0].plans[0].endTime, 32, "23:59");
    s->days[0].plans[0].actionType = action;
    snprintf(s->days[1].plans[20].startTime, 32, "stray");
    s->days[2].wholedayEnable = 1;
    s->days[3].wholedayActionType = 4;
    return s;
}

class EvschedTest : public ActionsTest {
protected:
    std::unique_ptr<schedule> stored_schedule(read_sche read, int ch) {
        return in_store([&] {
            auto s = std::make_unique<schedule>();
            read(VODAVED_DB, s.get(), ch);
            return s;
        });
    }
    // Plan 0 of day 0 as "start-end/action", "" when nothing is stored.
    std::string stored_plan0(read_sche read, int ch) {
        auto s = stored_schedule(read, ch);
        const schedule_plan &p = s->days[0].plans[0];
        if (!p.startTime[0] && !p.endTime[0] && !p.actionType)
            return "";
        return std::string(p.startTime) + "-" + p.endTime + "/" + std::to_string(p.actionType);
    }
    void seed_schedule(write_sche write, int ch, const std::string &start, int action) {
        auto s = marked_schedule(start, action);
        in_store([&] { EXPECT_EQ(write(VODAVED_DB, s.get(), ch), 0); });
    }
    bool stored_row(const char *kind, const std::string &key, int64_t id) {
        return in_store([&] {
            std::vector<char> buf(32768);
            return vdb_read_blob(VODAVED_DB, kind, key.c_str(), id, buf.data(), buf.size()) >= 0;
        });
    }
};

// Every plan past the twelfth and every whole-day word is 0.
inline bool only_travelling_plans(const schedule &s) {
    static const schedule_plan empty{};
    for (const schedule_day &d : s.days) {
        if (d.wholedayEnable || d.wholedayActionType)
            return false;
        for (int p = 12; p < SCHEDULE_PLANS; p++)
            if (std::memcmp(&d.plans[p], &empty, sizeof empty) != 0)
                return false;
    }
    return true;
}
