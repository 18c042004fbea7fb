/*
 * Checks the RAID routes through the DiskTest fixture. Create (/6104) turns a bit mask of SATA
 * ports into a raid_info record, and remove (/6105), hot spare (/6106) and rebuild (/6107) each
 * send one request and answer from the core's result word. /6108 and /6109 read and write the
 * raidmode parameter without contacting the core. Refused bodies get an empty answer and send
 * nothing.
 */
#include "disk_fixture.h"

namespace {
class Raid : public DiskTest {};

// Builds the expected create record: count is set apart from the port list, which fills slots from
// 0 and leaves the rest zero.
raid_info raid_of(int id, int enable, int level, int count, std::initializer_list<int> ports) {
    raid_info r{};
    r.id = id;
    r.enable = enable;
    r.level = level;
    r.count = count;
    int i = 0;
    for (int p : ports)
        r.ports[i++] = p;
    return r;
}

TEST_F(Raid, CreateSendsMembersOfTheMask) {
    // Bit n of sata_port puts port n in the list: 6 has bits 1 and 2 and gives {1, 2}, and 65535
    // gives 0 to 15. 65536 has only bit 16, beyond the 16 slots, so no port is sent, while
    // sata_cnt 3 is still passed on.
    struct Case {
        std::string body;
        raid_info sent;
    } cases[] = {
        {R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": 2, "sata_port": 6})", raid_of(10, 1, 5, 2, {1, 2})},
        {R"({"id": 15, "enable": 0, "level": 1, "sata_cnt": 3, "sata_port": 65536})", raid_of(15, 0, 1, 3, {})},
        {R"({"id": 12, "enable": 1, "level": 0, "sata_cnt": 16, "sata_port": 65535})",
         raid_of(12, 1, 0, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post("/6104", c.body).out, kText + "OK");
        auto s = sent();
        ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_CREATE_RAID});
        EXPECT_EQ(hex_of(s[0].data), hex_of(c.sent));
    }
    // Creating an array writes no operation log.
    EXPECT_TRUE(logged().empty());
}

// Ids 9 and 16 are refused, while 10 to 15 are accepted elsewhere. enable and sata_port must be
// present, level -1, sata_cnt -1 or 17 and sata_port -2 are refused, and bad JSON gets an empty
// answer.
TEST_F(Raid, CreateRefusesBadBodies) {
    for (const char *body : {
             R"({"id": 16, "enable": 1, "level": 5, "sata_cnt": 2, "sata_port": 6})",
             R"({"id": 9, "enable": 1, "level": 5, "sata_cnt": 2, "sata_port": 6})",
             R"({"id": 10, "level": 5, "sata_cnt": 2, "sata_port": 6})",
             R"({"id": 10, "enable": 1, "level": -1, "sata_cnt": 2, "sata_port": 6})",
             R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": -1, "sata_port": 6})",
             R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": 17, "sata_port": 6})",
             R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": 2, "sata_port": -2})",
             R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": 2})",
             "{",
         }) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6104", body).out, "");
    }
    EXPECT_TRUE(sent().empty());
}

// Each route runs against four scripts: a result of 0 answers OK, any other word answers Error,
// and a one-byte reply or no reply gives the text error. Removing takes a bare id, 16 included,
// and sends a record holding only that id. hotflag 0 removes a hot spare while 1 and 2 create one,
// and rebuild sends the disk port then the array port.
TEST_F(Raid, ResultsOfTheWaitedRequests) {
    struct Case {
        const char *path, *body;
        int32_t code;
        std::string payload;
    } cases[] = {
        {"/6104", R"({"id": 10, "enable": 1, "level": 5, "sata_cnt": 2, "sata_port": 6})", REQUEST_CREATE_RAID,
         bytes_of(raid_of(10, 1, 5, 2, {1, 2}))},
        {"/6105", "16", REQUEST_REMOVE_RAID, bytes_of(raid_of(16, 0, 0, 0, {}))},
        {"/6105", "10", REQUEST_REMOVE_RAID, bytes_of(raid_of(10, 0, 0, 0, {}))},
        {"/6106", R"({"port": 4, "hotflag": 0})", REQUEST_REMOVE_HOT_SPACE, le32(4)},
        {"/6106", R"({"port": 4, "hotflag": 1})", REQUEST_CREATE_HOT_SPACE, le32(4)},
        {"/6106", R"({"port": 5, "hotflag": 2})", REQUEST_CREATE_HOT_SPACE, le32(5)},
        {"/6107", R"({"diskport": 3, "raidport": 11})", REQUEST_REBUILD_RAID, le32(3) + le32(11)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        for (auto [script, out] : {std::pair<std::string, std::string>{"data=" + le32_hex(0), kText + "OK"},
                                   {"data=" + le32_hex(2), kText + "Error"},
                                   {"data=00", kTextError},
                                   {"none", kTextError}}) {
            SCOPED_TRACE(script);
            core.script(c.code, script);
            CgiRequest req{.method = "POST", .path = c.path, .body = c.body, .content_type = "application/json",
                           .cookie = cookie};
            req.env["NVR_TIME_SCALE"] = "0.002"; // the creation waits 240 s
            EXPECT_EQ(run(req).out, out);
            auto s = sent();
            ASSERT_EQ(codes(s), std::vector<int32_t>{c.code});
            EXPECT_EQ(hex_of(s[0].data), hex_of(c.payload));
        }
    }
}

// The remove body must be a number the route accepts; 9, 17 and non-numbers are refused, as is bad
// JSON for spare and rebuild.
TEST_F(Raid, RemoveAndSpareBodies) {
    for (const char *body : {"abc", "9", "17", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6105", body).out, "");
    }
    EXPECT_EQ(post("/6106", "{").out, "");
    EXPECT_EQ(post("/6107", "{").out, "");
    EXPECT_TRUE(sent().empty());
}

TEST_F(Raid, Mode) {
    // Never set: the key is missing from this store.
    EXPECT_EQ(post("/6108", "").out, kText + "0");
    // Only 1 is stored as 1; 5, 0 and -1 all store 0, and each read answers the stored value.
    struct Case {
        const char *body;
        int stored;
    } cases[] = {{"1", 1}, {"5", 0}, {"1", 1}, {"0", 0}, {"-1", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post("/6109", c.body).out, kText + "OK");
        EXPECT_EQ(param("raidmode"), c.stored);
        EXPECT_EQ(post("/6108", "").out, kText + std::to_string(c.stored));
    }
    EXPECT_EQ(post("/6109", "1").out, kText + "OK");
    for (const char *body : {"", " \n", "abc", "[]", "null"}) // no number: no reply, nothing stored
        EXPECT_EQ(post("/6109", body).out, "") << body;
    EXPECT_EQ(param("raidmode"), 1);
    // Neither mode route sends anything to the core.
    EXPECT_TRUE(sent().empty());
}

} // namespace
