/*
 * Drives the eSATA backup, export-disk, format and status routes end to end through DiskTest. Each
 * test scripts the core service's reply to one request code, posts to a route, and checks the
 * reply text, the requests sent and, for the settings, what a later read returns. A script of
 * "none" means no reply arrives. Missing or too-short replies give the error reply or result -1,
 * depending on the route.
 */
#include "disk_fixture.h"

#include <cmath>

namespace {
class Esata : public DiskTest {};

// These are valid settings without the closing brace, so a test can append more members.
const char kSettings[] = R"({"enable": 1, "streamType": 1, "fileType": 2, "recycle": 1, "backupTime": "03:30",
    "channel": "1100", "device": 4, "port": 9)";

TEST_F(Esata, SettingsStoredUnlessStopping) {
    // With nothing stored, the read returns zeros and empty texts.
    EXPECT_EQ(post("/6220", "").out,
              kJson + R"({ "enable": 0, "streamType": 0, "fileType": 0, "recycle": 0, "channel": "", )"
                      R"("backupTime": "", "device": 0, "port": 0 })");
    core.script(REQUEST_SET_ESATA_BACKUP, "data=" + le32_hex(0));
    EXPECT_EQ(post("/6221", std::string(kSettings) + "}").out, kJson + R"({ "result": 0 })");
    // The set request carries 0 when the body has no stopBackup; with stopBackup 1 below it
    // carries 1.
    EXPECT_EQ(sent()[0].data, le32(0));
    const std::string stored = kJson + R"({ "enable": 1, "streamType": 1, "fileType": 2, "recycle": 1, )"
                                       R"("channel": "1100", "backupTime": "03:30", "device": 4, "port": 9 })";
    EXPECT_EQ(post("/6220", "").out, stored);

    // uint32_t(-2) scripts a core result of -2, which the reply echoes unchanged.
    core.script(REQUEST_SET_ESATA_BACKUP, "data=" + le32_hex(uint32_t(-2)));
    EXPECT_EQ(post("/6221", R"({"stopBackup": 1, "enable": 0, "backupTime": "09:00"})").out,
              kJson + R"({ "result": -2 })");
    EXPECT_EQ(sent()[0].data, le32(1));
    EXPECT_EQ(post("/6220", "").out, stored); // stopping stores nothing

    // Even with no reply from the core the settings are stored: the read afterwards shows channel
    // cut to 64 characters and backupTime to 31.
    core.script(REQUEST_SET_ESATA_BACKUP, "none");
    EXPECT_EQ(post("/6221", std::string(kSettings) + ", \"stopBackup\": 0, \"channel\": \"" + std::string(70, '1') +
                                 "\", \"backupTime\": \"" + std::string(40, 't') + "\"}")
                  .out,
              kJsonError);
    json_ptr j = json_reply(post("/6220", "").out);
    ASSERT_TRUE(j);
    EXPECT_EQ(text_at(j.get(), "channel"), std::string(64, '1'));
    EXPECT_EQ(text_at(j.get(), "backupTime"), std::string(31, 't'));
    // A body that is not JSON gives empty output.
    EXPECT_EQ(post("/6221", "{").out, "");
}

TEST_F(Esata, BackupProgress) {
    esata_backup_status s{};
    s.status = 2;
    set_text(s.last_time, "2024-01-02 03:04:05");
    s.percent = 12.345f;
    // The capacity has 5 in its high 32 bits and 77 in its low ones, and the reply shows 77.
    s.capacity = (int64_t(5) << 32) + 77;
    core.script(REQUEST_GET_ESATA_BACKUP_STATUS, script_rec(s));
    // The percent is text with one decimal, so 12.345 gives "12.3".
    EXPECT_EQ(post("/6222", "").out,
              kJson + R"({ "status": 2, "percent": "12.3", "last_time": "2024-01-02 03:04:05", "capacity": 77 })");
    s.percent = 1e30f; // wider than the seven characters the text holds
    core.script(REQUEST_GET_ESATA_BACKUP_STATUS, script_rec(s));
    json_ptr j = json_reply(post("/6222", "").out);
    ASSERT_TRUE(j);
    EXPECT_EQ(text_at(j.get(), "percent").size(), 7u);
    // A reply too short for the status record gives the error reply.
    core.script(REQUEST_GET_ESATA_BACKUP_STATUS, "short=1");
    EXPECT_EQ(post("/6222", "").out, kJsonError);
}

TEST_F(Esata, ExportDisk) {
    export_disk a{}, b{}, c{};
    a.port = 1;
    a.type = 1;
    b.port = 7;
    b.type = DISK_TYPE_EXPORT;
    c.port = 8;
    c.type = DISK_TYPE_EXPORT;
    // The first record of type DISK_TYPE_EXPORT wins, port 7 rather than 8, after record a of type
    // 1 is skipped; "data=00" is less than one record and reads as no export disk.
    struct Case {
        const char *what;
        std::string script, out;
    } cases[] = {
        {"first export disk", script_of(bytes_of(a) + bytes_of(b) + bytes_of(c)), kJson + R"({ "port": 7, "result": 0 })"},
        {"no export disk", script_of(bytes_of(a)), kJson + R"({ "result": -1 })"},
        {"no record", "data=00", kJson + R"({ "result": -1 })"},
        {"no reply", "none", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.script(REQUEST_GET_EXPORT_DISK, c.script);
        EXPECT_EQ(post("/6223", "").out, c.out);
    }
}

TEST_F(Esata, FormatAndStatusRequests) {
    core.script(REQUEST_FORMAT_ESATA_DISK, "data=" + le32_hex(0));
    EXPECT_EQ(post("/6224", R"({"port": 36})").out, kJson + R"({ "result": 0 })");
    EXPECT_EQ(sent()[0].data, le32(36));
    // Port 37, a negative port, a missing port and malformed JSON are all refused before anything
    // is sent.
    for (const char *body : {R"({"port": 37})", R"({"port": -1})", "{}", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6224", body).out, kJsonError);
    }
    EXPECT_TRUE(sent().empty());

    struct Case {
        const char *path;
        int32_t code;
        std::string script, out;
    } cases[] = {
        {"/6225", REQUEST_GET_AUTO_BACKUP_STATUS, "data=" + le32_hex(3), kJson + R"({ "status": 3 })"},
        {"/6226", REQUEST_SET_AUTO_BACKUP_STOP, "data=" + le32_hex(uint32_t(-1)), kJson + R"({ "result": -1 })"},
        {"/6227", REQUEST_GET_FORMAT_INFO, "data=01000000" "32" "05" "0000" + le32_hex(6),
         kJson + R"({ "status": 1, "port": 5, "type": 6, "percent": 50 })"},
        {"/6224", REQUEST_FORMAT_ESATA_DISK, "none", kJsonError},
        {"/6225", REQUEST_GET_AUTO_BACKUP_STATUS, "none", kJsonError},
        {"/6226", REQUEST_SET_AUTO_BACKUP_STOP, "data=00", kJsonError},
        {"/6227", REQUEST_GET_FORMAT_INFO, "short=1", kJsonError},
    };
    // Unlike the export route, a stop reply too short for its result gives the error reply rather
    // than -1.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.script);
        core.script(c.code, c.script);
        EXPECT_EQ(post(c.path, R"({"port": 2})").out, c.out);
        auto s = sent();
        ASSERT_EQ(codes(s), std::vector<int32_t>{c.code});
        // Only the format request carries a body, the 4-byte port; the status and stop requests
        // are sent empty.
        EXPECT_EQ(s[0].size, c.code == REQUEST_FORMAT_ESATA_DISK ? 4u : 0u);
    }
}
} // namespace
