// Privacy masks end to end: the stored copy, the masks sent to cameras, a
// camera's own masks and model type, deleting one camera area; and the video
// module's reply dispatch.
#include "json_ptr.h"
#include "module_test.h"

#include "video_records.h"

#include <memory>
#include <vector>

namespace {
class PrivacyMask : public ModuleTest {};

// The JSON the list reply prints for a stored area whose fields hold id and then v through v+7, in
// the order StoredMasksAreListedInChannelOrder fills them.
std::string stored_area_json(int id, int v) {
    auto n = [](int x) { return std::to_string(x); };
    return "{ \"area_id\": " + n(id) + ", \"enable\": " + n(v) + ", \"start_x\": " + n(v + 1) + ", \"start_y\": " +
           n(v + 2) + ", \"area_width\": " + n(v + 3) + ", \"area_height\": " + n(v + 4) + ", \"width\": " +
           n(v + 5) + ", \"height\": " + n(v + 6) + ", \"fill_color\": " + n(v + 7) + " }";
}

// An empty store gives "[ ]". Masks written for channel 9 and then 2 are listed as 2 and then 9,
// so the order follows channels, not writes.
TEST_F(PrivacyMask, StoredMasksAreListedInChannelOrder) {
    EXPECT_EQ(post("/6018", "").out, kJson + "[ ]");

    std::string want = kJson + "[ ";
    for (int ch : {9, 2}) {
        privacy_mask m{};
        m.id = ch;
        for (int k = 0; k < PRIVACY_MASK_AREAS; ++k)
            m.area[k] = {k, ch, ch + 1, ch + 2, ch + 3, ch + 4, ch + 5, ch + 6, ch + 7, {}};
        store(write_privacy_mask, m);
    }
    for (int ch : {2, 9}) {
        // The separator goes only before the second entry, channel 9.
        want += std::string(ch == 2 ? "" : ", ") + "{ \"id\": " + std::to_string(ch) + ", \"area\": [ ";
        for (int k = 0; k < PRIVACY_MASK_AREAS; ++k)
            want.append(k ? ", " : "").append(stored_area_json(k, ch));
        want += " ] }";
    }
    EXPECT_EQ(post("/6018", "").out, want + " ]");
}

// Every channel's mask is listed: 41 stored masks give 41 entries.
TEST_F(PrivacyMask, ListHoldsEveryChannel) {
    // 41 channels, 0 to 40. Checking the count and the last id shows the list is not cut short.
    for (int ch = 0; ch <= 40; ++ch) {
        privacy_mask m{};
        m.id = ch;
        store(write_privacy_mask, m);
    }
    const std::string out = post("/6018", "").out;
    ASSERT_EQ(out.compare(0, kJson.size(), kJson), 0);
    // json_ptr owns the parsed object. A failed parse gives null, which stops the test at
    // ASSERT_TRUE.
    json_ptr r(json_tokener_parse(out.c_str() + kJson.size()));
    ASSERT_TRUE(r);
    ASSERT_EQ(json_array_len(r.get()), 41u);
    EXPECT_EQ(json_object_get_int(json_member(json_array_at(r.get(), 40), "id")), 40);
}

// Builds area i with every field offset from its own base, so a misplaced field shows; area_record
// builds the record the module should make of it.
std::string area_body(int i) {
    auto n = [](int x) { return std::to_string(x); };
    return "{\"area_id\": " + n(i) + ", \"enable\": 1, \"start_x\": " + n(10 + i) + ", \"start_y\": " + n(20 + i) +
           ", \"area_width\": " + n(30 + i) + ", \"area_height\": " + n(40 + i) + ", \"fill_color\": " + n(50 + i) +
           ", \"ratio\": " + n(60 + i) + ", \"name\": \"a" + n(i) + "\"}";
}

ipc_privacy_mask_area area_record(int i) {
    ipc_privacy_mask_area a{i, 1, 10 + i, 20 + i, 30 + i, 40 + i, 50 + i, 60 + i, {}};
    snprintf(a.name, sizeof a.name, "a%d", i);
    return a;
}

// Builds a /6019 body with areas area_body(0) to area_body(areas-1). chnid is spliced in as raw
// JSON, and extra is added inside the object.
std::string set_body(int num, int mosaic, int areas, const std::string &chnid, int cnt, const std::string &extra) {
    std::string list;
    for (int i = 0; i < areas; ++i)
        list.append(i ? ", " : "").append(area_body(i));
    return "{\"enable\": 1, \"cgiSdkFlag\": 2, \"num\": " + std::to_string(num) + ", \"areaMaskEnable\": 3, " +
           "\"mosaicSupport\": 4, \"mosaicNum\": " + std::to_string(mosaic) + ", \"area\": [" + list +
           "], \"chnid\": " + chnid + ", \"cnt\": " + std::to_string(cnt) + extra + "}";
}

// The number of areas filled is the smallest of num plus mosaicNum, the areas in the body and 28
// slots, and none when the sum is negative. For example, 20+10=30 with 30 areas gives 28, 2 with 5
// areas gives 2, 5 with 3 areas gives 3, and -5+2 gives 0. Only chnid entries from 0 to 63 are
// marked, and at most cnt of them are read, never more than the list holds.
TEST_F(PrivacyMask, SetSendsTheMaskToTheChosenChannels) {
    struct Case {
        std::string name;
        int num, mosaic, areas;
        std::string chnid;
        int cnt;
        std::string extra;
        int filled;
        std::vector<int> channels;
        int64_t del;
    } cases[] = {
        {"areas bounded by the block", 20, 10, 30, "[0]", 1, "", 28, {0}, 0},
        {"areas bounded by num", 2, 0, 5, "[1, 2]", 2, "", 2, {1, 2}, 0},
        {"areas bounded by the body", 5, 0, 3, "[1]", 1, "", 3, {1}, 0},
        {"channels outside the range skipped", 1, 0, 1, "[3, 70, -1]", 3, "", 1, {3}, 0},
        {"count bounded by the list", 1, 0, 1, "[5]", 40, "", 1, {5}, 0},
        {"count below the list", 1, 0, 1, "[5, 6]", 1, "", 1, {5}, 0},
        {"negative sums fill nothing", -5, 2, 4, "[63]", 1, ", \"delMask\": -1", 0, {63}, -1},
        {"delMask taken as 64 bits", 1, 0, 1, "[0]", 1, ", \"delMask\": 8589934592", 1, {0}, 8589934592},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        EXPECT_EQ(post("/6019", set_body(c.num, c.mosaic, c.areas, c.chnid, c.cnt, c.extra)).out, kText + "OK");
        auto want = std::make_unique<ipc_privacy_mask_set>();
        *want = ipc_privacy_mask_set{};
        // chn_text holds 64 characters, one per channel: '1' if the mask goes there, '0' if not.
        memset(want->chn_text, '0', 64);
        for (int ch : c.channels)
            want->chn_text[ch] = '1';
        auto &m = want->mask;
        m.enable = 1;
        m.cgiSdkFlag = 2;
        m.num = c.num;
        m.areaEnable = 3;
        m.mosaicSupport = 4;
        m.mosaicNum = c.mosaic;
        // delMask is 64 bits: 8589934592 is 2^33, which needs more than 32 bits, and -1 stays -1.
        m.delMask = c.del;
        for (int i = 0; i < c.filled; ++i)
            m.area[i] = area_record(i);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 2509);
        // The one request, 2509, carries the whole 2904-byte set.
        ASSERT_EQ(j[0].size, 2904u);
        EXPECT_EQ(hex_of(j[0].data), hex_of(*want));
    }
}

// A body without cnt, area or chnid, or one that is not JSON, gets no reply.
TEST_F(PrivacyMask, SetWithoutItsKeysGetsNoReply) {
    for (const char *body : {R"J({"area": [], "chnid": []})J", R"J({"cnt": 1, "chnid": [1]})J",
                             R"J({"cnt": 1, "area": []})J", "x", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6019", body).out, "");
    }
    // Keys of the wrong kind are read as empty, never trusted as arrays.
    EXPECT_EQ(post("/6019", R"J({"cnt": 3, "num": 2, "area": 5, "chnid": "101"})J").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    // The channel text stays all '0', so the string "101" is not read as channel flags.
    EXPECT_EQ(j[0].data.substr(0, 64), std::string(64, '0'));
}

// A full camera record with every one of the IPC_PRIVACY_MASK_AREAS areas filled; max_sum decides
// how many of them the reply lists.
ipc_privacy_mask camera_mask(int id, int max_sum) {
    ipc_privacy_mask m{};
    m.id = id;
    m.enable = 1;
    m.num = 2;
    m.cgiSdkFlag = 3;
    set_text(m.sdkversion, "v1");
    m.maxPtzZoomRatio = 4;
    m.areaEnable = 5;
    set_text(m.colorList, "red");
    for (int i = 0; i < IPC_PRIVACY_MASK_AREAS; ++i)
        m.area[i] = area_record(i);
    m.mosaicSupport = 6;
    m.mosaicNum = 7;
    m.colorSupport = 8;
    m.maxMaskSum = max_sum;
    return m;
}

// The reply adds left, top, right and bottom with the same numbers as start_x, start_y, area_width
// and area_height, and a fixed width of 460 and height of 260.
std::string camera_area_json(int i) {
    auto n = [](int x) { return std::to_string(x); };
    return "{ \"area_id\": " + n(i) + ", \"enable\": 1, \"start_x\": " + n(10 + i) + ", \"start_y\": " + n(20 + i) +
           ", \"area_width\": " + n(30 + i) + ", \"area_height\": " + n(40 + i) +
           ", \"width\": 460, \"height\": 260, \"fill_color\": " + n(50 + i) + ", \"left\": " + n(10 + i) +
           ", \"top\": " + n(20 + i) + ", \"right\": " + n(30 + i) + ", \"bottom\": " + n(40 + i) +
           ", \"ratio\": " + n(60 + i) + ", \"name\": \"a" + n(i) + "\" }";
}

std::string camera_mask_json(int id, int max_sum, int areas) {
    std::string list;
    for (int i = 0; i < areas; ++i)
        list.append(i ? ", " : "").append(camera_area_json(i));
    return "{ \"id\": " + std::to_string(id) +
           ", \"num\": 2, \"maxPtzZoomRatio\": 4, \"areaEnable\": 5, \"enable\": 1, \"sdkversion\": \"v1\", "
           "\"cgiSdkFlag\": 3, \"colorList\": \"red\", \"mosaicSupport\": 6, \"mosaicNum\": 7, \"colorSupport\": 8, "
           "\"maxMaskSum\": " +
           std::to_string(max_sum) + ", \"area\": [ " + list + (areas ? " ]" : "]") + " }";
}

// Request 2502 sends the channel as one 32-bit word. maxMaskSum sets how many areas are listed: at
// most 28 and none when it is negative. Each whole record in the reply becomes an array entry, and
// two trailing bytes too short for a record are ignored. A short record or no reply gives
// kTextError.
TEST_F(PrivacyMask, CameraMasksAreAskedOfTheCoreService) {
    struct Case {
        std::string name, script, want;
    } cases[] = {
        {"three areas", "data=" + hex_of(camera_mask(4, 3)), kJson + "[ " + camera_mask_json(4, 3, 3) + " ]"},
        {"areas bounded by the block", "data=" + hex_of(camera_mask(4, 40)), kJson + "[ " + camera_mask_json(4, 40, 28) + " ]"},
        {"negative sum", "data=" + hex_of(camera_mask(4, -2)), kJson + "[ " + camera_mask_json(4, -2, 0) + " ]"},
        {"two records", "data=" + hex_of(camera_mask(4, 1)) + hex_of(camera_mask(5, 0)) + "0000",
         kJson + "[ " + camera_mask_json(4, 1, 1) + ", " + camera_mask_json(5, 0, 0) + " ]"},
        {"short record", "short=4", kTextError},
        {"no reply", "none", kTextError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        core.script(2502, c.script);
        EXPECT_EQ(post("/6115", R"J({"id": 4})J").out, c.want);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].code, 2502);
        EXPECT_EQ(j[0].data, le32(4));
    }
}

TEST_F(PrivacyMask, ModelTypeIsAskedOfTheCoreService) {
    // The reply's one 32-bit word is returned as result.
    core.script(2503, "data=07000000");
    EXPECT_EQ(post("/6116", R"J({"id": 63})J").out, kJson + "{ \"result\": 7 }");
    EXPECT_EQ(core.journal(2503).at(0).data, le32(63));
    core.script(2503, "short=1");
    EXPECT_EQ(post("/6116", R"J({"id": 1})J").out, kTextError);
}

// Channels 64 and -1 are refused with kTextError before any request is sent, and a body that is
// not JSON gets no reply.
TEST_F(PrivacyMask, CameraQueriesOfNoChannelAreNotSent) {
    for (const char *path : {"/6115", "/6116"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(post(path, R"J({"id": 64})J").out, kTextError);
        EXPECT_EQ(post(path, R"J({"id": -1})J").out, kTextError);
        EXPECT_EQ(post(path, "x").out, "");
    }
    EXPECT_TRUE(core.journal().empty());
}

// Channel 63 with area 24 is sent as two 32-bit words under request 2508. Area 25, channel 64, a
// negative value, a missing key or a body that is not JSON gets kJsonError, and nothing is sent.
TEST_F(PrivacyMask, DeleteOneCameraArea) {
    EXPECT_EQ(post("/6173", R"J({"chan_id": 63, "area_id": 24})J").out, kText + "OK");
    auto j = core.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].code, 2508);
    EXPECT_EQ(j[0].data, le32(63) + le32(24));

    core.clear_journal();
    for (const char *body : {R"J({"chan_id": 1, "area_id": 25})J", R"J({"chan_id": 64, "area_id": 0})J",
                             R"J({"chan_id": -1, "area_id": 0})J", R"J({"chan_id": 1, "area_id": -1})J",
                             R"J({"area_id": 1})J", R"J({"chan_id": 1})J", "x", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6173", body).out, kJsonError);
    }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(PrivacyMask, RepliesThatNoBuilderTakesAreDropped) {
    // Two codes the module has no builder for, one of another request, and a
    // reply without data all leave the handler to time out.
    for (const char *script : {"code=8251 data=07000000", "code=6213 zero=4", "code=7502 data=07000000", "null"}) {
        SCOPED_TRACE(script);
        // The script belongs to request 2503, yet its reply carries another code, or no data at
        // all, so /6116 still ends with kTextError.
        core.script(2503, script);
        EXPECT_EQ(post("/6116", R"J({"id": 1})J").out, kTextError);
    }
}
} // namespace
