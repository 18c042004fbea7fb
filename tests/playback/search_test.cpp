// Record search end to end: the search record sent for "/4000", the end of
// the previous search session, the result list, further pages and the
// minute timeline of one day.
#include "playback_test.h"

#include "playback_records.h"
#include "strict_json.h"
#include "utf8_cases.h"

namespace {
class Search : public PlaybackTest {};

// Baseline search body carrying all five keys the route requires. Its sid of -1 names no earlier
// session, so only the 1159 search request is sent.
const std::string kSearch = "{\"channelId\": 3, \"sid\": -1, \"streamType\": 0, \"time\": \"2024-05-01 00:00:00\", "
                            "\"endTime\": \"2024-05-01 23:59:59\"}";

// Builds one record_section in the form the scripted core service returns it. The times go through
// set_text into the record's fixed-size text fields.
record_section section(int cam, int sid, int type, int lock, const std::string &start, const std::string &end) {
    record_section s{};
    s.camId = cam;
    s.sid = sid;
    s.recordType = type;
    s.lock = lock;
    set_text(s.startTime, start);
    set_text(s.endTime, end);
    return s;
}

// Parses the body and sets `key` to `value`, which is parsed as JSON, so "32" becomes a number and
// not a string. json-c replaces a key that already exists. The result is printed in plain form.
std::string with(const std::string &body, const std::string &key, const std::string &value) {
    json_ptr o(json_tokener_parse(body.c_str()));
    json_object_object_add(o.get(), key.c_str(), json_tokener_parse(value.c_str()));
    return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN);
}

// Each case rewrites the channel count and checks the 1159 payload byte by byte. The first 64
// bytes hold one '0' or '1' character per channel, up to the device's channel count and at most
// 64, and the rest of the 64 bytes are NUL. For example, 32 channels with channelId 3 gives three
// '0', a '1', 28 '0' and then 32 NUL bytes. A channelId equal to the count marks no channel.
// Stream type 1 is sent as 1, but type 2 is sent as 0.
TEST_F(Search, SearchRecordFromTheBody) {
    struct Case {
        const char *name;
        int channels;
        std::string body;
        std::string chn; // the 64-byte channel selection
        int stream;
    } cases[] = {
        {"channel 3 of 32", 32, kSearch, std::string(3, '0') + "1" + std::string(28, '0') + std::string(32, '\0'), 0},
        {"16-channel device", 16, kSearch, "0001" + std::string(12, '0') + std::string(48, '\0'), 0},
        {"channel at the count", 32, with(kSearch, "channelId", "32"), std::string(32, '0') + std::string(32, '\0'), 0},
        {"64 channels, the last", 64, with(kSearch, "channelId", "63"), std::string(63, '0') + "1", 0},
        {"more than 64", 100, with(kSearch, "channelId", "0"), "1" + std::string(63, '0'), 0},
        {"sub stream", 32, with(kSearch, "streamType", "1"), std::string(3, '0') + "1" + std::string(28, '0') + std::string(32, '\0'), 1},
        {"stream type 2 is main", 32, with(kSearch, "streamType", "2"), std::string(3, '0') + "1" + std::string(28, '0') + std::string(32, '\0'), 0},
    };
    // Scripted once before the loop, so every case gets the same short reply.
    core.script(1159, "zero=79"); // no whole record
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own channel count in the store, and a cleared journal so that
        // payload() finds exactly one 1159 request.
        set_channels(c.channels);
        core.clear_journal();
        EXPECT_EQ(post("/4000", c.body).out, kJson + "{ \"status\": \"NO MATCHES\" }");
        EXPECT_EQ(codes(), std::vector<int32_t>{1159});
        std::string p = payload(1159);
        // The 216-byte layout: 64 bytes of channel text, five little-endian 32-bit words at
        // offsets 64 to 83, a 32-byte start-time field at 84 and an end-time field at 116, each
        // NUL-padded after its 19 characters, then 68 zero bytes.
        ASSERT_EQ(p.size(), 216u);
        EXPECT_EQ(p.substr(0, 64), c.chn);
        EXPECT_EQ(le_at(p, 64, 4), 0);
        EXPECT_EQ(le_at(p, 68, 4), 1);
        EXPECT_EQ(le_at(p, 72, 4), c.stream);
        EXPECT_EQ(le_at(p, 76, 4), -1);
        EXPECT_EQ(le_at(p, 80, 4), -1);
        EXPECT_EQ(p.substr(84, 32), "2024-05-01 00:00:00" + std::string(13, '\0'));
        EXPECT_EQ(p.substr(116, 32), "2024-05-01 23:59:59" + std::string(13, '\0'));
        EXPECT_EQ(p.substr(148), std::string(68, '\0'));
    }
}

// Running the store program with "create" under the test root must leave a device row describing
// 32 cameras. The row is read back through the store API.
TEST_F(Search, FreshStoreDescribesThirtyTwoChannels) {
    auto r = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, {{"NVR_ROOT", root.dir()}}, "");
    ASSERT_EQ(r.exit_code, 0);
    device d{};
    in_store([&] { EXPECT_EQ(db_get_device(VODAVED_DB, &d), 0); });
    EXPECT_EQ(d.max_cameras, 32);
}

// A sid of 0 or more names a session to end before searching. The order is 1160 with a
// playback_ctrl listing that one sid, then 1903 with the sid as one little-endian word, then the
// 1159 search. A sid of 12 gives the same order with le32(12).
TEST_F(Search, APreviousSessionIsEndedFirst) {
    // A one-byte reply is shorter than one record, so the search reports NO MATCHES.
    core.script(1159, "zero=1");
    EXPECT_EQ(post("/4000", with(kSearch, "sid", "0")).out, kJson + "{ \"status\": \"NO MATCHES\" }");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].code, 1160);
    playback_ctrl ctrl{};
    ctrl.sid[0] = 0;
    ctrl.count = 1;
    EXPECT_EQ(j[0].data, bytes_of(ctrl));
    EXPECT_EQ(j[1].code, 1903);
    EXPECT_EQ(j[1].data, le32(0));
    EXPECT_EQ(j[2].code, 1159);

    core.clear_journal();
    post("/4000", with(kSearch, "sid", "12"));
    EXPECT_EQ(codes(), (std::vector<int32_t>{1160, 1903, 1159}));
    EXPECT_EQ(payload(1903), le32(12));
}

// hex_of appends the second and third records after the first "data=" record, and the trailing
// "0000" adds two bytes that make no whole record and are ignored. The expected reply takes sid
// from the first record (41) and camId from the last record (5).
TEST_F(Search, ResultList) {
    core.script(1159, data_of(section(2, 41, 1, 0, "2024-05-01 01:00:00", "2024-05-01 02:00:00")) +
                          hex_of(section(2, 42, 2, 1, "2024-05-01 03:00:00", "2024-05-01 04:00:00")) +
                          hex_of(section(5, 43, 4, 0, "2024-05-01 05:00:00", "2024-05-01 06:00:00")) + "0000");
    EXPECT_EQ(post("/4000", kSearch).out,
              kJson + "{ \"status\": \"OK\", \"camId\": 5, \"sectionNum\": 3, \"sid\": 41, \"section\": [ "
                      "{ \"startTime\": \"2024-05-01 01:00:00\", \"endTime\": \"2024-05-01 02:00:00\", \"recordType\": 1, \"lock\": 0 }, "
                      "{ \"startTime\": \"2024-05-01 03:00:00\", \"endTime\": \"2024-05-01 04:00:00\", \"recordType\": 2, \"lock\": 1 }, "
                      "{ \"startTime\": \"2024-05-01 05:00:00\", \"endTime\": \"2024-05-01 06:00:00\", \"recordType\": 4, \"lock\": 0 } ] }");

    // Time texts are read no further than their 20-byte fields.
    record_section full = section(1, 7, 1, 0, "", "");
    // Filling both fields completely leaves no NUL terminator in either field. The reply text must
    // still stop at 20 characters.
    memset(full.startTime, '9', sizeof full.startTime);
    memset(full.endTime, '8', sizeof full.endTime);
    core.script(1159, data_of(full));
    auto out = post("/4000", kSearch).out;
    EXPECT_NE(out.find("\"startTime\": \"" + std::string(20, '9') + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"endTime\": \"" + std::string(20, '8') + "\""), std::string::npos) << out;
}

// Deleting any one required key, an empty body or an unparseable body each yields empty output and
// no request to the core service. Once the body is accepted, the two scripted replies without
// usable data yield kJsonError instead.
TEST_F(Search, RefusedBodiesAndTimeOut) {
    for (const char *key : {"channelId", "sid", "streamType", "time", "endTime"}) {
        SCOPED_TRACE(key);
        json_ptr o(json_tokener_parse(kSearch.c_str()));
        json_object_object_del(o.get(), key);
        EXPECT_EQ(post("/4000", json_object_to_json_string(o.get())).out, "");
    }
    EXPECT_EQ(post("/4000", "").out, "");
    EXPECT_EQ(post("/4000", "{channelId").out, "");
    EXPECT_TRUE(core.journal().empty());

    core.script(1159, "none");
    EXPECT_EQ(post("/4000", kSearch).out, kJsonError);
    core.script(1159, "null");
    EXPECT_EQ(post("/4000", kSearch).out, kJsonError);
}

// /4023 sends 1161 as five words: sid, page, then three zeros. With "{}" every missing key is sent
// as 0, giving 20 zero bytes. An empty body sends nothing.
TEST_F(Search, NextPage) {
    core.script(1161, data_of(section(9, 77, 1, 0, "a", "b")));
    EXPECT_EQ(post("/4023", "{\"sid\": 77, \"page\": 2}").out,
              kJson + "{ \"status\": \"OK\", \"camId\": 9, \"sectionNum\": 1, \"sid\": 77, \"section\": [ "
                      "{ \"startTime\": \"a\", \"endTime\": \"b\", \"recordType\": 1, \"lock\": 0 } ] }");
    EXPECT_EQ(payload(1161), words({77, 2, 0, 0, 0}));

    core.clear_journal();
    post("/4023", "{}");
    EXPECT_EQ(payload(1161), std::string(20, '\0'));
    core.clear_journal();
    EXPECT_EQ(post("/4023", "").out, "");
    EXPECT_TRUE(core.journal().empty());
    core.script(1161, "none");
    EXPECT_EQ(post("/4023", "{}").out, kJsonError);
}

// The timeline replies answer no request of the module; the core service
// may send them to any waiting request, here the page request.
class Timeline : public PlaybackTest {
protected:
    // now - now % 86400 is the start of the current UTC day, so minute 90 gives that date at
    // "01:30:00".
    std::string day(int minute) {
        time_t now = time(nullptr);
        return utc_text(now - now % 86400 + minute * 60);
    }
    std::string sect(int from, int to, int type) {
        // Minute 1440 would roll over to the next day's 00:00:00, so the section end is written as
        // the same date with "24:00:00". The first 11 characters are "YYYY-MM-DD " including the
        // space.
        std::string end = to == 1440 ? day(0).substr(0, 11) + "24:00:00" : day(to);
        return "{ \"startTime\": \"" + day(from) + "\", \"endTime\": \"" + end + "\", \"recordType\": " +
               std::to_string(type) + " }";
    }
};

// The page request is answered by a timeline reply, code 8101 or 8501. Its record is camId 7
// followed by one type byte per minute of the day, and each run of equal non-zero bytes becomes a
// section. Runs of different types that meet, such as at minute 10, stay separate. A one-minute
// run in minute 1439 is expected to yield no section.
TEST_F(Timeline, SectionsOfTheMinuteMap) {
    struct Run {
        int from, to, type;
    };
    struct Case {
        const char *name;
        std::vector<Run> runs;
        std::vector<Run> want;
    } cases[] = {
        {"two sections", {{60, 120, 1}, {300, 360, 2}}, {{60, 120, 1}, {300, 360, 2}}},
        {"meeting at minute 10", {{0, 10, 1}, {10, 20, 3}}, {{0, 10, 1}, {10, 20, 3}}},
        {"the whole day", {{0, 1440, 2}}, {{0, 1440, 2}}},
        {"up to the last minute", {{1000, 1440, 5}}, {{1000, 1440, 5}}},
        {"a change at the last minute", {{1400, 1439, 1}, {1439, 1440, 2}}, {{1400, 1439, 1}}},
        {"all zero", {}, {}},
    };
    for (int code : {8101, 8501}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(code) + " " + c.name);
            // Minute m lives at byte 4 + m, after the 4-byte camId.
            std::string rec = le32(7) + std::string(1440, '\0');
            for (const auto &r : c.runs)
                for (int m = r.from; m < r.to; ++m)
                    rec[size_t(4 + m)] = char(r.type);
            // Pads with zeros to the record length of each code, 2888 bytes for 8101 and 1448 for
            // 8501. Both lengths lie past the 1444 bytes of camId and minute map.
            rec.resize(code == 8101 ? 2888 : 1448, '\0');
            core.script(1161, "code=" + std::to_string(code) + " data=" + hex_of(rec));
            std::string list;
            for (const auto &r : c.want)
                list += (list.empty() ? "" : ", ") + sect(r.from, r.to, r.type);
            // An empty map gives NO MATCHES. Timeline replies carry no sid key.
            EXPECT_EQ(post("/4023", "{}").out,
                      kJson + "{ \"status\": \"" + (c.want.empty() ? "NO MATCHES" : "OK") +
                          "\", \"camId\": 7, \"sectionNum\": " + std::to_string(c.want.size()) + ", \"section\": [" +
                          (list.empty() ? " ]" : " " + list + " ]") + " }");
        }
    }
}

// 4 + 1439 = 1443 bytes is one byte short of a full minute map, so the reply is rejected with
// kJsonError.
TEST_F(Timeline, ShortMapIsNoAnswer) {
    std::string rec = le32(7) + std::string(1439, '\x01');
    core.script(1161, "code=8501 data=" + hex_of(rec));
    EXPECT_EQ(post("/4023", "{}").out, kJsonError);
}
// Section times come as the core service sent them; each byte that starts
// no character becomes U+FFFD, at any offset of the text and at the field's
// end.
TEST_F(Search, SectionTimesThatAreNotUtf8AreMended) {
    // utf8_field_cases is built for 20-byte fields, so the two must agree.
    static_assert(sizeof(record_section::startTime) == 20 && sizeof(record_section::endTime) == 20);
    const std::vector<Utf8FieldCase> cases = utf8_field_cases(20);
    // Each record uses two cases, one for startTime and one for endTime, so count rounds up. With
    // 5 cases, count is 3 and indices 0 to 5 are used, and text_case wraps index 5 to case 0.
    const size_t count = (cases.size() + 1) / 2;
    auto text_case = [&](size_t k) -> const Utf8FieldCase & { return cases[k % cases.size()]; };
    std::string data;
    for (size_t i = 0; i < count; ++i) {
        record_section s = section(3, 41, 1, 0, "", "");
        put_field(s.startTime, text_case(2 * i).bytes);
        put_field(s.endTime, text_case(2 * i + 1).bytes);
        data += hex_of(s);
    }
    core.script(1159, "data=" + data);
    const std::string out = post("/4000", kSearch).out;
    // The whole reply must pass the strict JSON check before it is parsed.
    ASSERT_EQ(strict_json_reply_fault(out), "") << out;
    // Parsing starts after the kJson header.
    json_ptr reply(json_tokener_parse(out.c_str() + kJson.size()));
    json_object *list = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(reply.get(), "section", &list)) << out;
    ASSERT_TRUE(json_object_is_type(list, json_type_array)) << out;
    ASSERT_EQ(json_object_array_length(list), count);
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < 2; ++k) {
            const char *key = k ? "endTime" : "startTime";
            json_object *v = nullptr;
            json_object_object_get_ex(json_object_array_get_idx(list, i), key, &v);
            // A missing key compares as "<missing>", so it shows as a mismatch rather than a null
            // dereference.
            EXPECT_EQ(std::string(v ? json_object_get_string(v) : "<missing>"), text_case(2 * i + k).want)
                << "section " << i << " " << key << ": " << text_case(2 * i + k).what;
        }
}

} // namespace
