// Shared pieces of the alarm module's end-to-end tests: the store of the
// test root, schedules in request form, JSON of replies, the journal.
#pragma once
#include "alarm_store.h"
#include "event_test.h"

#include <memory>
#include <string>

class AlarmTest : public EventModuleTest {
protected:
    template <class T, class K> T stored_keyed(int (*read)(const char *, T *, const K *), K key) {
        return in_store([&] {
            T rec;
            read(VODAVED_DB, &rec, &key);
            return rec;
        });
    }
    // A week schedule of the store: read(db, s, ...) with `args`.
    template <class... A, class... B> std::string stored_plan0(int (*read)(const char *, schedule *, A...), B... args) {
        return in_store([&] {
            auto s = std::make_unique<schedule>();
            read(VODAVED_DB, s.get(), args...);
            const schedule_plan &p = s->days[0].plans[0];
            return std::string(p.startTime) + "-" + p.endTime + "/" + std::to_string(p.actionType);
        });
    }
    bool stored_row(const char *kind, const std::string &key, int64_t id) {
        return in_store([&] {
            char buf[1024];
            return vdb_read_blob(VODAVED_DB, kind, key.c_str(), id, buf, sizeof buf) > 0;
        });
    }
};
