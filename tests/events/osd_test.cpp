// OSD end to end: the recorder's OSD record in the store, the camera's OSD
// through the core service.
#include "module_test.h"

#include "video_records.h"

#include <unistd.h>

namespace {
class Osd : public ModuleTest {
protected:
    // Writes an OSD record for channel ch with a few non-zero fields and returns it, so a test can
    // compare the store with it after a change is refused.
    osd seed(int ch) {
        osd rec{};
        rec.id = ch;
        set_text(rec.name, "Lobby");
        rec.showName = 1;
        rec.showWeek = 1;
        rec.dateFormat = 2;
        rec.datePosX = 0.25;
        rec.namePosY = 3.5;
        rec.alpha = 128;
        store(write_osd, rec);
        return rec;
    }
};

// The body of /6000 is a bare channel number, not JSON, and the reply prints every field, unset
// ones as 0 or 0.0. Channel 64, a negative number, an empty body or text get no reply at all.
TEST_F(Osd, RecorderOsdIsReadByBareChannelNumber) {
    seed(12);
    EXPECT_EQ(post("/6000", "12").out,
              kJson + "{ \"camId\": 12, \"camName\": \"Lobby\", \"showName\": 1, \"showDate\": 0, \"showWeek\": 1, "
                      "\"dateFormat\": 2, \"timeFormat\": 0, \"datePosX\": 0.25, \"datePosY\": 0.0, \"namePosX\": 0.0, "
                      "\"namePosY\": 3.5, \"alpha\": 128 }");
    for (const char *body : {"64", "-1", "", "camera"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6000", body).out, "");
    }
}

// A printf format whose single %s is camName. Every field except camId differs from seed's values,
// so any field left unwritten shows up in the stored record.
const char *const kOsdBody = R"J({"camId": 12, "camName": "%s", "showName": 0, "showDate": 1, "showWeek": 0,
    "dateFormat": 3, "timeFormat": 1, "datePosX": 0.0, "datePosY": 1.5, "namePosX": 2, "namePosY": 0.5, "alpha": 7})J";

std::string osd_body(const std::string &name) {
    // The longest name passed here is 64 bytes, which leaves the formatted body well inside the
    // 1024-byte buffer.
    char text[1024];
    snprintf(text, sizeof text, kOsdBody, name.c_str());
    return text;
}

TEST_F(Osd, SetWritesEveryFieldAndNotifies) {
    seed(12);
    // 40 characters fit in the name whole here, while /6002 cuts a name at 31.
    const std::string name(40, 'n');
    EXPECT_EQ(post("/6001", osd_body(name)).out, kText + "OK");
    osd want{};
    want.id = 12;
    set_text(want.name, name);
    want.showDate = 1;
    want.dateFormat = 3;
    want.timeFormat = 1;
    want.datePosY = 1.5;
    want.namePosX = 2;
    want.namePosY = 0.5;
    want.alpha = 7;
    // want starts zeroed and sets only the non-zero fields of the body. Comparing the whole record
    // therefore also checks that the zeros for showName, showWeek and datePosX replaced seed's
    // values.
    EXPECT_EQ(hex_of(stored(read_osd, 12)), hex_of(want));
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 1007);
    // Notification 1007 carries three little-endian 32-bit words: channel 12, then 1, then 0.
    EXPECT_EQ(j[0].data, le32(12) + le32(1) + le32(0));
}

// Each case changes one thing in a valid body: a value out of range, a missing key, a non-object
// body, or a position that is not a finite number. None may get a reply, change the stored record
// or notify the core service.
TEST_F(Osd, SetRefusesOutOfRangeValuesWithoutAReply) {
    osd before = seed(12);
    const std::string body = osd_body("x");
    struct Case {
        const char *from, *to;
    } cases[] = {
        {"\"dateFormat\": 3", "\"dateFormat\": 4"}, {"\"showWeek\": 0", "\"showWeek\": 2"},
        {"\"datePosX\": 0.0", "\"datePosX\": -0.5"}, {"\"camId\": 12", "\"camId\": 64"},
        {"\"alpha\": 7", "\"alpha\": -1"},          {"\"timeFormat\": 1, ", ""},
        {"\"camName\": \"x\", ", ""},               {"{", "["},
        // A position is a finite number: json-c would read a text as 0 and true as 1.
        {"\"datePosY\": 1.5", "\"datePosY\": \"1.5\""}, {"\"namePosX\": 2", "\"namePosX\": true"},
        {"\"namePosY\": 0.5", "\"namePosY\": \"x\""},   {"\"datePosX\": 0.0", "\"datePosX\": null"},
        {"\"datePosX\": 0.0", "\"datePosX\": [1]"},     {"\"datePosX\": 0.0", "\"datePosX\": Infinity"},
    };
    for (const auto &c : cases) {
        std::string b = body;
        // Each from text occurs in osd_body("x"), so find always finds it.
        b.replace(b.find(c.from), strlen(c.from), c.to);
        SCOPED_TRACE(b);
        EXPECT_EQ(post("/6001", b).out, "");
    }
    EXPECT_EQ(hex_of(stored(read_osd, 12)), hex_of(before));
    EXPECT_TRUE(core.journal().empty());
}

// A name longer than 31 characters is cut to 31, a body without camName clears the name, and
// channel 64 gets no reply. Unlike /6001, none of these sends a notification.
TEST_F(Osd, RenameKeepsThirtyOneCharacters) {
    osd before = seed(3);
    EXPECT_EQ(post("/6002", R"J({"camId": 3, "camName": ")J" + std::string(40, 'r') + "\"}").out, kText + "OK");
    osd want = before;
    set_text(want.name, std::string(31, 'r'));
    EXPECT_EQ(hex_of(stored(read_osd, 3)), hex_of(want));
    EXPECT_EQ(post("/6002", R"J({"camId": 3})J").out, kText + "OK");
    EXPECT_STREQ(stored(read_osd, 3).name, "");
    EXPECT_EQ(post("/6002", R"J({"camId": 64, "camName": "x"})J").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// Every field gets its own value, so a field moved to the wrong place in the reply or in the bytes
// sent shows up.
ipc_osd_config camera_osd(int ch) {
    ipc_osd_config c{};
    c.ch = ch;
    c.enable_text = 1;
    set_text(c.text_name, "Main");
    c.textpos = 2;
    c.enable_date = 1;
    c.datepos = 3;
    c.dateformat = 4;
    c.fontSize = 5;
    c.enable_text_sub = 1;
    set_text(c.text_name_sub, "Sub");
    c.textpos_sub = 6;
    c.enable_date_sub = 1;
    c.datepos_sub = 7;
    c.dateformat_sub = 8;
    c.fontSizeSub = 9;
    c.type = 10;
    return c;
}

// Request 3211 carries the channel as one 32-bit word. When the reply holds records, only the
// first is used: ch 5 gives the full JSON with "disconnect": 1, and ch -1 gives only "disconnect":
// 0. The reply never shows fontSize, fontSizeSub or type. A short reply, no reply, or a reply
// under another code gives kTextError.
TEST_F(Osd, CameraOsdIsAskedOfTheCoreService) {
    const std::string connected =
        kJson + "{ \"enable_text\": 1, \"text_name\": \"Main\", \"textpos\": 2, \"enable_date\": 1, \"datepos\": 3, "
                "\"dateformat\": 4, \"enable_text_sub\": 1, \"text_name_sub\": \"Sub\", \"textpos_sub\": 6, "
                "\"enable_date_sub\": 1, \"datepos_sub\": 7, \"dateformat_sub\": 8, \"disconnect\": 1 }";
    struct Case {
        std::string script, want;
    } cases[] = {
        {"data=" + hex_of(camera_osd(5)), connected},
        {"data=" + hex_of(camera_osd(5)) + hex_of(camera_osd(-1)), connected},
        {"data=" + hex_of(camera_osd(-1)), kJson + "{ \"disconnect\": 0 }"},
        {"short=1", kTextError},
        {"none", kTextError},
        {"code=6213 zero=4", kTextError}, // a code the module has no builder for
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(3211, c.script);
        EXPECT_EQ(post("/6997", R"J({"id": 5})J").out, c.want);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3211);
        EXPECT_EQ(j[0].data, le32(5));
    }
}

// Channel 64 or a missing id is refused with kTextError before the core service is asked; a body
// that is not JSON gets no reply at all.
TEST_F(Osd, CameraOsdOfNoChannelIsNotAsked) {
    EXPECT_EQ(post("/6997", R"J({"id": 64})J").out, kTextError);
    EXPECT_EQ(post("/6997", R"J({})J").out, kTextError);
    EXPECT_EQ(post("/6997", "nope").out, "");
    EXPECT_TRUE(core.journal().empty());
}

// It holds the same values as camera_osd(5), so the bytes sent should equal that record.
const char *const kOsdConfigBody = R"J({"type": 10, "ch": 5, "enable_text": 1, "text_name": "Main", "textpos": 2,
    "enable_date": 1, "datepos": 3, "dateformat": 4, "fontSize": 5, "enable_text_sub": 1, "text_name_sub": "Sub",
    "textpos_sub": 6, "enable_date_sub": 1, "datepos_sub": 7, "dateformat_sub": 8, "fontSizeSub": 9})J";

TEST_F(Osd, CameraOsdSetSendsTheWholeRecord) {
    struct Case {
        const char *reply, *want;
    } cases[] = {{"00000000", "OK"}, {"ffffffff", "NO_SUPPORT"}, {"05000000", "ERROR"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        core.clear_journal();
        core.script(3210, std::string("data=") + c.reply);
        EXPECT_EQ(post("/6996", kOsdConfigBody).out, kText + c.want);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 3210);
        EXPECT_EQ(j[0].data, bytes_of(camera_osd(5)));
    }
    core.clear_journal();
    core.script(3210, "none");
    EXPECT_EQ(post("/6996", kOsdConfigBody).out, kTextError);
}

TEST_F(Osd, CameraOsdSetBody) {
    // Sub-stream keys may be absent: they travel as 0.
    ipc_osd_config want{};
    want.ch = 2;
    want.fontSize = 3;
    // A 300-character text_name is cut to 255 characters in the record.
    set_text(want.text_name, std::string(255, 't'));
    EXPECT_EQ(post("/6996", R"J({"ch": 2, "enable_text": 0, "text_name": ")J" + std::string(300, 't') +
                                R"J(", "textpos": 0, "enable_date": 0, "datepos": 0, "dateformat": 0, "fontSize": 3})J")
                  .out,
              kText + "OK"); // coresvc's default reply: a zero result
    auto j = core.journal(3210);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].data, bytes_of(want));

    core.clear_journal();
    std::string no_font = kOsdConfigBody;
    // The 15 characters removed are the whole key, its value, the comma and the space. fontSize is
    // required even though the sub-stream keys are not.
    no_font.replace(no_font.find("\"fontSize\": 5, "), 15, "");
    // A missing fontSize, channel 64 or a body that is not JSON gets no reply, and nothing is
    // sent.
    for (const std::string &body : {no_font, std::string(R"J({"ch": 64, "enable_text": 1, "text_name": "", "textpos": 0,
        "enable_date": 0, "datepos": 0, "dateformat": 0, "fontSize": 1})J"), std::string("x")}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6996", body).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}
// What a strict JSON reader makes of a reply body: python's json module
// refuses any byte that is not UTF-8.
void expect_strict_json(const ProcessResult &r) {
    // The reply must start with the JSON header; only the rest goes to python. Without python the
    // test is marked skipped rather than failed.
    ASSERT_EQ(r.out.compare(0, kJson.size(), kJson), 0) << r.out;
    const std::string body = r.out.substr(kJson.size());
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3 to judge the reply";
    // json.loads works on the raw bytes, so any byte that is not UTF-8 makes it raise and exit
    // with a non-zero code.
    ProcessResult p = run_process("/usr/bin/python3", {"-c", "import json,sys; json.loads(sys.stdin.buffer.read())"},
                                  {}, body);
    EXPECT_EQ(p.exit_code, 0) << p.err << body;
}

TEST_F(Osd, RepliesAreUtf8WhateverTheStoreOrTheCameraHolds) {
    std::string e32;
    // 32 "é" of two bytes each make 64 bytes.
    for (int i = 0; i < 32; i++)
        e32 += "\xc3\xa9";
    // A name set through the page is cut to 63 bytes before a whole "é".
    seed(12);
    ASSERT_EQ(post("/6001", osd_body(e32)).out, kText + "OK");
    // 63 bytes would split the 32nd "é", so the cut backs off to 62 bytes, 31 whole characters.
    EXPECT_EQ(std::string(stored(read_osd, 12).name), e32.substr(0, 62));
    expect_strict_json(post("/6000", "12"));

    // A 64-byte field filled with "é" to its last byte but one, as an older
    // store may hold it: the reply mends the cut character.
    osd cut = seed(13);
    // Copies sizeof cut.name - 1 bytes: 31 whole "é" plus the lead byte of the 32nd, followed by a
    // terminating zero.
    memcpy(cut.name, e32.data(), sizeof cut.name - 1);
    cut.name[sizeof cut.name - 1] = '\0';
    store(write_osd, cut);
    auto r = post("/6000", "13");
    expect_strict_json(r);
    // The lone lead byte comes back as U+FFFD (EF BF BD) after the 62 good bytes.
    EXPECT_NE(r.out.find("\"camName\": \"" + e32.substr(0, 62) + "\xef\xbf\xbd\""), std::string::npos) << r.out;

    // The camera's texts reach the reply as the core service sent them.
    ipc_osd_config c = camera_osd(5);
    // 0xff is never valid in UTF-8, and each of the eight bytes becomes one U+FFFD.
    memset(c.text_name, 0xff, 8);
    // The five bytes are "ok", the first two bytes of a three-byte character, and a zero. The
    // reply shows one replacement character for each stray byte.
    memcpy(c.text_name_sub, "ok\xe2\x82", 5);
    core.script(3211, "data=" + hex_of(c));
    r = post("/6997", R"J({"id": 5})J");
    expect_strict_json(r);
    std::string mended;
    for (int i = 0; i < 8; i++)
        mended += "\xef\xbf\xbd";
    EXPECT_NE(r.out.find("\"text_name\": \"" + mended + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"text_name_sub\": \"ok\xef\xbf\xbd\xef\xbf\xbd\""), std::string::npos) << r.out;
}
} // namespace
