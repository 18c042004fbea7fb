/*
 * Checks the quota and disk-group routes through the DiskTest fixture. Quota set (/6209) turns a
 * JSON array into one quota_info record capped at 64 entries. Quota get (/6208) merges the core's
 * reply with stored disk rows, group rows and parameters into one JSON answer. /6210 sends the
 * group mode, each group and an end notice, in that order. Each test posts a body, then compares
 * the answer text with the records sent() reports.
 */
#include "disk_fixture.h"

namespace {
class Quota : public DiskTest {};

// Builds a set body of entries objects: channel is first_channel + i % 64, video_quota is 100 + i
// and picture_quota is i. extra is pasted verbatim before quota_array, so it must end in a comma.
// With 70 entries, entries 64 to 69 reuse channels 0 to 5.
std::string quota_body(int entries, const std::string &extra = "", int first_channel = 0) {
    std::string out = "{" + extra + "\"quota_array\": [";
    for (int i = 0; i < entries; ++i)
        out += std::string(i ? "," : "") + "{\"channel\": " + std::to_string(first_channel + i % 64) +
               ", \"video_quota\": " + std::to_string(100 + i) + ", \"picture_quota\": " + std::to_string(i) + "}";
    return out + "]}";
}

TEST_F(Quota, SetSendsAtMost64EntriesAndAnswersTheResult) {
    core.script(REQUEST_SET_QUOTA_INFO, "data=" + le32_hex(0));
    EXPECT_EQ(post("/6209", quota_body(70, "\"enable\": 1, ")).out, kText + "OK");
    auto s = sent();
    ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_SET_QUOTA_INFO});
    quota_info want{};
    want.enable = 1;
    want.count = 64;
    for (int i = 0; i < 64; ++i)
        want.entries[i] = {uint8_t(i), {}, 100 + i, i, 0, 0};
    EXPECT_EQ(hex_of(s[0].data), hex_of(want));

    core.script(REQUEST_SET_QUOTA_INFO, "data=" + le32_hex(3));
    EXPECT_EQ(post("/6209", quota_body(1, "\"enable\": 0, ")).out, kText + "Error");
    core.script(REQUEST_SET_QUOTA_INFO, "none");
    EXPECT_EQ(post("/6209", quota_body(1, "\"enable\": 0, ")).out, kTextError);
    core.script(REQUEST_SET_QUOTA_INFO, "data=" + le32_hex(0));
    // Without quota_array the count word, at byte offset 4 after enable, is zero.
    EXPECT_EQ(post("/6209", R"({"enable": 1})").out, kText + "OK"); // no array: no entries
    EXPECT_EQ(le_at(sent().back().data, 4, 4), 0);
}

// A body without enable, a channel of 64, 300 or -1, and bad JSON each get an empty answer and
// send nothing.
TEST_F(Quota, SetRefusals) {
    for (const std::string &body : {quota_body(2), quota_body(1, "\"enable\": 1, ", 64),
                                    quota_body(1, "\"enable\": 1, ", 300), quota_body(1, "\"enable\": 1, ", -1),
                                    std::string("{")}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6209", body).out, "");
    }
    EXPECT_TRUE(sent().empty());
}

// Port 2, enabled with group 4, is listed at index 1 of disk as 5, while port 3, disabled with
// group 7, is listed as 0. channel lists the 16 group rows by id, max_chan comes from max_cameras,
// and group_enable comes from group_mode.
TEST_F(Quota, GetListsReplyEntriesGroupsAndDisks) {
    quota_info q{};
    q.enable = 1;
    q.count = 2;
    q.entries[0] = {5, {}, 10, 20, 3, 4};
    q.entries[1] = {63, {}, 11, 21, 5, 6};
    disk d = nas_row(2, HDD_TYPE_NFS, "a", "/d");
    d.group = 4;
    put_disk(d);
    disk off = nas_row(3, HDD_TYPE_NFS, "a", "/d");
    off.enable = 0;
    off.group = 7;
    put_disk(off);
    group g{};
    g.id = 1;
    set_text(g.channel, "1100");
    store(write_group, g);
    set_param("group_mode", "2");
    set_param("max_cameras", "16");
    core.script(REQUEST_GET_QUOTA_INFO, script_rec(q));

    std::string disks = "[ 0, 5";
    // Indexes 2 to 35 are zero, giving 36 entries.
    for (int i = 2; i < 36; ++i)
        disks += ", 0";
    disks += " ]";
    EXPECT_EQ(post("/6208", "").out,
              kJson + R"({ "enable": 1, "quota_array": [ { "channel": 5, "video_used": 3, "video_quota": 10, )"
                      R"("picture_used": 4, "picture_quota": 20 }, { "channel": 63, "video_used": 5, "video_quota": 11, )"
                      R"("picture_used": 6, "picture_quota": 21 } ], "channel": [ "", "1100", "", "", "", "", "", "", )"
                      R"("", "", "", "", "", "", "", "" ], "disk": )" + disks +
                      R"(, "max_chan": 16, "group_enable": 2 })");
    // The get request carries no payload.
    EXPECT_EQ(sent()[0].size, 0u);
}

// Entries are counted from the bytes received, not from the count field, at 8 header bytes plus 20
// per entry. So 8 + 3 * 20 + 15 = 83 bytes yield three entries with the partial fourth dropped,
// and a count of 1000 is cut to 64. A bare header gives the JSON error, which the cases mark with
// SIZE_MAX.
TEST_F(Quota, GetReadsOnlyTheEntriesReceived) {
    quota_info q{};
    q.enable = 1;
    q.count = 1000;
    for (int i = 0; i < 64; ++i)
        q.entries[i].channel = uint8_t(i);
    struct Case {
        const char *what;
        std::string script;
        size_t listed;
    } cases[] = {
        {"whole record, count above 64", script_rec(q), 64},
        {"three entries and most of a fourth", script_of(bytes_of(q).substr(0, 8 + 3 * 20 + 15)), 3},
        {"header only", script_of(bytes_of(q).substr(0, 8)), SIZE_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.script(REQUEST_GET_QUOTA_INFO, c.script);
        auto out = post("/6208", "").out;
        if (c.listed == SIZE_MAX) {
            EXPECT_EQ(out, kJsonError);
            continue;
        }
        json_ptr j = json_reply(out);
        ASSERT_TRUE(j) << out;
        EXPECT_EQ(json_array_len(json_member(j.get(), "quota_array")), c.listed);
    }
}

// Stored group 0 keeps its extra text when rewritten, while new groups 1 and 2 get an empty one.
// The cases show a mode request when turning off and when turning on from 0, but none while
// already on. Group rows are sent only when a channel array is present, and an end notice closes
// any non-zero mode; with group_enable 0 the channel array is ignored.
TEST_F(Quota, DiskGroups) {
    group g{};
    g.id = 0;
    set_text(g.channel, "old");
    set_text(g.extra, "extra0");
    store(write_group, g);
    const std::string three = R"({"group_enable": 1, "channel": ["1010", "0101", "1111"]})";
    auto group_sent = [&](int id, const std::string &channel, const std::string &extra) {
        group r{};
        r.id = id;
        set_text(r.channel, channel);
        set_text(r.extra, extra);
        return bytes_of(r);
    };
    struct Case {
        const char *what;
        std::string mode_before, body;
        std::vector<std::pair<int32_t, std::string>> sent;
        int mode_after;
    } cases[] = {
        {"off", "1", R"({"group_enable": 0, "channel": ["1"]})", {{REQUEST_SET_GROUP_MODE, le32(0)}}, 0},
        {"on from off", "0", three,
         {{REQUEST_SET_GROUP_MODE, le32(1)},
          {REQUEST_SET_GROUP, group_sent(0, "1010", "extra0")},
          {REQUEST_SET_GROUP, group_sent(1, "0101", "")},
          {REQUEST_SET_GROUP, group_sent(2, "1111", "")},
          {REQUEST_GROUP_DONE, ""}},
         1},
        {"on while on", "1", three,
         {{REQUEST_SET_GROUP, group_sent(0, "1010", "extra0")},
          {REQUEST_SET_GROUP, group_sent(1, "0101", "")},
          {REQUEST_SET_GROUP, group_sent(2, "1111", "")},
          {REQUEST_GROUP_DONE, ""}},
         1},
        {"on, no channel array", "0", R"({"group_enable": 2})",
         {{REQUEST_SET_GROUP_MODE, le32(2)}, {REQUEST_GROUP_DONE, ""}}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set_param("group_mode", c.mode_before);
        EXPECT_EQ(post("/6210", c.body).out, kText + "OK");
        auto s = sent();
        ASSERT_EQ(s.size(), c.sent.size());
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].code, c.sent[i].first) << i;
            EXPECT_EQ(hex_of(s[i].data), hex_of(c.sent[i].second)) << i;
        }
        EXPECT_EQ(param("group_mode"), c.mode_after);
    }
    std::string many = R"({"group_enable": 1, "channel": [)";
    for (int i = 0; i < 20; ++i)
        many += std::string(i ? "," : "") + "\"1\"";
    EXPECT_EQ(post("/6210", many + "]}").out, kText + "OK");
    // group_mode is 2 after the last case and twenty channels are cut to 16 group rows, so the
    // count leaves no room for a mode request.
    EXPECT_EQ(sent().size(), 17u); // 16 groups and the end notice
    EXPECT_EQ(post("/6210", "{").out, "");
}
} // namespace
