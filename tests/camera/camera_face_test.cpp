// Face detection end to end: the configuration sent, the face event actions
// stored before the notice, the refused channels and the kept password.
#include "route_case.h"

#include "camera_records.h"
#include "camera_store.h"
#include "event_store.h"

#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {
// stored_event reads channel ch's face event from the store inside in_store and expects the read
// to succeed.
class CameraFace : public RouteTest {
protected:
    smart_event stored_event(int ch) {
        return in_store([&] {
            smart_event e{};
            EXPECT_EQ(read_face_event(VODAVED_DB, &e, ch), 0);
            return e;
        });
    }
};

std::string config_sent(int ch, void (*fill)(ipc_face_config &) = nullptr) {
    auto c = std::make_unique<ipc_face_config>();
    // Zeroes every byte, padding included, so the byte comparison depends only on the fields the
    // test sets.
    memset(c.get(), 0, sizeof *c);
    c->chnId = ch;
    if (fill)
        fill(*c);
    return bytes_of(*c);
}

const char *const kFullBody = R"({"chnId": 7, "enable": 1, "width": 1920, "height": 1080, "minPixel": 40,
    "captureMode": 2, "snapshotType": 1, "snapshotInterval": 5, "snapshotBackground": 1, "poseYaw": 30,
    "poseRoll": 20, "posePitch": 10, "blurLimit": 50, "detection_polygonX": "1,2,3", "detection_polygonY": "4,5,6",
    "uploadEnable": 1, "uploadFileType": 2, "nasEnable": 1, "nasFileType": 3, "emailEnable": 1, "emailFileType": 4,
    "httpEnable": 1, "httpNotifyInterval": 9, "httpUrl": "http://cam", "httpUser": "u", "httpPassword": "secret",
    "recordSeconds": 30, "prerecordSeconds": 5, "postEnable": 1, "postType": 2, "attributeEnable": 1,
    "attributeType": 3, "mosaicEnable": 1, "mosaicModeStatus": 2, "mutuallyExclusive": 1,
    "shield": [{"enable": 1, "polygonX": "a", "polygonY": "b"}, {}, {"enable": 3}],
    "captureModeArray": [{"captureQuality": 80, "snapshot": 1}, {"captureQuality": 60}]})";

// Mirrors kFullBody. captureModeArray feeds captureQuality[0] and [1] and snapshot[0]. The empty
// second shield leaves shield[1] zero, and shield[2].enable keeps the 3 it was given.
void full_config(ipc_face_config &c) {
    c.enable = 1, c.width = 1920, c.height = 1080, c.minPixel = 40, c.captureMode = 2;
    c.captureQuality[0] = 80, c.captureQuality[1] = 60, c.snapshot[0] = 1;
    c.snapshotType = 1, c.snapshotInterval = 5, c.snapshotBackground = 1;
    c.poseYaw = 30, c.poseRoll = 20, c.posePitch = 10, c.blurLimit = 50;
    set_text(c.detection_polygonX, "1,2,3");
    set_text(c.detection_polygonY, "4,5,6");
    c.uploadEnable = 1, c.uploadFileType = 2, c.nasEnable = 1, c.nasFileType = 3;
    c.emailEnable = 1, c.emailFileType = 4, c.httpEnable = 1, c.httpNotifyInterval = 9;
    set_text(c.httpUrl, "http://cam");
    set_text(c.httpUser, "u");
    set_text(c.httpPassword, "secret");
    c.recordSeconds = 30, c.prerecordSeconds = 5, c.postEnable = 1, c.postType = 2;
    c.shield[0].enable = 1;
    set_text(c.shield[0].polygonX, "a");
    set_text(c.shield[0].polygonY, "b");
    c.shield[2].enable = 3;
    c.attributeEnable = 1, c.attributeType = 3, c.mosaicEnable = 1, c.mosaicModeStatus = 2;
    c.mutuallyExclusive = 1;
}

TEST_F(CameraFace, ConfigurationWithoutActions) {
    // The status comes from the reply data, e.g. data 3 gives status 3. A lowercase chnid is
    // ignored, so channel 0 is sent. With no reply the record still goes out, but the answer is
    // the JSON error. chnId 64 is refused even when it carries an action.
    const RouteCase cases[] = {
        {"full body", "/2077", kFullBody, "data=" + le32_hex(3), kJson + R"({ "status": 3 })",
         {{3381, config_sent(7, full_config)}}},
        {"small-i chnid is not read", "/2077", R"({"chnid": 5})", "", kJson + R"({ "status": 0 })", {{3381, config_sent(0)}}},
        {"no reply", "/2077", R"({"chnId": 1})", "short=2", kJsonError, {{3381, config_sent(1)}}},
        {"chnId 64", "/2077", R"({"chnId": 64, "action": {}})", "", kJsonError, {}},
        {"chnId -1", "/2077", R"({"chnId": -1})", "", kJsonError, {}},
        {"not JSON", "/2077", "{", "", kJsonError, {}},
    };
    check_all(cases);
    // The read for channel 7 succeeds and names channel 7; only interval shows whether an action
    // was written.
    EXPECT_EQ(stored_event(7).chnid, 7);
    EXPECT_EQ(stored_event(7).interval, 0); // nothing stored without "action"
}

TEST_F(CameraFace, EmptyActionRewritesTheRecordThenNotifies) {
    smart_event seeded{};
    seeded.chnid = 4;
    seeded.enable = 1;
    seeded.interval = 12;
    set_text(seeded.triChannels, "0101");
    in_store([&] { EXPECT_EQ(write_face_event(VODAVED_DB, &seeded), 0); });
    // The 3383 notice for the channel goes out before the 3381 configuration.
    check({"empty action", "/2077", R"({"chnId": 4, "action": {}})", "", kJson + R"({ "status": 0 })",
           {{3383, le32(4)}, {3381, config_sent(4)}}});
    // An empty action writes the record back unchanged, byte for byte.
    EXPECT_EQ(hex_of(stored_event(4)), hex_of(seeded));
}

TEST_F(CameraFace, ActionsAreStoredAndThePasswordKept) {
    in_store([&] {
        http_notification_params h{};
        h.chnId = 2;
        set_text(h.password, "kept");
        EXPECT_EQ(write_http_notification_params(VODAVED_DB, &h, "face_http_notification_params"), 0);
    });
    std::string tri(64, '0');
    // Positions 1 and 33 are set. The test expects tri_channels_mask to be 2, which is the bit for
    // position 1 alone.
    tri[1] = tri[33] = '1';
    // Eight day lists; only the first holds one plan, from 01:00 to 02:00.
    const std::string days = "[[[\"01:00\",\"02:00\",1]],[],[],[],[],[],[],[]]";
    const std::string body = R"({"chnId": 2, "action": {"chnid": 9, "enable": 0, "interval": 15, "audioId": 3,
        "triChannels": ")" + tri + R"(", "triChnAlarms": ["11", "01"], "email_interval": 4,
        "effective": )" + days + R"(, "audible": )" + days + R"(, "white": )" + days + R"(, "httpSche": )" + days +
                             R"(, "httpParams": {"url": "http://h", "username": "me", "password": ""},
        "ptzParams": [{"acto_ptz_channel": 3, "acto_ptz_type": 1, "acto_ptz_preset": 5}]}})";
    smart_event seeded{};
    seeded.chnid = 2;
    seeded.enable = 1;
    in_store([&] { EXPECT_EQ(write_face_event(VODAVED_DB, &seeded), 0); });
    check({"full action", "/2077", body, "", kJson + R"({ "status": 0 })", {{3383, le32(2)}, {3381, config_sent(2)}}});

    smart_event e = stored_event(2);
    EXPECT_EQ(e.enable, 1); // the switch is not an action
    EXPECT_EQ(e.interval, 15);
    EXPECT_EQ(e.audioId, 3);
    EXPECT_EQ(e.email_interval, 4);
    EXPECT_EQ(std::string(e.triChannels), tri);
    EXPECT_EQ(e.tri_channels_mask, 2u);
    EXPECT_STREQ(e.triChnAlarms[0], "11");
    EXPECT_STREQ(e.triChnAlarms[1], "01");
    in_store([&] {
        schedule s{};
        EXPECT_EQ(read_face_effective_schedule(VODAVED_DB, &s, 2), 0);
        EXPECT_STREQ(s.days[0].plans[0].startTime, "01:00");
        EXPECT_EQ(read_face_audible_schedule(VODAVED_DB, &s, 2), 0);
        EXPECT_STREQ(s.days[0].plans[0].endTime, "02:00");
        // The body has no "email" key, so the mail schedule stays empty.
        EXPECT_EQ(read_face_mail_schedule(VODAVED_DB, &s, 2), 0);
        EXPECT_EQ(s.days[0].plans[0].startTime[0], '\0');
        EXPECT_EQ(read_face_effective_schedule(VODAVED_DB, &s, 9), 0);
        EXPECT_EQ(s.days[0].plans[0].startTime[0], '\0'); // the action's own chnid is not read
        http_notification_params h{};
        EXPECT_EQ(read_http_notification_params(VODAVED_DB, &h, "face_http_notification_params", 2), 0);
        EXPECT_STREQ(h.url, "http://h");
        EXPECT_STREQ(h.username, "me");
        EXPECT_STREQ(h.password, "kept");
        ptz_params p[EVENT_ENTRIES] = {};
        int count = 0;
        // Reads with 26, the same key that shows up as "ptz_params/26" in the store trace.
        EXPECT_EQ(read_ptz_params(VODAVED_DB, p, 26, 2, &count), 0);
        EXPECT_EQ(p[0].acto_ptz_channel, 3);
        EXPECT_EQ(p[0].acto_ptz_preset, 5);
    });
}
} // namespace

namespace {
// Every row the store writes, in the order written, kept by triggers in the
// test root's database: "kind/key".
class StoreTrace {
public:
    // The triggers need the records table to exist already, so a store write must come first. The
    // IF NOT EXISTS clauses let a second trace on the same file reuse the table. exec returns ""
    // on success.
    explicit StoreTrace(const std::string &db_path) : path_(db_path) {
        EXPECT_EQ(exec("CREATE TABLE IF NOT EXISTS write_trace(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT, key TEXT);"
                       "CREATE TRIGGER IF NOT EXISTS trace_insert AFTER INSERT ON records BEGIN "
                       "INSERT INTO write_trace(kind, key) VALUES(new.kind, new.key); END;"
                       "CREATE TRIGGER IF NOT EXISTS trace_update AFTER UPDATE ON records BEGIN "
                       "INSERT INTO write_trace(kind, key) VALUES(new.kind, new.key); END;"),
                  "");
    }
    // Opens its own connection on each call and returns an empty list if the open fails;
    // finalizing a null statement does nothing.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        sqlite3 *db = nullptr;
        if (sqlite3_open(path_.c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT kind, key FROM write_trace ORDER BY seq", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out.push_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + "/" +
                                  reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

private:
    // Returns "" on success, otherwise sqlite's message, "failed" or the open error.
    std::string exec(const char *sql) {
        sqlite3 *db = nullptr;
        std::string error;
        if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) {
            error = "cannot open " + path_;
        } else {
            char *msg = nullptr;
            if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK)
                error = msg ? msg : "failed";
            sqlite3_free(msg);
        }
        sqlite3_close(db);
        return error;
    }
    std::string path_;
};

TEST_F(CameraFace, StoreWritesRunInTheDocumentedOrder) {
    smart_event seeded{};
    seeded.chnid = 3;
    in_store([&] { EXPECT_EQ(write_face_event(VODAVED_DB, &seeded), 0); }); // the store exists now
    StoreTrace trace(root.path(VODAVED_DB));
    const std::string days = "[[[\"01:00\",\"02:00\",1]],[],[],[],[],[],[],[]]";
    // The keys in an order of their own: the store's order must not follow the body's.
    const std::string body = R"({"chnId": 3, "action": {"interval": 5, "httpParams": {"url": "http://h"},
        "httpSche": )" + days + R"(, "whiteInfo": [{"chnid": 1, "mode": 1, "time": 5}], "white": )" + days +
                             R"(, "ptzParams": [{"acto_ptz_channel": 1, "acto_ptz_type": 1, "acto_ptz_preset": 2}],
        "ptz": )" + days + R"(, "email": )" + days + R"(, "audible": )" + days + R"(, "effective": )" + days + "}}";
    check({"every store step", "/2077", body, "", kJson + R"({ "status": 0 })",
           {{3383, le32(3)}, {3381, config_sent(3)}}});
    // Every schedule comes before the ptz, white LED and HTTP rows, and the face_event row is
    // written last. Updates are traced as well as inserts, so rewrites of existing rows still show
    // up.
    const std::vector<std::string> expected = {"face_effective_schedule/",
                                               "face_audible_schedule/",
                                               "face_mail_schedule/",
                                               "face_ptz_schedule/",
                                               "ptz_params/26",
                                               "whiteled_effective_schedule/face_whiteled_esche",
                                               "whiteled_params/face_whiteled_params",
                                               "http_notification_schedule/face_http_notification_sche",
                                               "http_notification_params/face_http_notification_params",
                                               "face_event/"};
    EXPECT_EQ(trace.writes(), expected);
    EXPECT_EQ(stored_event(3).interval, 5);
}
} // namespace
