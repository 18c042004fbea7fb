// POS terminals end to end: the entries and actions written, read back as
// saved but for the password, and the core service's answer as the reply.
#include "route_case.h"

#include "camera_store.h"
#include "event_store.h"
#include "json_ptr.h"

namespace {
// Helpers that read the stored records directly and fetch the route's own read-back as parsed
// JSON.
class CameraPos : public RouteTest {
protected:
    pos_setting stored_setting(int id) {
        return in_store([&] {
            pos_setting p{};
            EXPECT_EQ(read_pos_setting(VODAVED_DB, &p, id), 0);
            return p;
        });
    }
    smart_event stored_event(int id) {
        return in_store([&] {
            smart_event e{};
            EXPECT_EQ(read_pos_event(VODAVED_DB, &e, id), 0);
            return e;
        });
    }
    json_ptr get(int id) {
        auto r = post("/2073", R"({"id": )" + std::to_string(id) + "}");
        // rfind(kJson, 0) is 0 only when the reply starts with the JSON header. The rest is
        // parsed, and a parse failure leaves the pointer empty.
        EXPECT_EQ(r.out.rfind(kJson, 0), 0u) << r.out;
        return json_ptr(json_tokener_parse(r.out.substr(kJson.size()).c_str()));
    }
};

// The plain form has no spaces, so the expected texts below are written compactly.
std::string plain(json_object *o) { return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN); }

TEST_F(CameraPos, RefusedIds) {
    const RouteCase cases[] = {
        {"get 16", "/2073", R"({"id": 16})", "", kJsonError, {}},
        {"set 16", "/2074", R"({"id": 16, "name": "x"})", "", kJsonError, {}},
        {"set -1", "/2074", R"({"id": -1})", "", kJsonError, {}},
        {"not JSON", "/2074", "[", "", kJsonError, {}},
    };
    check_all(cases);
    // Slot 0's name is still empty after the refusals, a check that none of them wrote a setting.
    EXPECT_EQ(stored_setting(0).name[0], '\0');
}

TEST_F(CameraPos, SettingsWithoutAndWithEmptyAction) {
    const std::string name40(40, 'n');
    check({"settings", "/2074",
           R"({"id": 3, "enable": 1, "name": ")" + name40 + R"(", "ip": "10.0.0.9", "port": 9000, "nvrPort": 7,
               "clearTime": 4, "privacy1": "p1"})",
           "data=" + le32_hex(1), kJson + R"({ "res": 1 })", {{1421, le32(3)}}});
    pos_setting p = stored_setting(3);
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.enable, 1);
    // The 40 'n's are kept as their first 32.
    EXPECT_EQ(std::string(p.name), name40.substr(0, 32));
    EXPECT_STREQ(p.ip, "10.0.0.9");
    EXPECT_EQ(p.port, 9000);
    EXPECT_EQ(p.nvrPort, 7);
    EXPECT_EQ(p.clearTime, 4);
    // protocol was not in the body and comes back 0. With no action given, the event for 3 reads
    // back with interval 0.
    EXPECT_EQ(p.protocol, 0);
    EXPECT_EQ(stored_event(3).interval, 0);

    smart_event seeded{};
    seeded.chnid = 3;
    seeded.interval = 8;
    set_text(seeded.triChannels, "01");
    in_store([&] { EXPECT_EQ(write_pos_event(VODAVED_DB, &seeded), 0); });
    // absent texts keep theirs, absent numbers give 0; the core service
    // does not answer: the records stay written
    check({"empty action", "/2074", R"({"id": 3, "action": {}})", "short=2", kJsonError, {{1421, le32(3)}}});
    p = stored_setting(3);
    EXPECT_EQ(std::string(p.name), name40.substr(0, 32));
    EXPECT_EQ(p.enable, 0);
    EXPECT_EQ(p.port, 0);
    // The empty action leaves the stored event exactly as seeded, interval 8 included.
    EXPECT_EQ(hex_of(stored_event(3)), hex_of(seeded));
}

TEST_F(CameraPos, FullActionReadBack) {
    in_store([&] {
        http_notification_params h{};
        h.chnId = 5;
        set_text(h.password, "kept");
        // This stored password must survive the empty password sent in the action below.
        EXPECT_EQ(write_http_notification_params(VODAVED_DB, &h, "pos_http_notification_params"), 0);
    });
    const std::string days = "[[[\"01:00\",\"02:00\",1]],[],[],[],[],[],[],[]]";
    const std::string action = R"({"effective": )" + days + R"(, "white": )" + days + R"(, "httpSche": )" + days +
                               R"(, "interval": 20, "audioId": 2, "triAlarms": 3, "triChannels": "1010",
        "triChnAlarms": ["1", "01"], "httpParams": {"url": "http://pos", "username": "u", "password": ""},
        "ptzParams": [{"acto_ptz_channel": 1, "acto_ptz_type": 1, "acto_ptz_preset": 4}]})";
    check({"full action", "/2074", R"({"id": 5, "name": "till", "action": )" + action + "}", "",
           kJson + R"({ "res": 0 })", {{1421, le32(5)}}});
    smart_event e = stored_event(5);
    // "1010" has a '1' at characters 0 and 2, so the mask is 1 + 4 = 5.
    EXPECT_EQ(e.tri_channels_mask, 5u);
    EXPECT_EQ(e.interval, 20);

    json_ptr o = get(5);
    ASSERT_TRUE(o);
    json_object *pos = json_member(o.get(), "pos");
    // The read lists all 16 slots, and slots that were never set carry their own id, as slot 9
    // shows.
    ASSERT_EQ(json_array_len(pos), 16u);
    EXPECT_EQ(plain(json_member(json_array_at(pos, 5), "name")), "\"till\"");
    EXPECT_EQ(plain(json_member(json_array_at(pos, 9), "id")), "9");
    std::vector<std::string> keys;
    json_object_object_foreach(json_array_at(pos, 0), k, v) {
        (void)v;
        keys.push_back(k);
    }
    // Each entry carries 24 keys, with clearTime last.
    ASSERT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys.back(), "clearTime");
    json_object *a = json_member(o.get(), "action");
    EXPECT_EQ(plain(json_member(a, "interval")), "20");
    EXPECT_EQ(plain(json_member(a, "triChannels")), "\"1010\"");
    EXPECT_EQ(plain(json_array_at(json_array_at(json_member(a, "white"), 0), 0)),
              R"({"startTime":"01:00","endTime":"02:00","actionType":1})");
    EXPECT_EQ(plain(json_array_at(json_array_at(json_member(a, "httpSche"), 0), 0)),
              R"({"startTime":"01:00","endTime":"02:00","actionType":1})");
    json_object *http = json_member(a, "httpParams");
    EXPECT_STREQ(json_text_or_empty(json_member(http, "url")), "http://pos");
    // The read shows an empty password while the store still holds "kept", so the empty text in
    // the body did not overwrite it.
    EXPECT_EQ(plain(json_member(http, "password")), "\"\"");
    in_store([&] {
        http_notification_params h{};
        read_http_notification_params(VODAVED_DB, &h, "pos_http_notification_params", 5);
        EXPECT_STREQ(h.password, "kept");
    });
    EXPECT_EQ(plain(json_member(json_array_at(json_member(a, "ptzParams"), 0), "acto_ptz_preset")), "4");

    // a '1' past character 31 keeps the text and leaves the mask empty
    std::string late(64, '0');
    late[40] = '1';
    check({"late one", "/2074", R"({"id": 5, "action": {"triChannels": ")" + late + "\"}}", "",
           kJson + R"({ "res": 0 })", {{1421, le32(5)}}});
    e = stored_event(5);
    EXPECT_EQ(e.tri_channels_mask, 0u);
    // The text itself is stored whole, all 64 characters.
    EXPECT_EQ(std::string(e.triChannels), late);
}
} // namespace
