// Shared pieces of the alarm module's end-to-end tests: the store of the
// test root, schedules in request form, JSON of replies, the journal.
#pragma once
#include "alarm_store.h"
#include "json_ptr.h"
#include "module_test.h"

#include <string>
#include <vector>

// Day 0 plan 0 of a request schedule is [start, end, action]; the rest empty.
inline std::string schedule_json(const std::string &start, const std::string &end, int action) {
    std::string days = "[";
    for (int d = 0; d < 8; d++) {
        days += d ? ",[" : "[";
        if (d == 0)
            days += "[\"" + start + "\",\"" + end + "\"," + std::to_string(action) + "]";
        days += "]";
    }
    return days + "]";
}

inline std::string chn_text(std::initializer_list<int> ones) {
    std::string t(64, '0');
    for (int i : ones)
        t[size_t(i)] = '1';
    return t;
}

inline std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char *>(&v), 8); }

inline int jint(json_object *o, const char *key) { return json_object_get_int(json_member(o, key)); }
inline std::string jtext(json_object *o, const char *key) { return json_text_or_empty(json_member(o, key)); }
inline std::string jplain(json_object *o) { return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN); }
// Plan 0 of day 0 of a reply schedule as "start-end/action".
inline std::string jplan0(json_object *o, const char *key) {
    json_object *p = json_array_at(json_array_at(json_member(o, key), 0), 0);
    return jtext(p, "startTime") + "-" + jtext(p, "endTime") + "/" + std::to_string(jint(p, "actionType"));
}
inline std::vector<std::string> keys_of(json_object *o) {
    std::vector<std::string> keys;
    json_object_object_foreach(o, k, v) {
        (void)v;
        keys.push_back(k);
    }
    return keys;
}

class AlarmTest : public ModuleTest {
protected:
    json_ptr reply_json(const ProcessResult &r) {
        if (r.out.compare(0, kJson.size(), kJson) != 0)
            return nullptr;
        return json_ptr(json_tokener_parse(r.out.c_str() + kJson.size()));
    }
    std::vector<int32_t> codes() {
        std::vector<int32_t> c;
        for (const auto &e : core.journal())
            c.push_back(e.code);
        return c;
    }
    // The payloads of every request `code`, in order.
    std::vector<std::string> sent(int32_t code) {
        std::vector<std::string> out;
        for (const auto &e : core.journal(code))
            out.push_back(e.data);
        return out;
    }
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
