// Operation-log entries as they reach the core service: every byte of the
// 672-byte entry and the 680-byte masked entry, and coresvc's stored rows.
#include "coresvc_fixture.h"

#include <cstring>
#include <string>

namespace {
// Writes `v` little-endian into `width` bytes. `put(rec, 4, 176, 4)` writes b0 00 00 00. A
// negative value goes through `uint64_t`, so -2 in 8 bytes becomes fe ff ff ff ff ff ff ff.
void put(std::string &rec, size_t offset, int64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        rec[offset + i] = char(uint64_t(v) >> (8 * i) & 255);
}
// Overwrites exactly `text.size()` bytes and adds no terminator, so the record keeps its length.
void put_text(std::string &rec, size_t offset, const std::string &text) { rec.replace(offset, text.size(), text); }

// The entry as the wire layout gives it, built from the field offsets.
std::string expected_entry(size_t size, int64_t sub, int32_t parameter, int32_t chan, const std::string &ip,
                           const std::string &user) {
    // Starts all zero, so every field not set here, and the tail of each text field, is expected
    // to be NUL.
    std::string rec(size, '\0');
    put(rec, 0, 4, 4);  // main type
    put(rec, 8, sub, 8);
    put(rec, 24, parameter, 4);
    put(rec, 28, 1, 4); // remote
    put(rec, 32, chan, 4);
    put_text(rec, 36, ip);
    put_text(rec, 82, user);
    return rec;
}

class OperationLog : public WebcgiCoreTest {
protected:
    void SetUp() override { program = built_program("tests/channel/webcgi_channelroutes"); }
    ProcessResult post(const std::string &path, const std::string &body, const std::string &cookie,
                       const std::string &addr) {
        // `REMOTE_ADDR` is what the entry's ip field is checked against.
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                    .cookie = cookie, .env = {{"REMOTE_ADDR", addr}}});
    }
};

TEST_F(OperationLog, EntryCarriesEveryFieldAtItsOffset) {
    // Longer than their fields: the entry must hold the address cut to 45 characters and the user
    // cut to 63.
    const std::string long_addr(60, 'a'), long_user(100, 'u');
    struct Case {
        std::string path, user, addr, want_ip, want_user;
    } cases[] = {
        {"/log", "admin", "192.168.1.20", "192.168.1.20", "admin"},
        {"/log", long_user, long_addr, long_addr.substr(0, 45), long_user.substr(0, 63)},
        {"/1000", "", "10.0.0.1", "10.0.0.1", ""}, // not session-checked: no acting user
    };
    // Detail block: a 4-byte 111, a 4-byte 176, then 176 bytes counting 1 to 176. Its whole
    // length, 184, is expected at offset 148 and its bytes at 152.
    std::string detail(8 + 176, '\0');
    put(detail, 0, 111, 4);
    put(detail, 4, 176, 4);
    for (int i = 0; i < 176; ++i)
        detail[8 + size_t(i)] = char(i + 1);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " " + c.user);
        core.clear_journal();
        // The "/1000" case sends no cookie, so its user field stays empty.
        std::string cookie = c.user.empty() ? "" : login_cookie(c.user);
        auto r = post(c.path, "2", cookie, c.addr);
        EXPECT_EQ(r.out, "Content-type: text/plain\r\n\r\nOK");
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3485);
        ASSERT_EQ(j[0].size, 672u);
        // Sub type 210, parameter 901 and channel 3 are the same for both routes, whatever the
        // user or address.
        std::string want = expected_entry(672, 210, 901, 3, c.want_ip, c.want_user);
        put(want, 148, int64_t(detail.size()), 4);
        put_text(want, 152, detail);
        EXPECT_EQ(j[0].data, want);
    }
    // `clear_journal` empties the journal but not the stored rows, so there are three rows, one
    // per case; `rows[1]` is the long-value case.
    auto rows = core.oplog();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].code, 3485);
    EXPECT_EQ(rows[1].user, long_user.substr(0, 63));
    EXPECT_EQ(rows[1].ip, long_addr.substr(0, 45));
    EXPECT_EQ(rows[1].sub_type, 210);
    EXPECT_EQ(rows[1].parameter, 901);
    EXPECT_EQ(rows[1].chan_no, 3);
    EXPECT_EQ(rows[1].detail, detail);
    EXPECT_GT(rows[1].pts, 0); // set on arrival
}

TEST_F(OperationLog, MaskedEntryIsTheEntryFollowedByTheMask) {
    std::string cookie = login_cookie("operator");
    struct Case {
        const char *body;
        int64_t sub;
        int32_t parameter;
        uint64_t mask;
    } cases[] = {
        {"204 909 0", 204, 909, 0},
        {"204 911 8000000000000005", 204, 911, 0x8000000000000005ull},
        {"-2 900 1", -2, 900, 1}, // the sub type is widened with its sign
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        auto r = post("/logmsk", c.body, cookie, "192.168.1.20");
        EXPECT_EQ(r.out, "Content-type: text/plain\r\n\r\nOK");
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3509);
        // 680 is the 672-byte entry plus an 8-byte mask at offset 672.
        ASSERT_EQ(j[0].size, 680u);
        std::string want = expected_entry(680, c.sub, c.parameter, 0, "192.168.1.20", "operator");
        put(want, 672, int64_t(c.mask), 8);
        EXPECT_EQ(j[0].data, want);
    }
    auto rows = core.oplog();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].code, 3509);
    EXPECT_EQ(rows[1].chn_mask, 0x8000000000000005ull);
    // `rows[2]` comes from the "-2" case; the stored sub type keeps its sign.
    EXPECT_EQ(rows[2].sub_type, -2);
}
} // namespace
