// The video-analysis setters' dialog saver, run in this process against a
// running coresvc and the test root's store.
#include "actions_test.h"

#include "event_kinds.h"

namespace {

// Members are built in declaration order, so the temp root exists before the Coresvc and the root
// environment that take it. TearDown calls vdb_close_all after every test.
class SmartDialogSaver : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root};
    ScopedRootEnv env{root.dir()};
    void TearDown() override { vdb_close_all(); }

    // Parses the dialog with json-c and passes the object with the copy mask; json_ptr releases it
    // on return. Text that fails to parse gives json_tokener_parse's NULL, and that is passed on
    // unchanged.
    int save(unsigned type, const std::string &dialog, uint64_t mask) {
        json_ptr d(json_tokener_parse(dialog.c_str()));
        return save_smart_event_dialog_data(type, d.get(), mask);
    }
};

// Channel 4 of kind 8 is seeded enabled, with an HTTP password "keep" that the dialog's null must
// not overwrite. Mask bits 1 and 2 ask for copies to channels 1 and 2, and the saver returns 2.
// The single 1412 notice carries the copy mask plus bit 4 for the dialog's own channel: 2 + 4 + 16
// = 22.
TEST_F(SmartDialogSaver, SavesCopiesAndNotifiesTheCopyMaskWithTheOwnChannel) {
    smart_event seed{};
    seed.chnid = 4;
    seed.enable = 1;
    ASSERT_EQ(write_smart_event(VODAVED_DB, &seed, 8), 0);
    http_notification_params h{};
    h.chnId = 4;
    snprintf(h.password, sizeof h.password, "keep");
    char name[64];
    // One HTTP table name serves both the seed and the per-channel reads below.
    get_vca_http_table_name(1, 8, name, sizeof name);
    ASSERT_EQ(write_http_notification_params(VODAVED_DB, &h, name), 0);

    const std::string dialog = R"({"chnid": 4, "enable": 0, "interval": 7, "http_notification_interval": 3,
        "httpParams": {"url": "u", "password": null}, "ptzChnId": 1, "ptzType": 1,
        "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 1}],
        "effective": )" + schedule_json("01:00", "02:00", 1) + "}";
    EXPECT_EQ(save(8, dialog, (1u << 1) | (1u << 2)), 2);

    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1412);
    EXPECT_EQ(uint64_t(le_at(j[0].data, 0, 8)), (1u << 1) | (1u << 2) | (1u << 4));

    // Checks the source channel and both copies: all carry the dialog's values except the switch.
    for (int c : {4, 1, 2}) {
        SCOPED_TRACE(c);
        smart_event e;
        read_smart_event(VODAVED_DB, &e, c, 8);
        EXPECT_EQ(e.chnid, c);
        EXPECT_EQ(e.enable, c == 4 ? 1 : 0); // the dialog does not switch, the copy keeps each switch
        EXPECT_EQ(e.interval, 7);
        EXPECT_EQ(e.http_notification_interval, 3);
        http_notification_params r;
        read_http_notification_params(VODAVED_DB, &r, name, c);
        EXPECT_STREQ(r.url, "u");
        EXPECT_STREQ(r.password, "keep");
        ptz_params p[EVENT_ENTRIES];
        int count = 0;
        // The dialog's PTZ entries are read back from type 13, with the channel as the source.
        read_ptz_params(VODAVED_DB, p, 13, c, &count);
        EXPECT_EQ(p[0].acto_ptz_channel, 2);
        schedule s;
        read_smart_event_effective_schedule(VODAVED_DB, &s, c, 8);
        EXPECT_STREQ(s.days[0].plans[0].startTime, "01:00");
    }
    // Type 1, source 1 is the pair the dialog's "ptzType" and "ptzChnId" would name.
    ptz_params p[EVENT_ENTRIES];
    int count = 0;
    read_ptz_params(VODAVED_DB, p, 1, 1, &count);
    EXPECT_EQ(p[0].acto_ptz_channel, 0); // "ptzType"/"ptzChnId" are not followed
}

// Kind 9, channel 64 and a null dialog each return 0 without storing anything or sending a notice.
TEST_F(SmartDialogSaver, RefusedTypeOrDialogStoresAndSendsNothing) {
    EXPECT_EQ(save(9, R"({"chnid": 1, "interval": 5})", 0), 0);
    EXPECT_EQ(save(0, R"({"chnid": 64, "interval": 5})", 0), 0);
    EXPECT_EQ(save_smart_event_dialog_data(0, nullptr, 0), 0);
    EXPECT_TRUE(core.journal().empty());
    // Kind 7 takes no effective schedule from the dialog; a dialog without
    // "chnid" is channel 0's.
    EXPECT_EQ(save(7, R"({"effective": )" + schedule_json("01:00", "02:00", 1) + R"(, "audible": )" +
                          schedule_json("03:00", "04:00", 1) + "}",
                   0),
              0);
    // Both schedules are read at channel 0, where the chnid-less kind-7 dialog was stored.
    schedule s;
    read_smart_event_effective_schedule(VODAVED_DB, &s, 0, 7);
    EXPECT_STREQ(s.days[0].plans[0].startTime, "");
    read_smart_event_audible_schedule(VODAVED_DB, &s, 0, 7);
    EXPECT_STREQ(s.days[0].plans[0].startTime, "03:00");
    // The kind-7 save sends one 1412 notice even though it makes no copies.
    EXPECT_EQ(core.journal(1412).size(), 1u);
}

} // namespace
