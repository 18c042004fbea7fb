// The highest value each bounded parameter of the record module takes is
// accepted and stored, as the refusal tests show the next one is not.
#include "record_fixture.h"
#include "record_store.h"

namespace {
class RecordBounds : public RecordTest {};

// Each value is the top of its range: channel 63, the largest int for a duration and a holiday
// type, stream type and plan mode 2, and holiday id 31. The refusal tests show that the next value
// up is refused for channel, stream type, mode and holiday id.
TEST_F(RecordBounds, HighestValidValuesAreAcceptedAndStored) {
    // Enabled ONVIF camera off the PoE ports with ANR off, so camAnr 1 has a camera to switch on.
    put_camera(63, 1, 0, 0, 0, 0);
    const std::string params = R"({"cnt":1,"chnid":[63],"prevRecordOn":1,"prevRecordDuration":2147483647,)"
                               R"("postRecordOn":1,"postRecordDuration":30,"audioEnable":1,"camAnr":1,)"
                               R"("recordStreamType":2})";
    EXPECT_EQ(post("/6045", params).out, kJson + "{ \"resp\": 0 }");
    record r = stored_record(63);
    EXPECT_EQ(r.prevRecordOn, 1);
    EXPECT_EQ(r.prevRecordDuration, 2147483647);
    EXPECT_EQ(r.postRecordOn, 1);
    EXPECT_EQ(r.audio, 1);
    camera c = stored_camera(63);
    // Stream type 2 and plan mode 2 are stored as the MAX constants, so each constant is the
    // highest accepted value.
    EXPECT_EQ(c.record_stream, RECORD_STREAM_MAX);
    EXPECT_EQ(c.anr, 1);

    EXPECT_EQ(post("/6041", R"({"cnt":1,"chnid":[63],"recordplanmode":2})").out, kText + "OK");
    EXPECT_EQ(stored_record(63).mode, RECORD_MODE_MAX);
    EXPECT_EQ(post("/6043", R"({"records":[{"id":63,"mode":1}]})").out, kText + "OK");
    EXPECT_EQ(stored_record(63).mode, 1);
    EXPECT_EQ(post("/6043", R"({"records":[{"id":63,"mode":2}]})").out, kText + "OK");
    EXPECT_EQ(stored_record(63).mode, RECORD_MODE_MAX);

    EXPECT_EQ(post("/6031", R"({"id":31,"enable":1,"type":2147483647,"name":"last"})").out, kText + "OK");
    holiday h = in_store([] {
        holiday x{};
        // Holiday id 31 lands in the last row, HOLIDAY_ROWS - 1.
        read_holiday(VODAVED_DB, &x, HOLIDAY_ROWS - 1);
        return x;
    });
    EXPECT_STREQ(h.name, "last");
    EXPECT_EQ(h.enable, 1);
    EXPECT_EQ(h.type, 2147483647);
}
} // namespace
