// "/6112": saving the motion dialog and copying a channel's motion settings
// to other channels, end to end through webcgi and coresvc.
#include "actions_test.h"

#include "motion_records.h"

namespace {

// Fixture for "/6112": every helper targets source channel 2, and seed_source must run before a
// request whose checks rely on stored values.
class MotionDialog : public ActionsTest {
protected:
    // Channel 2's stored motion settings before the request.
    void seed_source() {
        // seed_source writes both channel 2's motion row and its HTTP notification row. An
        // ASSERT_EQ failing inside the lambda returns only from the lambda, and gtest still marks
        // the test failed.
        in_store([] {
            motion m{};
            m.chnid = 2;
            m.enable = 1;
            m.sensitivity = 3;
            m.email_enable = 1;
            m.audioId = 4;
            snprintf(m.motionTable, sizeof m.motionTable, "stored-grid");
            ASSERT_EQ(write_motion(VODAVED_DB, &m), 0);
            http_notification_params h{};
            h.chnId = 2;
            snprintf(h.url, sizeof h.url, "http://old");
            // "secret" is the value later checks expect to survive when a dialog sends no usable
            // password.
            snprintf(h.password, sizeof h.password, "secret");
            ASSERT_EQ(write_http_notification_params(VODAVED_DB, &h, "motion_http_notification_params"), 0);
        });
    }
    // dialog builds a dialog for channel 2 whose three schedules carry action types 1, 2 and 3, so
    // a mixed-up table would show. extra is pasted just before the closing brace, so it must begin
    // with a comma.
    std::string dialog(const std::string &extra = "") {
        // triChannels names 0, 31 and 40. The test later expects the text to keep all three but
        // the mask to hold only bits 0 and 31.
        return R"({"chnid": 2, "enable": 2, "triAlarms": 6, "interval": 30, "triChannels": ")" + chn_text({0, 31, 40}) +
               R"(", "triChnAlarms": [")" + chn_text({1}) + R"("], "effective": )" + schedule_json("01:00", "02:00", 1) +
               R"(, "white": )" + schedule_json("03:00", "04:00", 2) + R"(, "httpSche": )" +
               schedule_json("05:00", "06:00", 3) + R"(, "whiteInfo": [{"chnid": 7, "mode": 1, "time": 20}],
                 "httpParams": {"url": "http://new", "username": "u"},
                 "ptzChnId": 9, "ptzType": 5,
                 "ptzParams": [{"acto_ptz_channel": 4, "acto_ptz_type": 1, "acto_ptz_preset": 8}])" +
               extra + "}";
    }
    // copy_request posts sensitivity 5 and grid "grid" for channel 2. copy is pasted as the next
    // JSON members, so it must have no leading comma. An empty dlg leaves the "dialog" key out,
    // and enable_ms defaults to 1.
    ProcessResult copy_request(const std::string &dlg, const std::string &copy, int enable_ms = 1) {
        return post("/6112", R"({"chnid": 2, "enableMS": )" + std::to_string(enable_ms) +
                                 R"(, "sensitivity": 5, "motionTable": "grid", )" + copy +
                                 (dlg.empty() ? "" : ", \"dialog\": " + dlg) + "}");
    }
};

TEST_F(MotionDialog, SavesTheDialogAndCopiesEverythingToTheListedChannels) {
    seed_source();
    // Of the listed 5, 3 and 70, the batch below holds only 3 then 5 with count 2, so 70 is
    // dropped and the order is ascending.
    ASSERT_EQ(copy_request(dialog(), R"("copyCnt": 3, "copyChn": [5, 3, 70])").out, kText + "OK");

    // The journal indices j[0] to j[5] below depend on exactly this order of six requests.
    EXPECT_EQ(codes(), (std::vector<int32_t>{1403, 3509, 3251, 1410, 3212, 3252}));
    auto j = core.journal();
    // The first request carries the dialog's channel as four little-endian bytes.
    EXPECT_EQ(j[0].data, le32(2));
    // One bit per copied channel: bit 3 plus bit 5 is 8 + 32 = 40. Channel 70 sets no bit.
    const uint64_t mask = (1u << 3) | (1u << 5);
    // Built from a zeroed struct so that padding and unused target slots also match in the hex
    // comparison.
    ipc_motion_batch batch{};
    snprintf(batch.motionTable, sizeof batch.motionTable, "grid");
    batch.sensitivity = 5;
    batch.chnid = 2;
    batch.enableMS = 1;
    batch.targets[0] = 3;
    batch.targets[1] = 5;
    batch.count = 2;
    EXPECT_EQ(hex_of(j[2].data), hex_of(batch));
    // The mask travels as its eight raw in-memory bytes.
    EXPECT_EQ(j[3].data, std::string(reinterpret_cast<const char *>(&mask), 8));
    EXPECT_EQ(le_at(j[4].data, 0, 4), 2);   // switch of the source
    EXPECT_EQ(le_at(j[4].data, 4, 4), 1);   // on
    EXPECT_EQ(le_at(j[4].data, 264, 4), 2); // two targets
    EXPECT_EQ(le_at(j[5].data, 0, 4), 0);   // the copy schedule names no channel
    EXPECT_EQ(le_at(j[5].data, 4 + 68, 4), 1);
    EXPECT_EQ(le_at(j[5].data, 956 + 4, 4), 5);

    auto log = core.oplog();
    // Exactly one operation-log entry, carrying the same mask as the copy request.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 3509);
    EXPECT_EQ(log[0].main_type, 4);
    EXPECT_EQ(log[0].sub_type, 204);
    EXPECT_EQ(log[0].parameter, 909);
    EXPECT_EQ(log[0].chan_no, 0);
    EXPECT_EQ(log[0].chn_mask, mask);
    EXPECT_EQ(log[0].user, "admin");

    in_store([&] {
        motion src, dst, untouched;
        read_motion(VODAVED_DB, &src, 2);
        EXPECT_EQ(src.enable, 2);
        EXPECT_EQ(src.sensitivity, 3); // the source's own record is not rewritten by the copy
        // Channel 40 appears in the text but has no bit here.
        EXPECT_EQ(src.tri_channels_mask, (1u << 0) | (1u << 31));
        EXPECT_EQ(std::string(src.triChannels), chn_text({0, 31, 40}));
        EXPECT_EQ(std::string(src.triChnAlarms[0]), chn_text({1}));
        // The dialog sent one triChnAlarms entry, so the second slot stays empty.
        EXPECT_EQ(std::string(src.triChnAlarms[1]), "");
        EXPECT_EQ(src.audioId, 4);
        for (int c : {3, 5}) {
            SCOPED_TRACE(c);
            read_motion(VODAVED_DB, &dst, c);
            // Each copy must equal the source byte for byte, except chnid and the sensitivity and
            // enableMS taken from the request's top level.
            motion want = src;
            want.chnid = c;
            want.sensitivity = 5;
            want.enableMS = 1;
            EXPECT_EQ(hex_of(dst), hex_of(want));

            schedule s;
            // Each of the three copied schedules is checked through a different plan field.
            read_motion_effective_schedule(VODAVED_DB, &s, c);
            EXPECT_STREQ(s.days[0].plans[0].startTime, "01:00");
            event_table_ref ref{c, "motion_whiteled_esche"};
            read_whiteled_effective_schedule(VODAVED_DB, &s, &ref);
            EXPECT_STREQ(s.days[0].plans[0].endTime, "04:00");
            read_http_notification_schedule(VODAVED_DB, &s, "motion_http_notification_sche", c);
            EXPECT_EQ(s.days[0].plans[0].actionType, 3);

            whiteled_params w[EVENT_ENTRIES];
            int count = 0;
            event_table_ref wref{c, "motion_white_led_params"};
            // One white-LED entry per target: id becomes the target channel, while chnid keeps the
            // dialog's 7.
            read_whiteled_params(VODAVED_DB, w, &wref, &count);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(w[0].id, c);
            EXPECT_EQ(w[0].chnid, 7);
            EXPECT_EQ(w[0].time, 20);

            http_notification_params h;
            // The url comes from the dialog. The password is carried over from the source's stored
            // row, because the dialog sent none.
            read_http_notification_params(VODAVED_DB, &h, "motion_http_notification_params", c);
            EXPECT_EQ(h.chnId, c);
            EXPECT_STREQ(h.url, "http://new");
            EXPECT_STREQ(h.password, "secret");

            ptz_params p[EVENT_ENTRIES];
            // Type 1 is the PTZ table this route writes, as the next test checks.
            read_ptz_params(VODAVED_DB, p, 1, c, &count);
            EXPECT_EQ(p[0].id, c);
            EXPECT_EQ(p[0].acto_ptz_channel, 4);
            EXPECT_EQ(p[0].acto_ptz_preset, 8);
        }
        // Channel 4 lies between the targets but was not listed, so its row keeps the zero
        // default.
        read_motion(VODAVED_DB, &untouched, 4);
        EXPECT_EQ(untouched.enable, 0);
    });
}

// The PTZ table written is always motion's (type 1) of the dialog's channel.
TEST_F(MotionDialog, PtzKeysOfTheBodyCannotRedirectTheTable) {
    // The body carries ptzChnId 9 and ptzType 5, and copyCnt 0 means no copy targets.
    ASSERT_EQ(copy_request(dialog(), R"("copyCnt": 0)").out, kText + "OK");
    in_store([] {
        ptz_params p[EVENT_ENTRIES];
        int count = 0;
        read_ptz_params(VODAVED_DB, p, 1, 2, &count);
        EXPECT_EQ(p[0].acto_ptz_channel, 4);
        // None of the other type/channel pairs the body could point at may have received the
        // entry.
        for (auto [type, ch] : {std::pair{5, 9}, {5, 2}, {1, 9}}) {
            read_ptz_params(VODAVED_DB, p, type, ch, &count);
            EXPECT_EQ(p[0].acto_ptz_channel, 0) << type << "/" << ch;
        }
    });
}

// Only a non-empty string replaces the stored password. An absent key, an empty string or null
// keeps "secret".
TEST_F(MotionDialog, StoredHttpPasswordStaysUnlessTheDialogSendsOne) {
    struct Case {
        const char *params, *want;
    } cases[] = {
        {R"({"url": "a"})", "secret"},
        {R"({"url": "a", "password": ""})", "secret"},
        {R"({"url": "a", "password": null})", "secret"},
        {R"({"url": "a", "password": "fresh"})", "fresh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        // Reseeding restores "secret" before each case, so the cases do not depend on each other.
        seed_source();
        // This dialog carries only chnid and httpParams, yet url is replaced in every case.
        ASSERT_EQ(copy_request(std::string(R"({"chnid": 2, "httpParams": )") + c.params + "}", R"("copyCnt": 0)").out,
                  kText + "OK");
        auto h = in_store([] {
            http_notification_params r;
            read_http_notification_params(VODAVED_DB, &r, "motion_http_notification_params", 2);
            return r;
        });
        EXPECT_STREQ(h.url, "a");
        EXPECT_STREQ(h.password, c.want);
    }
}

TEST_F(MotionDialog, CopyListsAndCameraSwitchFollowTheBody) {
    // No copy, camera-side detection off: empty lists, no camera schedule.
    ASSERT_EQ(copy_request("", R"("copyCnt": 0, "copyChn": [1])", 2).out, kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{3509, 3251, 1410, 3212}));
    auto j = core.journal();
    EXPECT_EQ(le_at(j[1].data, 568, 4), 0);
    EXPECT_EQ(le_at(j[3].data, 4, 4), 0);
    // No copy means no bits in the logged mask.
    EXPECT_EQ(core.oplog().at(0).chn_mask, 0u);
}

// Channel numbers 64 and 65 must not wrap onto bit 0 or onto stored row 0.
TEST_F(MotionDialog, CopyListNamingChannel64LeavesChannel0Alone) {
    seed_source();
    ASSERT_EQ(copy_request("", R"("copyCnt": 2, "copyChn": [64, 65])").out, kText + "OK");
    // Only batch requests are journaled here, and exactly one is sent even with nothing valid to
    // copy.
    auto j = core.journal(REQUEST_SET_MOTION_BATCH);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(le_at(j[0].data, 0, 8), 0) << "no channel copied to";
    in_store([] {
        motion m;
        // Row 0 is read directly, and 0 is expected. The same check stands for "never written" in
        // the next test.
        EXPECT_EQ(vdb_read(VODAVED_DB, "motion", "", 0, &m, sizeof m), 0);
        schedule s;
        EXPECT_EQ(vdb_read(VODAVED_DB, "motion_effective_schedule", "", 0, &s, sizeof s), 0);
    });
}

TEST_F(MotionDialog, DialogOfAnotherChannelIsSavedThereWithItsKeyField) {
    // Channel 7 has no stored row: the saved row carries channel 7 and row 0
    // is never written.
    ASSERT_EQ(copy_request(R"({"chnid": 7, "enable": 1})", R"("copyCnt": 0)").out, kText + "OK");
    // The first request names channel 7, not the body's top-level channel 2.
    EXPECT_EQ(core.journal().at(0).data, le32(7));
    in_store([] {
        motion m;
        read_motion(VODAVED_DB, &m, 7);
        EXPECT_EQ(m.chnid, 7);
        EXPECT_EQ(m.enable, 1);
        EXPECT_EQ(vdb_read(VODAVED_DB, "motion", "", 0, &m, sizeof m), 0);
    });
}

TEST_F(MotionDialog, BadSourceChannelStoresAndSendsNothing) {
    // Source channels 64 and -1 get kJsonError, even with a valid dialog attached.
    for (const char *body : {R"({"chnid": 64, "dialog": {"chnid": 1, "enable": 1}})", R"({"chnid": -1})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6112", body).out, kJsonError);
    }
    // Text that is not JSON gets no reply at all.
    EXPECT_EQ(post("/6112", "not json").out, "");
    EXPECT_TRUE(core.journal().empty());
    // Nothing was stored for channel 1, although the first body's dialog named it.
    EXPECT_EQ(stored(read_motion, 1).enable, 0);
}

} // namespace
