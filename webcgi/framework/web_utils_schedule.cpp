/*
 * Converts the schedule record to JSON and back. On the way out, each day becomes an array of plan
 * objects with startTime, endTime and, in the plain form, actionType. On the way in, each day is
 * read as an array of plan arrays holding [start, end, action]. The plain form covers
 * SCHEDULE_DAYS days of 12 plans in both directions. The ipc form writes no action, shows empty
 * times for a day whose wholedayEnable is 0, and reads only 7 days of 10 plans, marking each of
 * them whole-day enabled. The _ex entry points pass straight through to the plain ones.
 */
#include "json_ptr.h"
#include "web_utils.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kJsonPlans = 12;
constexpr int kIpcDays = 7;
constexpr int kIpcPlans = 10;

// Positions that the array does not have read as empty texts and 0.
void plan_from_json(schedule_plan &p, json_object *plan, bool with_action) {
    std::snprintf(p.startTime, sizeof p.startTime, "%s", json_text_or_empty(json_array_at(plan, 0)));
    std::snprintf(p.endTime, sizeof p.endTime, "%s", json_text_or_empty(json_array_at(plan, 1)));
    if (with_action)
        p.actionType = json_list_int_or(plan, 2, 0);
}

json_object *plan_to_json(const schedule_plan &p, bool with_action, bool empty) {
    json_object *o = json_object_new_object();
    // Stored texts are cut at their field even if a row holds no NUL.
    json_object_object_add(o, "startTime", empty ? json_object_new_string("") : json_field_text(p.startTime));
    json_object_object_add(o, "endTime", empty ? json_object_new_string("") : json_field_text(p.endTime));
    if (with_action)
        json_object_object_add(o, "actionType", json_object_new_int(p.actionType));
    return o;
}

json_object *schedule_to_json(const schedule *s, bool ipc) {
    if (!s)
        return nullptr;
    json_object *days = json_object_new_array();
    for (int d = 0; d < SCHEDULE_DAYS; d++) {
        json_object *day = json_object_new_array();
        // Only an ipc day with wholedayEnable 0 is shown empty; its stored times are kept and are
        // only hidden in the reply.
        bool empty = ipc && s->days[d].wholedayEnable == 0;
        for (int p = 0; p < kJsonPlans; p++)
            json_object_array_add(day, plan_to_json(s->days[d].plans[p], !ipc, empty));
        json_object_array_add(days, day);
    }
    return days;
}

int schedule_from_json(json_object *object, const char *key, schedule *s, bool ipc) {
    if (!object || !key || !s)
        return -1;
    json_object *days = json_member(object, key);
    // A missing key returns -1 before the memset, so the caller's record is left as it was.
    if (!days)
        return -1;
    // Zeroing first means that everything not read stays 0 or empty: for ipc, days past the
    // seventh and plans 10 and 11 of every day.
    std::memset(s, 0, sizeof *s);
    int ndays = ipc ? kIpcDays : SCHEDULE_DAYS;
    int nplans = ipc ? kIpcPlans : kJsonPlans;
    for (int d = 0; d < ndays; d++) {
        // A day or plan that the array lacks reads as empty texts and action 0, so a short array
        // still yields a full record.
        json_object *day = json_array_at(days, size_t(d));
        for (int p = 0; p < nplans; p++)
            plan_from_json(s->days[d].plans[p], json_array_at(day, size_t(p)), !ipc);
        if (ipc)
            s->days[d].wholedayEnable = 1;
    }
    return 0;
}

} // namespace

json_object *get_schedule_json_object(const schedule *s) { return schedule_to_json(s, false); }
int get_schedule_by_json(json_object *object, const char *key, schedule *s) {
    return schedule_from_json(object, key, s, false);
}
json_object *get_schedule_json_object_ex(const schedule *s) { return get_schedule_json_object(s); }
int get_schedule_by_json_ex(json_object *object, const char *key, schedule *s) {
    return get_schedule_by_json(object, key, s);
}
json_object *get_schedule_json_object_ipc(const schedule *s) { return schedule_to_json(s, true); }
int get_schedule_by_json_ipc(json_object *object, const char *key, schedule *s) {
    return schedule_from_json(object, key, s, true);
}
