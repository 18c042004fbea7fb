/*
 * Drives the holiday routes end to end: "/6031" stores one holiday row by its id, then the core
 * service gets a set request and an operation log entry, and "/6030" lists every row as JSON. Each
 * test posts through the shared fixture, then reads the row straight from the store or inspects
 * the requests the core service journaled.
 */
#include "record_fixture.h"
#include "record_store.h"

namespace {
// Row 4 with every date field set, so a later partial body can show that fields it omits are
// cleared.
const std::string kChristmas =
    R"({"id":4,"name":"Christmas","enable":1,"type":0,"startYear":2026,"startMon":12,"startMDay":25,)"
    R"("startMWeek":0,"startWDay":0,"endYear":2026,"endMon":12,"endMDay":26,"endMWeek":0,"endWDay":0})";

class RecordHoliday : public RecordTest {
protected:
    holiday stored_holiday(int id) {
        return in_store([&] {
            holiday h{};
            read_holiday(VODAVED_DB, &h, id);
            return h;
        });
    }
};

TEST_F(RecordHoliday, SetStoresNotifiesLogsAndListShowsIt) {
    EXPECT_EQ(post("/6031", kChristmas).out, kText + "OK");
    holiday h = stored_holiday(4);
    EXPECT_STREQ(h.name, "Christmas");
    EXPECT_EQ(h.enable, 1);
    EXPECT_EQ(h.startYear, 2026);
    EXPECT_EQ(h.startMDay, 25);
    EXPECT_EQ(h.endMDay, 26);

    // The set sends REQUEST_SET_HOLIDAY with no payload, followed by the log write.
    auto journal = core.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].code, REQUEST_SET_HOLIDAY);
    EXPECT_EQ(journal[0].size, 0u);
    EXPECT_EQ(journal[1].code, REQUEST_WRITE_LOG);
    auto log = core.oplog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 920);
    // The log's channel is the holiday id plus one: id 4 gives 5 here, and id 0 gives 1 in the
    // next test.
    EXPECT_EQ(log[0].chan_no, 5);

    // The list ignores its body and answers every row, unset ones such as 31 included.
    json_ptr list(parse_json_reply(post("/6030", "ignored").out));
    ASSERT_TRUE(list);
    json_object *holidays = json_member(list.get(), "holidays");
    ASSERT_EQ(json_array_len(holidays), size_t(HOLIDAY_ROWS));
    EXPECT_STREQ(json_object_to_json_string(json_array_at(holidays, 4)),
                 R"({ "id": 4, "name": "Christmas", "enable": 1, "type": 0, "startYear": 2026, "startMon": 12, )"
                 R"("startMDay": 25, "startMWeek": 0, "startWDay": 0, "endYear": 2026, "endMon": 12, "endMDay": 26, )"
                 R"("endMWeek": 0, "endWDay": 0 })");
    EXPECT_EQ(json_object_get_int(json_member(json_array_at(holidays, 31), "id")), 31);
}

TEST_F(RecordHoliday, BodyBuildsTheWholeRecord) {
    post("/6031", kChristmas);
    const std::string longname(300, 'n');
    // A partial body replaces the whole row rather than merging it: the kChristmas dates come back
    // as 0, and a 300-character name keeps only its first 255.
    EXPECT_EQ(post("/6031", R"({"id":4,"enable":0,"type":2,"name":")" + longname + "\"}").out, kText + "OK");
    holiday h = stored_holiday(4);
    EXPECT_EQ(std::string(h.name), longname.substr(0, 255));
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.startYear, 0);
    EXPECT_EQ(h.endMDay, 0);

    EXPECT_EQ(post("/6031", R"({"id":0,"enable":1,"type":0})").out, kText + "OK");
    EXPECT_EQ(core.oplog().back().chan_no, 1);
}

TEST_F(RecordHoliday, RefusedSetAnswersNothingAndStoresNothing) {
    // Refused: an id outside 0..31, enable of 2, a negative type, a missing id, enable or type,
    // and truncated JSON.
    const char *bodies[] = {
        R"({"id":32,"enable":1,"type":0,"name":"x"})", R"({"id":-1,"enable":1,"type":0,"name":"x"})",
        R"({"id":3,"enable":2,"type":0,"name":"x"})",  R"({"id":3,"enable":1,"type":-1,"name":"x"})",
        R"({"enable":1,"type":0,"name":"x"})",         R"({"id":3,"type":0,"name":"x"})",
        R"({"id":3,"enable":1,"name":"x"})",           R"({"id":3,)",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6031", body).out, "");
        // The reply is empty, not an error text, and row 3 stays unset.
        EXPECT_EQ(stored_holiday(3).name[0], '\0');
    }
    EXPECT_TRUE(core.journal().empty());
}
} // namespace
