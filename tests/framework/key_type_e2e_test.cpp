// A channel, id, index or count of a body is an integer: a JSON integer of
// 32 bits, or a text of a whole decimal number of 32 bits ("-1" and
// "2147483647" read as those integers). A member of any other type
// names nothing. A channel or id: the route answers as it answers the key out
// of range (-1), writing no store row and sending the core service nothing;
// a key that may hold any integer ("*") is answered as a body the route cannot
// read. A count ("#") names no element, as a count of -1. Each row lists the
// key members a route reads; its body holds each of them at the integer the
// row gives (else 1) and the other members given, a body the route acts on.
#include "store_effect.h"

#include <json-c/json.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct KeyRoute {
    const char *path;
    const char *keys;     // separated by blanks
    const char *rest = "{}"; // the other members of the body
    const char *setup_path = nullptr, *setup_body = nullptr; // a request that makes the row it edits
};

// 4294967297 is 2^32 + 1: cut to 32 bits it would be channel 1. A text of
// no digits, or only a sign, is no number 0.
const char *const kNotAKey[] = {"\"x\"", "\"1x\"", "true", "false", "null", "[]", "{}", "1.5", "[0]", "{\"a\":0}",
                                "4294967297", "\"4294967297\"", "\"\"", "\"-\""};

std::string key_name(const std::string &k) { return k.back() == '*' || k.back() == '#' ? k.substr(0, k.size() - 1) : k; }

std::string body_with(const KeyRoute &r, const std::string &key, const char *value) {
    json_object *o = json_tokener_parse(r.rest);
    std::istringstream keys(r.keys);
    for (std::string k; keys >> k;) {
        json_object *given = nullptr;
        if (!json_object_object_get_ex(o, key_name(k).c_str(), &given) || !json_object_is_type(given, json_type_int))
            json_object_object_add(o, key_name(k).c_str(), json_object_new_int(1));
    }
    if (!key.empty())
        json_object_object_add(o, key.c_str(), json_tokener_parse(value));
    std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
    json_object_put(o);
    return text;
}

int key_value(const KeyRoute &r, const std::string &key) {
    json_object *o = json_tokener_parse(body_with(r, "", "").c_str()), *v = nullptr;
    json_object_object_get_ex(o, key.c_str(), &v);
    const int n = json_object_get_int(v);
    json_object_put(o);
    return n;
}

// What a key that may hold any integer is compared with: the body with the
// row's first key of a bounded range at -1, or, when it has none, a body the
// route cannot read.
std::string refusal(const KeyRoute &r) {
    std::istringstream keys(r.keys);
    for (std::string k; keys >> k;)
        if (k.back() != '*' && k.back() != '#')
            return body_with(r, k, "-1");
    return "[]";
}

class KeyType : public StoreEffect {
protected:
    bool same(const Effect &a, const Effect &b) { return a == b && a.reply == b.reply; }

    template <size_t N> void check(const KeyRoute (&routes)[N]) {
        for (const KeyRoute &r : routes) {
            SCOPED_TRACE(r.path);
            const std::string valid = body_with(r, "", "");
            if (r.setup_path) {
                ASSERT_NE(effect_of(r.setup_path, r.setup_body).writes, std::vector<std::string>{});
            }
            // The first request may create the rows that the next ones only rewrite.
            effect_of(r.path, valid);
            const Effect acted = effect_of(r.path, valid);
            std::istringstream keys(r.keys);
            for (std::string k; keys >> k;) {
                SCOPED_TRACE(k);
                const std::string key = key_name(k);
                const bool count = k.back() == '#';
                const Effect refused = k.back() == '*' ? effect_of(r.path, refusal(r)) : effect_of(r.path, body_with(r, key, "-1"));
                if (!count) {
                    EXPECT_EQ(refused.writes, std::vector<std::string>{});
                    EXPECT_EQ(refused.requests, std::vector<std::string>{});
                }
                EXPECT_FALSE(same(acted, refused)) << "the valid body is refused too: " << ::testing::PrintToString(acted);
                for (const char *value : kNotAKey) {
                    SCOPED_TRACE(value);
                    const Effect e = effect_of(r.path, body_with(r, key, value));
                    EXPECT_EQ(e, refused);
                    EXPECT_EQ(e.reply, refused.reply);
                }
                // Pages may send the digits as text.
                const std::string digits = "\"" + std::to_string(key_value(r, key)) + "\"";
                EXPECT_EQ(effect_of(r.path, body_with(r, key, digits.c_str())), acted);
                if (k.back() != '*') {
                    const Effect minus = effect_of(r.path, body_with(r, key, "\"-1\""));
                    EXPECT_EQ(minus, refused) << "the text \"-1\"";
                    EXPECT_EQ(minus.reply, refused.reply) << "the text \"-1\"";
                    continue;
                }
                // A key that may hold any integer takes the text of -1 and of
                // the largest integer as that integer (the integer sent twice:
                // the first may create a row that the next ones only rewrite).
                for (const std::string n : {"-1", "2147483647"}) {
                    SCOPED_TRACE(n);
                    effect_of(r.path, body_with(r, key, n.c_str()));
                    const Effect as_int = effect_of(r.path, body_with(r, key, n.c_str()));
                    const Effect as_text = effect_of(r.path, body_with(r, key, ("\"" + n + "\"").c_str()));
                    EXPECT_EQ(as_text, as_int);
                    EXPECT_EQ(as_text.reply, as_int.reply);
                }
            }
        }
    }
};

const KeyRoute kCamera[] = {
    {"/2000", "chnid"},
    {"/2003", "id", R"({"id": 10, "name": "Edited", "enable": 1, "camProtocol": 2, "ipAddr": "10.0.0.9", "managePort": 9000, "transmitProtocol": 3, "syncTime": 257, "mac_addr": "cc:dd", "poechannel": 4, "physicalport": 2, "otherPoe": 1})"},
    {"/2004", "id", R"({"id": 1, "camProtocol": 7, "name": "N", "enable": 1, "transmitProtocol": 0})"},
    {"/2005", "chnid"},
    {"/2009", "chnid"},
    {"/2010", "id", R"({"id": 4, "mainFramerate": 25, "mainBitrate": 4096, "subEnable": 1, "audioEnable": 0, "mainResWidth": 1920, "mainResHeight": 1080})"},
    {"/2013", "chnid", R"({"time": "2024-12-31 23:59:59", "chnid": 63, "streamType": 2})"},
    {"/2017", "id", R"({"id": 7, "userName": "root", "password": "pw7"})"},
    {"/2025", "id"},
    {"/2031", "id"},
    {"/2035", "channel", R"({"channel": 3})"},
    {"/2036", "channel", R"({"start": 0, "end": 0, "schedule_motion": [[["01:00","02:00",1]]]})"},
    {"/2037", "id"},
    {"/2038", "id"},
    {"/2039", "id"},
    {"/2040", "cnt#", R"({"enable": 1, "cnt": 1, "chnid": [2], "area": [{"enable": 1, "right": 10}]})"},
    {"/2047", "cnt#", R"({"chnid": [1], "type": 0})"},
    {"/2050", "area_id"},
    {"/2053", "chnid"},
    {"/2056", "chnid"},
    {"/2057", "chnid"},
    {"/2058", "chnid"},
    {"/2060", "chnid"},
    {"/2061", "chnid"},
    {"/2062", "chnid"},
    {"/2065", "chnid"},
    {"/2068", "chnid"},
    {"/2073", "id"},
    {"/2074", "id"},
    {"/2077", "chnId"},
    {"/3000", "chnid"},
    {"/3001", "id", R"({"id":2,"brightness":100,"contrast":100,"saturation":100})"},
    {"/3304", "id", R"({"id":3,"enable":1,"ipAddr":"10.0.0.3","managePort":81,"password":"new"})"},
};

const KeyRoute kPlaybackPtz[] = {
    {"/4000", "channelId* sid*", R"({"streamType": 0, "time": "2024-05-01 10:00:00", "endTime": "2024-05-01 11:00:00"})"},
    {"/4001", "channelId* sid*", R"({"channelId":2,"sid":17,"startTime":"2024-05-01 10:00:00","endTime":"2024-05-01 11:00:00","playTime":"2024-05-01 10:10:00"})"},
    {"/4005", "sid*"},
    {"/4007", "num#", R"({"chind": 0, "num": 2, "sessionId": [4, 5], "speed": [2, 4]})"},
    {"/4011", "id", R"({"id":2,"streamType":0,"streamFrom":0})"},
    {"/4022", "num#", R"({"num": 1, "sid": [7], "speed": 2})"},
    {"/4023", "sid*"},
    {"/4025", "ch* sid*"},
    {"/4026", "ch* sid*"},
    {"/5000", "channelId streamId*", R"({"channelId": 1, "action": 3, "panSpeed": 4})"},
    {"/5001", "channelId presetId streamId*", R"({"channelId": 0, "action": 22, "presetId": 2, "name": "N", "fisheyeType": 1, "streamId": 0, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})"},
    {"/5002", "streamId* tourid* chn"},
    {"/5003", "streamId* tourid* chn"},
    {"/5004", "tourid* chn"},
    {"/5005", "streamId* chn", R"({"fisheyeType": 1})"},
    {"/5009", "chnid"},
    {"/5010", "chnid"},
    {"/5011", "chnId"},
    {"/5012", "chnId"},
};

const KeyRoute kEventsA[] = {
    {"/6002", "camId"},
    {"/6010", "chnid"},
    {"/6013", "camId"},
    {"/6016", "camId", R"({"camId": 4, "enable": 2, "triAlarms": 9, "interval": 0})"},
    {"/6017", "camId", R"({"camId": 3, "enable": 1, "schedule": []})"},
    {"/6021", "alarmId"},
    {"/6022", "alarmId copyCnt#", R"({"alarmId":1,"name":"siren","enable":1,"type":1,"durationTime":30,"copyCnt":1,"copyChn":[2]})"},
    {"/6023", "id"},
    {"/6024", "chnid"},
    {"/6025", "chnid", R"({"chnid": 4, "alarmCnt": 1, "dialog": [{"alarmId": 0, "interval": 5}], "alarm": [{"alarmEnable": 1, "alarmType": 1, "alarmName": "door"}]})"},
    {"/6026", "alarmId"},
    {"/6027", "alarmId copyCnt#", R"({"alarmType": 1, "name": "in", "copyChn": [2]})"},
    {"/6028", "chnid"},
    {"/6029", "chnid", R"({"chnid": 2, "alarmCnt": 3, "alarm": [{}, {}, {"alarmName": "third"}]})"},
    {"/6031", "id", R"({"id":0,"enable":1,"type":0})"},
    {"/6033", "alarmId chnid"},
    {"/6041", "cnt*", R"({"cnt":1,"chnid":[63],"recordplanmode":2})"},
    {"/6045", "cnt#", R"({"chnid": [2], "camAnr": 0, "prevRecordOn": 1, "prevRecordDuration": 5, "postRecordOn": 1, "postRecordDuration": 5, "audioEnable": 0, "recordStreamType": 0})"},
    {"/6050", "chnid"},
    {"/6051", "cnt#", R"({"chnid": [2], "connectType": 1, "baudRate": 9600, "dataBits": 8, "stopBits": 1, "parityType": 2, "protocol": 13, "address": 7})"},
    {"/6055", "chn tourid"},
    {"/6056", "chn streamId* tourid"},
    {"/6057", "streamId* tourid chn"},
    {"/6072", "id", R"({"id": 0, "type": 2})", "/6071",
     R"({"name": "op", "password": "795f3202b17cb6bc3d4b771d8c6c9eaf", "type": 1, "permission": -1,)"
     R"( "remotePermission": 0, "remoteLiveView": 1})"},
    {"/6073", "id", R"({"id":1,"type":2})"},
    {"/6083", "chnid"},
    {"/6091", "camId", R"({"camId": 2, "enable": 1, "type": 1, "triActions": 3, "triChannels": "0110"})"},
    {"/6093", "camId", R"({"camId": 2, "enable": 1, "type": 0, "volume": 40, "duration": 5, "onEvent": 1, "offEvent": 0, "ongoingEvent": 1, "triActions": 1, "triChannels": "1"})"},
    {"/6094", "chnid"},
    {"/6095", "chnid copyCnt#", R"({"enable": 1, "copyChn": [2]})"},
    {"/6096", "chnid"},
    {"/6097", "chnid"},
    {"/6098", "id"},
};

const KeyRoute kEventsB[] = {
    {"/6112", "chnid"},
    {"/6113", "camId"},
    {"/6114", "camId"},
    {"/6115", "id", R"({"id": 4})"},
    {"/6116", "id", R"({"id": 63})"},
    {"/6117", "chnid"},
    {"/6118", "camId"},
    {"/6119", "camId"},
    {"/6121", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6122", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6123", "cnt#", R"({"cnt": 4, "chnid": [1, 2, 70], "triAlarms": 5})"},
    {"/6125", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6126", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6127", "camId cnt#", R"({"camId": 2, "type": 1, "triAlarms": 9, "triChannels": "1111", "cnt": 1, "chnid": [1]})"},
    {"/6130", "id"},
    {"/6131", "chnid"},
    {"/6132", "channel"},
    {"/6133", "chnid"},
    {"/6134", "channel"},
    {"/6135", "chnid"},
    {"/6136", "channel"},
    {"/6137", "chnid"},
    {"/6138", "channel"},
    {"/6139", "chnid"},
    {"/6140", "channel"},
    {"/6141", "chnid"},
    {"/6142", "channel"},
    {"/6143", "chnid"},
    {"/6144", "channel"},
    {"/6145", "chnid"},
    {"/6146", "channel"},
    {"/6147", "chnid"},
    {"/6148", "chnid"},
    {"/6149", "chnid"},
    {"/6150", "channel"},
    {"/6151", "channel"},
    {"/6152", "camId", R"({"camId": 3, "schedule": [[["04:00", "05:00"]]]})"},
    {"/6154", "channel"},
    {"/6157", "channel"},
    {"/6159", "camId", R"({"chnid": [2]})"},
    {"/6160", "acto_ptz_channel* chn_id"},
    {"/6161", "chn_id"},
    {"/6162", "acto_ptz_channel chn_id"},
    {"/6164", "chn_id", R"({"type": 2, "chn_id": 6, "ptzChannel": [4, -1, 77]})"},
    {"/6165", "camId cnt#", R"({"chnid": [2]})"},
    {"/6167", "camId cnt#", R"({"chnid": [2]})"},
    {"/6170", "camId"},
    {"/6171", "chnid"},
    {"/6172", "channel"},
    {"/6173", "area_id", R"({"chan_id": 63, "area_id": 24})"},
    {"/6177", "cnt#", R"({"resolution": 2, "interval": 30, "interval_unit": 1, "expiration_date": 7, "cnt": 3, "chnid": [4, 9, 70]})"},
    {"/6179", "chnid"},
    {"/6180", "chnid"},
    {"/6181", "chnid"},
    {"/6182", "chnid"},
    {"/6183", "cnt#", R"({"cnt": 2, "plate": ["A1", "B%202"]})"},
    {"/6184", "cnt#", R"({"cnt": 3, "plate": [["black", "A1"], ["white", "B%202"], ["visitor", "C3"]]})"},
    {"/6185", "cnt#"},
    {"/6186", "chnid"},
    {"/6189", "chnid"},
    {"/6190", "chnid"},
    {"/6191", "chnid"},
    {"/6192", "chnid"},
    {"/6193", "chnid"},
    {"/6194", "channel"},
    {"/6195", "chnid"},
    {"/6198", "chnid"},
    {"/6200", "num#", R"({"num": 1, "port": [9]})"},
    {"/6201", "num#", R"({"num": 1, "port": [9], "address": ["a"], "directory": ["/d"]})"},
    {"/6206", "num#", R"({"num": 1, "port": [1]})"},
    {"/6324", "id", R"({"id":3,"name":"Chime"})"},
    {"/6325", "id"},
    {"/6997", "id", R"({"id": 5})"},
};

// Routes whose body is the bare number of a channel, input or disk: only a
// whole decimal number names one; "1x", "1.5", "1e0", a text or a list are
// answered as a number out of range.
const char *const kNumberRoutes[] = {"/3002", "/4014", "/4015", "/4016", "/4017", "/4024", "/6090", "/6092"};
const char *const kNotANumber[] = {"1x", "1.5", "1e0", "\"1\"", "[1]", "{\"chnid\": 1}", "0x1", "true"};

TEST_F(KeyType, NumberBodiesAreWholeNumbers) {
    for (const char *path : kNumberRoutes) {
        SCOPED_TRACE(path);
        effect_of(path, "1");
        const Effect acted = effect_of(path, "1"), refused = effect_of(path, "-1");
        EXPECT_EQ(refused.writes, std::vector<std::string>{});
        EXPECT_EQ(refused.requests, std::vector<std::string>{});
        EXPECT_FALSE(same(acted, refused)) << "the number 1 is refused too";
        for (const char *body : kNotANumber) {
            SCOPED_TRACE(body);
            const Effect e = effect_of(path, body);
            EXPECT_EQ(e, refused);
            EXPECT_EQ(e.reply, refused.reply);
        }
    }
}

// A plain value that a route reads with the default 0 takes the text "-1" as
// the integer -1: the store holds what the integer -1 stores, not what 0
// does. Each body holds the value at "@".
const char *const kPlainValues[][2] = {
    {"/6063", R"({"alarm": {"camId": 1, "name": "door", "type": 1, "enable": @}})"},
    {"/3303", R"({"wizardEnable": @})"},
    {"/7031", R"({"enable": @, "smtpPort": 25, "enableTls": 0, "enableAttach": 0, "captureInterval": 5})"},
};

TEST_F(KeyType, NumberTextsOfPlainValuesAreTheirInteger) {
    const auto stored = [&] {
        std::string all;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_,
                           "SELECT kind || ' ' || key || ' ' || id || ' ' || hex(data) FROM records"
                           " UNION ALL SELECT name || '=' || value FROM params ORDER BY 1",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            all += reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) + std::string("\n");
        sqlite3_finalize(st);
        return all;
    };
    for (const auto &row : kPlainValues) {
        const char *path = row[0];
        SCOPED_TRACE(path);
        const auto body = [&](const char *value) {
            std::string b = row[1];
            return b.replace(b.find('@'), 1, value);
        };
        const Effect as_int = effect_of(path, body("-1"));
        EXPECT_NE(as_int.writes, std::vector<std::string>{});
        const std::string minus = stored();
        effect_of(path, body("0"));
        EXPECT_NE(stored(), minus) << "the integer -1 stores what 0 does";
        const Effect as_text = effect_of(path, body("\"-1\""));
        EXPECT_EQ(as_text, as_int);
        EXPECT_EQ(as_text.reply, as_int.reply);
        EXPECT_EQ(stored(), minus);
    }
}

TEST_F(KeyType, CameraKeysOfAnotherTypeNameNothing) { check(kCamera); }
TEST_F(KeyType, PlaybackPtzKeysOfAnotherTypeNameNothing) { check(kPlaybackPtz); }
TEST_F(KeyType, EventsAKeysOfAnotherTypeNameNothing) { check(kEventsA); }
TEST_F(KeyType, EventsBKeysOfAnotherTypeNameNothing) { check(kEventsB); }

} // namespace
