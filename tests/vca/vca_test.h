// Shared pieces of the video-analysis route tests.
#pragma once
#include "actions_test.h"
#include "vca_records.h"

#include <string>

// The text of the reply's JSON with json-c's spacing, for exact comparisons.
inline std::string spaced(const std::string &json) {
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}

class VcaTest : public ActionsTest {
protected:
    smart_event stored_event(int channel, int kind) {
        return in_store([&] {
            smart_event e;
            EXPECT_EQ(read_smart_event(VODAVED_DB, &e, channel, kind), 0);
            return e;
        });
    }
};
