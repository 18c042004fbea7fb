/*
 * Tests the event converters that move copy-channel flags, alarm-output texts, white-light tables,
 * HTTP-notification records and PTZ actions between JSON bodies, fixed C records and the store.
 * Most cases first fill the destination records with a byte pattern, then run a converter and
 * check three things: which fields it wrote, where texts are cut to a field's size, and that a
 * refused call leaves the pattern in place. Fixture tests run with a temporary root placed in the
 * environment and close every open store in TearDown. Round trips go record, then JSON, then
 * record, and compare raw bytes or plain JSON text.
 */
#include "json_ptr.h"
#include "store_records.h"
#include "temp_root.h"
#include "web_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A parse failure counts as a failed expectation that shows the text. It still returns the empty
// pointer, so the calling test carries on and fails at its own checks.
json_ptr parse(const std::string &text) {
    json_ptr o(json_tokener_parse(text.c_str()));
    EXPECT_TRUE(o) << text;
    return o;
}

// Gives the compact text form, so whole outputs can be compared as strings. json-c's default
// escaping stays in, which is why the expected URLs later show escaped slashes.
std::string plain(json_object *o) { return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN); }

class EventConverters : public ::testing::Test {
protected:
    // Members are built in declaration order, so the temporary root exists before env hands its
    // directory to the code under test.
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    // Runs before the members are destroyed, so stores opened through VODAVED_DB are closed while
    // the temporary root still exists.
    void TearDown() override { vdb_close_all(); }
};

// Wraps the whole per-channel table so white_table can allocate it on the heap and fill it with
// one memset.
struct WhiteTable {
    whiteled_params e[MAX_CHANNELS][EVENT_ENTRIES];
};

std::unique_ptr<WhiteTable> white_table(unsigned char fill) {
    auto t = std::make_unique<WhiteTable>();
    // Every byte takes the fill value, so an unwritten int field reads as that byte repeated: a
    // fill of 0x22 gives an id of 0x22222222, as checked further down.
    std::memset(t.get(), fill, sizeof(WhiteTable));
    return t;
}

} // namespace

// A bit n is set for each of the first copyCnt elements of copyChn that is an integer from 0 to
// 63. A count of zero or less, a missing key or an array that is not a list gives 0, and a count
// larger than the array stops at the array's end.
TEST(CopyFlag, BoundedByCountArrayAndChannels) {
    // Seventy zeros, except that index 64 holds 5. Only the first 64 elements are read, so the 5
    // is never seen and the zeros give just bit 0, which is 0x1.
    std::string seventy = "[";
    for (int i = 0; i < 70; i++)
        seventy += std::string(i ? "," : "") + (i == 64 ? "5" : "0");
    seventy += "]";
    struct {
        std::string body;
        uint64_t want;
    } cases[] = {
        {R"({"copyCnt":3,"copyChn":[0,63,64]})", (1ULL << 0) | (1ULL << 63)},
        {R"({"copyCnt":1,"copyChn":[64]})", 0}, // 64 is no channel, and never channel 0
        {R"({"copyCnt":3,"copyChn":[64,128,5]})", 1ULL << 5},
        {R"({"copyCnt":0,"copyChn":[1,2]})", 0},
        {R"({"copyCnt":-2,"copyChn":[1,2]})", 0},
        {R"({"copyCnt":5,"copyChn":[1,2,3]})", 0xe},
        {R"({"copyCnt":2,"copyChn":[1,2,3]})", 0x6},
        {R"({"copyCnt":2,"copyChn":[-1,"x",4]})", 0},
        {R"({"copyCnt":6,"copyChn":[null,"0",{},[0],true,4]})", 1ULL << 4}, // only a number names a channel
        {R"({"copyCnt":2})", 0},
        {R"({"copyCnt":2,"copyChn":7})", 0},
        {R"({"copyChn":[1]})", 0},
        {R"({"copyCnt":70,"copyChn":)" + seventy + "}", 0x1}, // element 64 lies past 64
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.body);
        json_ptr o = parse(c.body);
        // For example, copyCnt 5 over [1,2,3] reads all three elements, giving bits 1, 2 and 3 =
        // 0xe. copyCnt 2 stops after [1,2], giving 0x6.
        EXPECT_EQ(get_copy_flag_by_json(o.get(), "copyChn", "copyCnt"), c.want);
    }
    // A null body gives an empty mask rather than an error.
    EXPECT_EQ(get_copy_flag_by_json(nullptr, "copyChn", "copyCnt"), 0u);
}

TEST(AlarmOutputs, RoundTripAndMissingElementsReadEmpty) {
    std::string a(64, '1'), b = std::string(10, '0') + "1";
    json_ptr out(get_event_chn_alarmout_object(a.c_str(), b.c_str()));
    json_ptr body(json_object_new_object());
    // The body takes over the reference it is given, so json_object_get adds one and out can still
    // be printed afterwards.
    json_object_object_add(body.get(), "triChnAlarms", json_object_get(out.get()));
    event_chn_alarmout recs[2];
    // The 0x7f pattern shows which fields the converter writes.
    std::memset(recs, 0x7f, sizeof recs);
    // The given id (9) goes into both records, and index is the element's position in the array.
    ASSERT_EQ(get_event_chn_alarmout_by_object(9, body.get(), "triChnAlarms", recs), 0);
    EXPECT_EQ(recs[0].id, 9);
    EXPECT_EQ(recs[1].index, 1);
    EXPECT_EQ(std::string(recs[0].value), a);
    EXPECT_EQ(std::string(recs[1].value), b);
    // Building the JSON again from the stored fields must reproduce the original text exactly.
    json_ptr again(get_event_chn_alarmout_object(field_text(recs[0].value), field_text(recs[1].value)));
    EXPECT_EQ(plain(again.get()), plain(out.get()));

    struct {
        const char *body;
        const char *v0, *v1;
    } cases[] = {
        {R"({"t":["01"]})", "01", ""},
        {R"({"t":[]})", "", ""},
        {R"({"t":"01"})", "", ""},
        {R"({"t":[5,null]})", "", ""},
    };
    // A missing element, a non-string element or a key that is not an array each give an empty
    // text. The call still succeeds and still sets id and index on both records.
    for (auto &c : cases) {
        SCOPED_TRACE(c.body);
        json_ptr o = parse(c.body);
        std::memset(recs, 0x7f, sizeof recs);
        ASSERT_EQ(get_event_chn_alarmout_by_object(2, o.get(), "t", recs), 0);
        EXPECT_STREQ(recs[0].value, c.v0);
        EXPECT_STREQ(recs[1].value, c.v1);
        EXPECT_EQ(recs[1].id, 2);
        EXPECT_EQ(recs[1].index, 1);
    }
    // Cut at 64 characters; an absent key leaves the records alone.
    json_ptr longer = parse("{\"t\":[\"" + std::string(70, '1') + "\"]}");
    ASSERT_EQ(get_event_chn_alarmout_by_object(2, longer.get(), "t", recs), 0);
    EXPECT_EQ(std::strlen(recs[0].value), 64u);
    std::memset(recs, 0x7f, sizeof recs);
    // An absent key returns -1 before anything is written, so the 0x7f pattern survives.
    EXPECT_EQ(get_event_chn_alarmout_by_object(2, longer.get(), "absent", recs), -1);
    EXPECT_EQ(recs[0].id, 0x7f7f7f7f);
}

// Each field is read up to its first NUL. For example, "01\0" "11" gives "01". When a field has no
// NUL, only its first 64 bytes are taken, so a 65-byte run never borrows from the next field.
TEST(AlarmOutputs, RecordFieldsReadUpToNulOrTheirLastByteButOne) {
    struct {
        std::string raw0, raw1; // the fields' bytes; the rest of each is NUL
        std::string want0, want1;
    } cases[] = {
        {"0101", "", "0101", ""},
        {"", "1", "", "1"},
        {std::string("01\0" "11", 5), "1", "01", "1"},
        // Neither field ends in NUL: 64 characters each, nothing of the next.
        {std::string(65, '1'), std::string(65, '0'), std::string(64, '1'), std::string(64, '0')},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want0 + "|" + c.want1);
        // Zero-initialised, so every byte past the copied raw text is NUL.
        char texts[2][CHN_MASK_TEXT] = {};
        std::memcpy(texts[0], c.raw0.data(), c.raw0.size());
        std::memcpy(texts[1], c.raw1.data(), c.raw1.size());
        json_ptr out(get_event_chn_alarmout_json(texts));
        ASSERT_EQ(json_array_len(out.get()), 2u);
        EXPECT_EQ(json_text_or_empty(json_array_at(out.get(), 0)), c.want0);
        EXPECT_EQ(json_text_or_empty(json_array_at(out.get(), 1)), c.want1);
    }
}

TEST_F(EventConverters, WhiteLightFormsAndRoundTrip) {
    const char *table = "motion_white_led_params";
    // Both element forms store the same entry; a text naming "chnid" anywhere
    // makes every element an object.
    for (const char *body : {R"({"w":[[2,1,30]]})", R"({"w":[{"chnid":2,"mode":1,"time":30}]})"}) {
        SCOPED_TRACE(body);
        json_ptr o = parse(body);
        auto t = white_table(0x11);
        // A tuple [chnid,mode,time] and an object with the same keys both fill row 7, entry 0, and
        // id takes the channel argument 7. The whole table, including other rows, is zeroed first,
        // so the 0x11 fill is gone everywhere.
        ASSERT_EQ(get_white_params_by_json(7, t->e, o.get(), "w"), 0);
        EXPECT_EQ(t->e[7][0].id, 7);
        EXPECT_EQ(t->e[7][0].chnid, 2);
        EXPECT_EQ(t->e[7][0].mode, 1);
        EXPECT_EQ(t->e[7][0].time, 30);
        EXPECT_EQ(t->e[7][1].id, 0);
        EXPECT_EQ(t->e[0][0].chnid, 0) << "the whole table is zeroed";
    }
    // The text contains "chnid", so both elements are read as objects. The tuple [4,4,4] then has
    // no keys and its entry reads 0, while the object still fills entry 1.
    json_ptr mixed = parse(R"({"w":[[4,4,4],{"chnid":3,"mode":2,"time":9}]})");
    auto t = white_table(0);
    ASSERT_EQ(get_white_params_by_json(1, t->e, mixed.get(), "w"), 0);
    EXPECT_EQ(t->e[1][0].chnid, 0) << "an array read as an object has no keys";
    EXPECT_EQ(t->e[1][1].chnid, 3);

    // A channel outside 0..63 is refused before anything is written.
    auto guard = white_table(0x22);
    // Channel 64, channel -1 and an absent key all return -1 and leave the 0x22 fill untouched.
    EXPECT_EQ(get_white_params_by_json(64, guard->e, mixed.get(), "w"), -1);
    EXPECT_EQ(get_white_params_by_json(-1, guard->e, mixed.get(), "w"), -1);
    EXPECT_EQ(get_white_params_by_json(0, guard->e, mixed.get(), "absent"), -1);
    EXPECT_EQ(guard->e[0][0].id, 0x22222222);

    // 70 elements: the first 64 are taken.
    std::string many = "{\"w\":[";
    // Builds 70 object entries. Row 5 keeps only 64 of them, so its last entry has chnid 63, and
    // no entry reaches row 6.
    for (int i = 0; i < 70; i++)
        many += std::string(i ? "," : "") + "{\"chnid\":" + std::to_string(i) + ",\"mode\":1,\"time\":" +
                std::to_string(i + 1) + "}";
    many += "]}";
    json_ptr big = parse(many);
    ASSERT_EQ(get_white_params_by_json(5, t->e, big.get(), "w"), 0);
    EXPECT_EQ(t->e[5][63].chnid, 63);
    EXPECT_EQ(t->e[6][0].chnid, 0) << "nothing spills into the next channel";

    // Stores row 5, reads it back as 64 JSON entries, parses those into a fresh table, and
    // requires byte-for-byte equality with the original row.
    ASSERT_EQ(write_whiteled_params_all(VODAVED_DB, t->e[5], table, 5), 0);
    json_ptr out(get_white_params_json_object(5, table));
    ASSERT_EQ(json_array_len(out.get()), 64u);
    auto t2 = white_table(0);
    json_ptr body(json_object_new_object());
    json_object_object_add(body.get(), "w", json_object_get(out.get()));
    ASSERT_EQ(get_white_params_by_json(5, t2->e, body.get(), "w"), 0);
    EXPECT_EQ(std::memcmp(t->e[5], t2->e[5], sizeof(t->e[5])), 0);

    // A channel with nothing stored and the out-of-range channel 64 both give an empty array
    // rather than null.
    json_ptr none(get_white_params_json_object(9, table));
    EXPECT_EQ(plain(none.get()), "[]");
    json_ptr bad(get_white_params_json_object(64, table));
    EXPECT_EQ(plain(bad.get()), "[]");
}

// The people-counting table is one-dimensional. It is zeroed whole, so the 0x33 pattern survives
// neither past the two parsed entries nor in entry 63. Each parsed entry takes the channel
// argument 2 as its id.
TEST_F(EventConverters, PeopleCountingWhiteLightZeroesItsTable) {
    whiteled_params t[EVENT_ENTRIES];
    std::memset(t, 0x33, sizeof t);
    json_ptr o = parse(R"({"w":[[1,2,3],[4,5,6]]})");
    ASSERT_EQ(get_pcnt_white_params_by_json(2, t, o.get(), "w"), 0);
    EXPECT_EQ(t[1].id, 2);
    EXPECT_EQ(t[1].time, 6);
    EXPECT_EQ(t[2].id, 0);
    EXPECT_EQ(t[63].chnid, 0);
    ASSERT_EQ(write_peoplecnt_wled_params_all(VODAVED_DB, t, 2), 0);
    json_ptr out(get_pcnt_white_params_json_object(2));
    // The stored entries come back in object form with the keys chnid, mode and time, in that
    // order.
    EXPECT_EQ(plain(out.get()), R"([{"chnid":1,"mode":2,"time":3},{"chnid":4,"mode":5,"time":6}])");
    EXPECT_EQ(get_pcnt_white_params_by_json(2, t, o.get(), "absent"), -1);
}

// The record keeps the password as parsed and stores it, but the JSON read back always shows an
// empty password.
TEST_F(EventConverters, HttpNotificationNeverReturnsThePassword) {
    const char *table = "motion_http_notification_params";
    json_ptr o = parse(R"({"h":{"url":"http://cam/a%20b?x=1","username":"ops","password":"s3cret"}})");
    http_notification_params rec;
    std::memset(&rec, 0x44, sizeof rec);
    ASSERT_EQ(get_http_params_by_json(6, &rec, o.get(), "h"), 0);
    EXPECT_EQ(rec.chnId, 6);
    EXPECT_STREQ(rec.url, "http://cam/a%20b?x=1");
    EXPECT_STREQ(rec.password, "s3cret");
    // The reserved bytes are cleared even though the record was filled with 0x44.
    EXPECT_EQ(rec.reserved[0], 0);
    ASSERT_EQ(write_http_notification_params(VODAVED_DB, &rec, table), 0);

    json_ptr out(get_http_params_json_object(6, table));
    EXPECT_EQ(plain(out.get()), R"({"chnId":6,"url":"http:\/\/cam\/a%20b?x=1","username":"ops","password":""})");
    http_notification_params back;
    json_ptr body(json_object_new_object());
    json_object_object_add(body.get(), "h", json_object_get(out.get()));
    // Parsing the output form again restores url and username. The password stays empty because
    // the output never carries it.
    ASSERT_EQ(get_http_params_by_json(6, &back, body.get(), "h"), 0);
    EXPECT_STREQ(back.url, rec.url);
    EXPECT_STREQ(back.username, rec.username);

    // Cut to the fields; absent texts are empty; an absent key is refused.
    std::string big = "{\"h\":{\"url\":\"" + std::string(600, 'u') + "\",\"username\":\"" + std::string(100, 'n') +
                      "\",\"password\":\"" + std::string(70, 'p') + "\"}}";
    json_ptr b = parse(big);
    ASSERT_EQ(get_http_params_by_json(1, &rec, b.get(), "h"), 0);
    EXPECT_EQ(std::strlen(rec.url), 512u);
    EXPECT_EQ(std::strlen(rec.username), 96u);
    EXPECT_EQ(std::strlen(rec.password), 64u);
    json_ptr partial = parse(R"({"h":{"url":"x"}})");
    // Members missing from the object become empty strings, not leftovers from the previous call.
    ASSERT_EQ(get_http_params_by_json(1, &rec, partial.get(), "h"), 0);
    EXPECT_STREQ(rec.username, "");
    EXPECT_STREQ(rec.password, "");
    // An absent key returns -1 and leaves the record as the previous call wrote it, so url is
    // still "x".
    EXPECT_EQ(get_http_params_by_json(1, &rec, partial.get(), "absent"), -1);
    EXPECT_STREQ(rec.url, "x");
}

TEST_F(EventConverters, PtzActionsRoundTripByTable) {
    json_ptr arr = parse(R"([{"acto_ptz_channel":3,"acto_ptz_type":1,"acto_ptz_preset":4,"acto_ptz_patrol":0,"acto_ptz_pattern":2},
                             {"acto_ptz_channel":0,"acto_ptz_type":2,"acto_ptz_preset":5},
                             {"acto_ptz_channel":9,"acto_ptz_type":3}])");
    ptz_params t[EVENT_ENTRIES];
    // Arguments are channel 4, type 1, the array and the table. Members missing from an entry read
    // 0, and entries past the array's end have id 0.
    ASSERT_EQ(get_ptz_params_by_json(4, 1, arr.get(), t), 0);
    EXPECT_EQ(t[0].acto_ptz_pattern, 2);
    EXPECT_EQ(t[1].acto_ptz_preset, 5);
    EXPECT_EQ(t[2].acto_ptz_preset, 0);
    EXPECT_EQ(t[3].id, 0);

    // Returns 1 once the entries are stored. The output below leaves out the entry whose PTZ
    // channel is 0 and leaves out the pattern, while absent preset and patrol appear as 0.
    ASSERT_EQ(set_ptz_params_by_json(4, 1, arr.get()), 1);
    json_ptr out(get_ptz_params_json_object(1, 4));
    // Entry 1 (PTZ channel 0) is stored but not shown; no pattern in the out form.
    EXPECT_EQ(plain(out.get()), R"([{"acto_ptz_channel":3,"acto_ptz_type":1,"acto_ptz_preset":4,"acto_ptz_patrol":0},)"
                                R"({"acto_ptz_channel":9,"acto_ptz_type":3,"acto_ptz_preset":0,"acto_ptz_patrol":0}])");
    ptz_params stored[EVENT_ENTRIES];
    int count = 0;
    // Reading the store directly shows that the hidden entry and the pattern were both kept.
    read_ptz_params(VODAVED_DB, stored, 1, 4, &count);
    EXPECT_EQ(stored[1].acto_ptz_type, 2);
    EXPECT_EQ(stored[0].acto_ptz_pattern, 2);

    // Round trip record -> JSON -> record (without the pattern, which the out form lacks).
    ptz_params again[EVENT_ENTRIES];
    // The output form has one entry fewer, so the entry with channel 9 moves to index 1.
    ASSERT_EQ(get_ptz_params_by_json(4, 1, out.get(), again), 0);
    EXPECT_EQ(again[1].acto_ptz_channel, 9);
    EXPECT_EQ(again[0].acto_ptz_preset, 4);

    // Type 20 lives in the people-counting table.
    ASSERT_EQ(set_ptz_params_by_json(4, 20, arr.get()), 1);
    json_ptr pc(get_ptz_params_json_object(20, 4));
    EXPECT_EQ(json_array_len(pc.get()), 2u);
    json_ptr other(get_ptz_params_json_object(2, 4));
    EXPECT_EQ(plain(other.get()), "[]");

    // A rejected channel or a missing array writes nothing.
    std::memset(t, 0x55, sizeof t);
    EXPECT_EQ(get_ptz_params_by_json(64, 1, arr.get(), t), -1);
    EXPECT_EQ(t[0].id, 0x55555555);
    EXPECT_EQ(set_ptz_params_by_json(64, 1, arr.get()), 0);
    EXPECT_EQ(set_ptz_params_by_json(5, 1, nullptr), 0);
    json_ptr none(get_ptz_params_json_object(1, 5));
    EXPECT_EQ(plain(none.get()), "[]");
}

// An entry whose camera is of another type names none: the converters say
// so, and nothing of the array is stored; a mode, time or PTZ value of
// another type reads as an absent one (0).
TEST_F(EventConverters, EntriesWhoseCameraIsOfAnotherTypeNameNone) {
    // The camera is placed as a tuple's first element or as an object's chnid. The digit text "3"
    // names camera 3 only as an object member, so that combination is skipped, and in tuple form
    // it is refused like the other types.
    for (const char *camera : {"\"x\"", "true", "1.5", "null", "[]", "{}", "\"3\""}) {
        SCOPED_TRACE(camera);
        const std::string positional = std::string(R"({"w":[[2,1,30],[)") + camera + ",1,30]]}";
        const std::string objects = std::string(R"({"w":[{"chnid":2},{"chnid":)") + camera + "}]}";
        // A member's digits name camera 3; a tuple holds integers.
        const bool digits = std::string(camera) == "\"3\"";
        for (const std::string &body : {positional, objects}) {
            if (digits && body == objects)
                continue;
            json_ptr o = parse(body);
            auto t = white_table(0);
            EXPECT_EQ(get_white_params_by_json(7, t->e, o.get(), "w"), kWhiteEntryNoCamera) << body;
            whiteled_params pc[EVENT_ENTRIES];
            EXPECT_EQ(get_pcnt_white_params_by_json(2, pc, o.get(), "w"), kWhiteEntryNoCamera) << body;
        }
        if (digits)
            continue;
        json_ptr arr = parse(std::string(R"([{"acto_ptz_channel":3},{"acto_ptz_channel":)") + camera + "}]");
        ptz_params t[EVENT_ENTRIES];
        EXPECT_EQ(get_ptz_params_by_json(4, 1, arr.get(), t), kPtzEntryNoCamera);
        // The PTZ converter refuses the whole array: set returns -1 and channel 4 still reads back
        // empty.
        EXPECT_EQ(set_ptz_params_by_json(4, 1, arr.get()), -1);
        json_ptr none(get_ptz_params_json_object(1, 4));
        EXPECT_EQ(plain(none.get()), "[]");
    }
    // Mode, time and PTZ values of the wrong type read 0. A digit text in chnid or in preset is
    // taken as its number, so "3" gives 3 and "4" gives 4.
    json_ptr values = parse(R"({"w":[[2,"x",true],{"chnid":"3","mode":1.5,"time":[]}]})");
    auto t = white_table(0);
    ASSERT_EQ(get_white_params_by_json(7, t->e, values.get(), "w"), 0);
    EXPECT_EQ(t->e[7][1].chnid, 3);
    EXPECT_EQ(t->e[7][1].mode, 0);
    EXPECT_EQ(t->e[7][1].time, 0);
    json_ptr ptz = parse(R"([{"acto_ptz_channel":"3","acto_ptz_type":true,"acto_ptz_preset":"4"}])");
    ptz_params p[EVENT_ENTRIES];
    ASSERT_EQ(get_ptz_params_by_json(4, 1, ptz.get(), p), 0);
    EXPECT_EQ(p[0].acto_ptz_channel, 3);
    EXPECT_EQ(p[0].acto_ptz_type, 0);
    EXPECT_EQ(p[0].acto_ptz_preset, 4);
}

// The mask sets bit n for each stored file with id n and enable exactly 1. Ids 0, 3 and 9 give 0x1
// + 0x8 + 0x200 = 0x209, and id 2 with enable 2 is left out.
TEST_F(EventConverters, AudioFileMaskFromTheTenSlots) {
    EXPECT_EQ(get_audio_file_id_mask(), 0);
    for (int id : {0, 3, 9}) {
        audio_file f{};
        f.id = id;
        f.enable = 1;
        ASSERT_EQ(write_alarm_audio_file(VODAVED_DB, &f), 0);
    }
    audio_file two{};
    two.id = 2;
    two.enable = 2; // only 1 means present
    ASSERT_EQ(write_alarm_audio_file(VODAVED_DB, &two), 0);
    EXPECT_EQ(get_audio_file_id_mask(), 0x209);
}
