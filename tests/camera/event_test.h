// Shared pieces of the event modules' end-to-end tests (alarms, event
// actions, schedules): week schedules in request form, channel masks, JSON
// of replies and what reached the core service.
#pragma once
#include "json_ptr.h"
#include "module_test.h"

#include <cstdint>
#include <initializer_list>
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

class EventModuleTest : public ModuleTest {
protected:
    // The reply's JSON object (after the JSON header), or null.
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
};
