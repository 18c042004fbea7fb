// Fisheye modes read and set, fisheye cameras checked and set up by address,
// and the privacy-mask edit notice: every request relayed and answered.
#include "camdet_test.h"
#include "camdet_records.h"

#include <cstring>

namespace {

class CamdetFisheye : public CamdetTest {};

TEST_F(CamdetFisheye, InfoReplyInKeyOrder) {
    // The reply is built from these scripted record bytes; the request carries only the channel,
    // as one little-endian 32-bit value.
    const ipc_fisheye_info rec{3, 1, 2, 0, 0};
    core.script(REQUEST_GET_IPC_FISHEYE_INFO, "data=" + hex_of(rec));
    EXPECT_EQ(post("/6130", R"({"id": 3})").out,
              kJson + R"({ "chnid": 3, "result": 0, "fishmount": 1, "fishdisplay": 2, "fishcorrect": 0 })");
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_FISHEYE_INFO).at(0).data, le32(3));
    // With no reply, or the scripted short one, the route answers the text error.
    for (const char *script : {"none", "short=19"}) {
        core.script(REQUEST_GET_IPC_FISHEYE_INFO, script);
        EXPECT_EQ(post_unanswered("/6130", R"({"id": 3})").out, kTextError) << script;
    }
    core.clear_journal();
    // A channel outside 0..63, a missing id or an unreadable body gets an empty reply and sends
    // nothing.
    for (const char *body : {R"({"id": 64})", R"({"id": -1})", "{}", "x", ""})
        EXPECT_EQ(post("/6130", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CamdetFisheye, ModeSetSendsTheModesAndAnswersTheResult) {
    // Each case gives the body, the fisheye_mode the core must receive, the scripted reply and the
    // expected answer; a missing field is sent as 0, and the last field is 0 in every case.
    struct Case {
        std::string body;
        fisheye_mode sent;
        std::string script, want;
        bool answered = true;
    } cases[] = {
        {R"({"chnid": 7, "fishmount": 1, "fishdisplay": 2, "fishcorrect": 3})", {7, 1, 2, 3, 0}, "data=00000000",
         kText + "OK"},
        {"{}", {0, 0, 0, 0, 0}, "data=01000000", kText + "FAILED"},
        {R"({"chnid": 1})", {1, 0, 0, 0, 0}, "none", kJsonError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.clear_journal();
        core.script(REQUEST_SET_IPC_FISHEYE_MODE, c.script);
        // The unanswered case still sends the request, as the journal check shows; a reply of 0
        // answers OK and 1 answers FAILED.
        EXPECT_EQ((c.answered ? post("/6131", c.body) : post_unanswered("/6131", c.body)).out, c.want);
        EXPECT_EQ(hex_of(core.journal(REQUEST_SET_IPC_FISHEYE_MODE).at(0).data), hex_of(c.sent));
    }
}

TEST_F(CamdetFisheye, CheckAndSetCarryTheAccessCut) {
    // The body's username and password are 70 characters each; the request carries only their
    // first 63, as built in a.
    const std::string long_text(70, 'u');
    const std::string access = R"("ddns": "cam.example", "ipaddr": "10.0.0.9", "username": ")" + long_text +
                               R"(", "password": ")" + std::string(70, 'p') + R"(", "port": 8000)";
    fisheye_access a{};
    std::strcpy(a.ddns, "cam.example");
    std::strcpy(a.ipaddr, "10.0.0.9");
    std::memset(a.username, 'u', 63);
    std::memset(a.password, 'p', 63);
    a.port = 8000;

    // A support of 1 is passed on as 1, while 2 and 0 are both answered as 0; the other four
    // fields are copied as given.
    struct Support {
        int32_t support, want;
    } supports[] = {{1, 1}, {2, 0}, {0, 0}};
    for (const auto &s : supports) {
        core.clear_journal();
        const fisheye_support rec{s.support, 4, 5, 6, 2};
        core.script(REQUEST_CHECK_FISHEYE_INFO, "data=" + hex_of(rec));
        EXPECT_EQ(post("/6196", "{" + access + "}").out,
                  kJson + R"({ "support": )" + std::to_string(s.want) +
                      R"(, "transfer": 4, "install": 5, "display": 6, "streamCnt": 2 })");
        EXPECT_EQ(hex_of(core.journal(REQUEST_CHECK_FISHEYE_INFO).at(0).data), hex_of(a));
    }

    // The core's reply value, 5, comes back as res.
    core.script(REQUEST_SET_FISHEYE_INFO, "data=05000000");
    EXPECT_EQ(post("/6197", "{" + access + R"(, "transfer": 1, "install": 2, "display": 3})").out,
              kJson + R"({ "res": 5 })");
    // The set request is the same access record followed by transfer, install and display.
    const fisheye_info f{a, 1, 2, 3};
    EXPECT_EQ(hex_of(core.journal(REQUEST_SET_FISHEYE_INFO).at(0).data), hex_of(f));

    for (const char *script : {"none", "short=3"}) {
        core.script(REQUEST_CHECK_FISHEYE_INFO, script);
        core.script(REQUEST_SET_FISHEYE_INFO, script);
        // An empty object passes the body check, and with no reply or a short one both routes
        // answer the JSON error.
        EXPECT_EQ(post_unanswered("/6196", "{}").out, kJsonError) << script;
        EXPECT_EQ(post_unanswered("/6197", "{}").out, kJsonError) << script;
    }
    core.clear_journal();
    // An unreadable body gets an empty reply and sends nothing.
    for (const char *path : {"/6196", "/6197"})
        EXPECT_EQ(post(path, "x").out, "") << path;
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CamdetFisheye, PrivacyEditIsBoundedToTheChannels) {
    core.script(REQUEST_SET_PRIVACY_EDIT, "data=00000000");
    // Channel 63 is the highest accepted; the request carries chnid, then maskid.
    EXPECT_EQ(post("/6198", R"({"chnid": 63, "maskid": 2})").out, kJson + R"({ "res": 0 })");
    EXPECT_EQ(core.journal(REQUEST_SET_PRIVACY_EDIT).at(0).data, le32(63) + le32(2));
    core.script(REQUEST_SET_PRIVACY_EDIT, "none");
    // With no reply the route answers the JSON error.
    EXPECT_EQ(post_unanswered("/6198", R"({"chnid": 0})").out, kJsonError);

    core.clear_journal();
    // Out-of-range channels get the JSON error here, not the empty reply an unreadable body gets;
    // /6131 applies the same channel bound.
    for (const char *body : {R"({"chnid": 70, "maskid": 1})", R"({"chnid": -1})"})
        EXPECT_EQ(post("/6198", body).out, kJsonError) << body;
    for (const char *body : {R"({"chnid": 64})", R"({"chnid": -1})"})
        EXPECT_EQ(post("/6131", body).out, kJsonError) << body;
    EXPECT_EQ(post("/6198", "x").out, "");
    EXPECT_TRUE(core.journal().empty());
}

} // namespace
