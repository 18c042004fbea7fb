// Tours, patterns and the PTZ info end to end: the records the core service
// gets, the stored tours of a channel and the info reply.
#include "ptz_test.h"
#include "ptz_store.h"

#include <memory>

namespace {
class PtzTour : public PtzTest {
protected:
    std::unique_ptr<ptz_tour> stored_tours(int ch) {
        auto t = std::make_unique<ptz_tour>();
        // The record starts value-initialized to zeros, and the read must return 0.
        in_store([&] { EXPECT_EQ(read_ptz_tour(VODAVED_DB, t.get(), ch), 0); });
        return t;
    }
    void store_tours(int ch, const ptz_tour &t) {
        // Writes the whole tour record of channel ch at once.
        in_store([&] { EXPECT_EQ(write_ptz_tour(VODAVED_DB, &t, ch), 0); });
    }
    // Channel 2 with 10 points in each tour: preset 10t+i, time 100+i, speed 200+i.
    std::unique_ptr<ptz_tour> seed() {
        // Point i of tour k gets {10(k+1)+i, 100+i, 200+i}: tour 1 holds presets 10 to 19 and tour
        // 2 presets 20 to 29, so every point is told apart by its values.
        auto t = std::make_unique<ptz_tour>();
        for (int k = 0; k < PTZ_TOURS; ++k)
            for (int i = 0; i < 10; ++i)
                t->tours[k][i] = {10 * (k + 1) + i, 100 + i, 200 + i};
        store_tours(2, *t);
        return t;
    }
};

// Point i has preset i+1, speed i+50 and time i+30. The JSON order differs from the record, which
// keeps preset, time, speed.
std::string path_json(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += std::string(i ? ", " : "") + "{\"preset\": " + std::to_string(i + 1) + ", \"speed\": " +
               std::to_string(i + 50) + ", \"time\": " + std::to_string(i + 30) + "}";
    return out + "]";
}

ptz_tour_cmd tour_cmd(int32_t chn, int32_t tourid, int32_t fisheye, int32_t stream) {
    ptz_tour_cmd c{};
    c.channel = chn;
    c.tour_id = tourid;
    c.fisheye_type = fisheye;
    c.stream = stream;
    return c;
}

TEST_F(PtzTour, SetSendsTheTourAndChangesOnlyItsFirstPointsInTheStore) {
    auto before = seed();
    // tourid is one-based, so tourid 2 rewrites tours[1].
    EXPECT_EQ(post("/6055", R"J({"chn": 2, "tourid": 2, "rowsize": 3, "path": )J" + path_json(3) + "}").out,
              kText + "OK");
    ptz_tour_set sent{};
    sent.channel = 2;
    sent.tour_id = 2;
    sent.row_count = 3;
    for (int i = 0; i < 3; ++i)
        sent.points[i] = {i + 1, i + 30, i + 50};
    // Code 1264 carries the channel, tour id, row count and points. chan_no 3 is channel 2 plus
    // one.
    expect_journal({{1264, bytes_of(sent)}, log_req(904, 3)});
    expect_oplog({{904, 3}});

    auto want = std::make_unique<ptz_tour>(*before);
    for (int i = 0; i < 3; ++i)
        want->tours[1][i] = sent.points[i];
    EXPECT_EQ(hex_of(*stored_tours(2)), hex_of(*want)); // points 3-9 of tour 2 and the other tours kept

    // A path element without its keys gives zeros; rowsize 0 changes nothing.
    EXPECT_EQ(post("/6055", R"J({"chn": 2, "tourid": 8, "rowsize": 1, "path": [{"preset": 4}]})J").out, kText + "OK");
    // tourid 8 is the last tour, index 7. The missing speed and time are stored as 0.
    want->tours[7][0] = {4, 0, 0};
    // rowsize 0 with no path is accepted and still sent, but it changes no stored point.
    EXPECT_EQ(post("/6055", R"J({"chn": 2, "tourid": 1, "rowsize": 0})J").out, kText + "OK");
    EXPECT_EQ(hex_of(*stored_tours(2)), hex_of(*want));
    // There are two 1264 requests since the last clear: tourid 8, then tourid 1.
    auto j = core.journal(1264);
    ASSERT_EQ(j.size(), 2u);
    // Bytes 4 to 7 of the second payload hold tour id 1, and bytes 8 to 11 hold row count 0.
    EXPECT_EQ(le_at(j[1].data, 4, 4), 1);
    EXPECT_EQ(le_at(j[1].data, 8, 4), 0);
}

TEST_F(PtzTour, TourChangesBeyondTheRecordsAreRefused) {
    auto before = seed();
    struct Case {
        const char *path;
        // Each body is refused with an empty reply. The reasons: tourid outside 1 to 8 or missing,
        // rowsize above 48, below 0 or longer than the path, a path that is not an array, a
        // channel outside 0 to 63, or not JSON.
        std::string body;
    } cases[] = {
        {"/6055", R"J({"chn": 2, "tourid": 0, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6055", R"J({"chn": 2, "tourid": 9, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6055", R"J({"chn": 2, "tourid": 1, "rowsize": 49, "path": )J" + path_json(49) + "}"},
        {"/6055", R"J({"chn": 2, "tourid": 1, "rowsize": 4, "path": )J" + path_json(3) + "}"},
        {"/6055", R"J({"chn": 2, "tourid": 1, "rowsize": -1, "path": []})J"},
        {"/6055", R"J({"chn": 2, "tourid": 1, "rowsize": 1, "path": {"preset": 1}})J"},
        {"/6055", R"J({"chn": 64, "tourid": 1, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6055", "tour"},
        {"/6056", R"J({"chn": 2, "tourid": 0, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6056", R"J({"chn": 2, "tourid": 9, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6056", R"J({"chn": 2, "tourid": 1, "rowsize": 49, "path": )J" + path_json(49) + "}"},
        {"/6056", R"J({"chn": 2, "tourid": 1, "rowsize": 2, "path": )J" + path_json(1) + "}"},
        {"/6056", R"J({"chn": -1, "tourid": 1, "rowsize": 1, "path": )J" + path_json(1) + "}"},
        {"/6057", R"J({"chn": 2, "tourid": 0})J"},
        {"/6057", R"J({"chn": 2, "tourid": 9})J"},
        {"/6057", R"J({"chn": 2})J"},
        {"/6057", R"J({"chn": 70, "tourid": 1})J"},
        {"/5002", R"J({"chn": 64, "tourid": 1})J"},
        {"/5003", R"J({"chn": 64, "tourid": 1})J"},
        {"/5004", R"J({"chn": 64, "tourid": 1, "action": 1})J"},
        {"/5002", "["},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, "");
    }
    expect_journal({});
    expect_oplog({});
    // Nothing was sent, logged or stored, so channel 2 keeps its seeded tours.
    EXPECT_EQ(hex_of(*stored_tours(2)), hex_of(*before));
}

TEST_F(PtzTour, FisheyeTourFillsItsBlockAndStoresNothing) {
    auto before = seed();
    // Tours 1 and 8 test the first and the last block.
    for (int tourid : {1, 8}) {
        SCOPED_TRACE(tourid);
        EXPECT_EQ(post("/6056", R"J({"chn": 2, "tourid": )J" + std::to_string(tourid) +
                                    R"J(, "streamId": 3, "rowsize": 2, "path": )J" + path_json(2) + "}")
                      .out,
                  kText + "OK");
        auto sent = std::make_unique<ptz_fish_tour_set>();
        // Zeroing the whole record, padding included, lets the byte comparison with the journal be
        // exact.
        memset(sent.get(), 0, sizeof *sent);
        sent->channel = 2;
        sent->stream = 3;
        // tour_index is zero-based while tourid is one-based.
        sent->tour_index = tourid - 1;
        for (int i = 0; i < 2; ++i) {
            // Only the chosen tour's block holds points; the other blocks stay zero.
            sent->tours[tourid - 1].preset[i] = i + 1;
            sent->tours[tourid - 1].time[i] = i + 30;
            sent->tours[tourid - 1].speed[i] = i + 50;
        }
        auto j = core.journal(1269);
        ASSERT_EQ(j.size(), 1u);
        // Block k starts at 12 + 576 k: preset, time and speed lists of 48.
        size_t block = 12 + 576 * size_t(tourid - 1);
        // For tourid 8 the block starts at 12 + 576 * 7 = 4044. Point 1's time, 31, is 196 bytes
        // in, and its speed, 51, is 388 bytes in.
        EXPECT_EQ(le_at(j[0].data, block, 4), 1);
        EXPECT_EQ(le_at(j[0].data, block + 192 + 4, 4), 31);
        EXPECT_EQ(le_at(j[0].data, block + 384 + 4, 4), 51);
        expect_journal({{1269, bytes_of(*sent)}, log_req(904, 3)});
    }
    expect_oplog({{904, 3}, {904, 3}});
    // A fisheye tour is sent but never stored.
    EXPECT_EQ(hex_of(*stored_tours(2)), hex_of(*before));
}

TEST_F(PtzTour, ClearEmptiesThePresetsOfOneTour) {
    auto before = seed();
    // Code 1257 carries the body's channel, tour id, fisheye type and stream.
    EXPECT_EQ(post("/6057", R"J({"chn": 2, "tourid": 3, "fisheyeType": 1, "streamId": 4})J").out, kText + "OK");
    expect_journal({{1257, bytes_of(tour_cmd(2, 3, 1, 4))}, log_req(904, 3)});
    expect_oplog({{904, 3}});
    auto want = std::make_unique<ptz_tour>(*before);
    // tourid 3 is tours[2]; only that tour's presets become 0.
    for (auto &p : want->tours[2])
        p.preset = 0; // times and speeds stay
    EXPECT_EQ(hex_of(*stored_tours(2)), hex_of(*want));

    // A channel without stored tours gets a row of empty tours.
    EXPECT_EQ(post("/6057", R"J({"chn": 9, "tourid": 8})J").out, kText + "OK");
    EXPECT_EQ(hex_of(*stored_tours(9)), hex_of(ptz_tour{}));
}

TEST_F(PtzTour, RunStopAndPatterns) {
    struct Case {
        const char *path;
        std::string body;
        Req sent;
        // Run (/5002) goes out under 1260 and stop (/5003) under 1261, both logged with parameter
        // 900. tourid 12 is not checked against the eight tours.
        int parameter;
    } cases[] = {
        {"/5002", R"J({"chn": 4, "tourid": 2, "fisheyeType": 1, "streamId": 2})J", {1260, bytes_of(tour_cmd(4, 2, 1, 2))}, 900},
        {"/5002", R"J({"chn": 4, "tourid": 12})J", {1260, bytes_of(tour_cmd(4, 12, 0, 0))}, 900}, // passed on as it came
        {"/5003", R"J({"chn": 63, "tourid": 8})J", {1261, bytes_of(tour_cmd(63, 8, 0, 0))}, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, kText + "OK");
        // chan_no is the payload's first word, the channel, plus one.
        int32_t chan = int32_t(le_at(c.sent.data, 0, 4)) + 1;
        expect_journal({c.sent, log_req(c.parameter, chan)});
        expect_oplog({{c.parameter, chan}});
    }

    // Pairs of body action and sent action: 0 gives 26, 1 gives 21, 2 gives 25, 3 gives 27 and 4
    // gives 40. Both 5 and -1 send action 0 and still answer OK.
    const int32_t actions[][2] = {{0, 26}, {1, 21}, {2, 25}, {3, 27}, {4, 40}, {5, 0}, {-1, 0}};
    for (const auto &a : actions) {
        SCOPED_TRACE(a[0]);
        EXPECT_EQ(post("/5004", R"J({"chn": 1, "tourid": 3, "action": )J" + std::to_string(a[0]) + "}").out,
                  kText + "OK");
        ptz_command c{};
        c.channel = 1;
        c.action = a[1];
        c.preset = 3;
        // A pattern goes out under 1254 as a command with tourid as its preset and zero speeds,
        // logged with parameter 904 and chan_no 2.
        expect_journal({{1254, bytes_of(c)}, log_req(904, 2)});
    }
}

// The info reply as the browser gets it, built from the record apart from
// the module's own code.
std::string info_json(const ptz_info &info) {
    std::string s = "{ \"status\": \"OK\", \"PRESET\": [ ";
    for (int i = 0; i < PTZ_PRESETS; ++i)
        s += std::string(i ? ", " : "") + "{ \"enable\": " + std::to_string(info.presets[i].enable) + ", \"name\": \"" +
             std::string(info.presets[i].name, strnlen(info.presets[i].name, PTZ_PRESET_NAME)) + "\" }";
    s += " ], \"TOUR\": [ ";
    for (int t = 0; t < PTZ_TOURS; ++t) {
        std::string points;
        // Points stop at the first preset of 0 or below: {3, 5, 0, 7} lists only 3 and 5, and a
        // tour starting with -1 gives "[ ]".
        for (int i = 0; i < PTZ_TOUR_POINTS && info.tours[t].preset[i] > 0; ++i)
            points += std::string(i ? ", " : "") + "{ \"preset_id\": " + std::to_string(info.tours[t].preset[i]) +
                      ", \"speed\": " + std::to_string(info.tours[t].speed[i]) +
                      ", \"timeout\": " + std::to_string(info.tours[t].time[i]) + " }";
        s += std::string(t ? ", " : "") + (points.empty() ? "[ ]" : "[ " + points + " ]");
    }
    s += " ], \"PATTERN\": [ ";
    for (int i = 0; i < PTZ_PATTERNS; ++i)
        s += std::string(i ? ", " : "") + "{ \"enable\": " + std::to_string(info.pattern[i]) + " }";
    s += " ], \"autoscan_status\": [ ";
    // Five autoscan values, then five rows of eight tour status values.
    for (int i = 0; i < 5; ++i)
        s += std::string(i ? ", " : "") + std::to_string(info.autoscan_status[i]);
    s += " ], \"tour_status\": [ ";
    for (int r = 0; r < 5; ++r) {
        s += std::string(r ? ", " : "") + "[ ";
        for (int i = 0; i < 8; ++i)
            s += std::string(i ? ", " : "") + std::to_string(info.tour_status[r][i]);
        s += " ]";
    }
    return s + " ] }";
}

TEST_F(PtzTour, InfoOfAPlainAndAFisheyeCamera) {
    auto info = std::make_unique<ptz_info>();
    memset(info.get(), 0, sizeof *info);
    for (int i = 0; i < PTZ_PRESETS; ++i) {
        // Enable values cycle 0, 1, 2, and names are "P0" up to "P299".
        info->presets[i].enable = i % 3;
        snprintf(info->presets[i].name, PTZ_PRESET_NAME, "P%d", i);
    }
    memset(info->presets[299].name, 'z', PTZ_PRESET_NAME); // no NUL: read no further than the field
    const int32_t first[] = {3, 5, 0, 7};
    for (int i = 0; i < 4; ++i) {
        info->tours[0].preset[i] = first[i];
        info->tours[0].time[i] = 10 + i;
        info->tours[0].speed[i] = 20 + i;
    }
    for (int i = 0; i < PTZ_TOUR_POINTS; ++i) { // a full tour
        info->tours[1].preset[i] = i + 1;
        info->tours[1].time[i] = i;
        info->tours[1].speed[i] = 2 * i;
    }
    // The -1 first point hides the 4 after it, so this tour lists as empty.
    info->tours[2].preset[0] = -1;
    info->tours[2].preset[1] = 4;
    for (int i = 0; i < PTZ_PATTERNS; ++i)
        info->pattern[i] = i & 1;
    for (int r = 0; r < 5; ++r) {
        info->autoscan_status[r] = 90 + r;
        for (int i = 0; i < 8; ++i)
            info->tour_status[r][i] = 10 * r + i;
    }
    const std::string want = info_json(*info);
    // Checks the cut itself: tour 1 ends after preset 5 because its third preset is 0.
    ASSERT_NE(want.find("\"TOUR\": [ [ { \"preset_id\": 3, \"speed\": 20, \"timeout\": 10 }, { \"preset_id\": 5, "
                        "\"speed\": 21, \"timeout\": 11 } ], "),
              std::string::npos);

    core.script(1265, "data=" + hex_of(*info));
    // fisheyeType 0 asks under 1265 with only the channel. fisheyeType 1 asks under 1268 with the
    // channel and stream. Both whole replies give the same JSON.
    EXPECT_EQ(post("/5005", R"J({"chn": 6, "fisheyeType": 0, "streamId": 2})J").out, kJson + want);
    core.script(1268, "data=" + hex_of(*info));
    EXPECT_EQ(post("/5005", R"J({"chn": 6, "fisheyeType": 1, "streamId": 2})J").out, kJson + want);
    expect_journal({{1265, le32(6)}, {1268, le32(6) + le32(2)}});
    // Info requests never log.
    expect_oplog({});
}

TEST_F(PtzTour, InfoWithoutAWholeRecord) {
    // A short reply, and the 1268 case, give {"status": "Error"}. No reply, an empty reply or an
    // unknown reply code give kJsonError.
    const std::string error = kJson + "{ \"status\": \"Error\" }";
    struct Case {
        int32_t code;
        std::string body, script, out;
    } cases[] = {
        {1265, R"J({"chn": 1})J", "short=1", error}, // at once, not after the wait
        {1268, R"J({"chn": 1, "fisheyeType": 2})J", "zero=8", error},
        {1265, R"J({"chn": 1})J", "none", kJsonError},
        {1265, R"J({"chn": 1})J", "null", kJsonError},
        {1265, R"J({"chn": 1})J", "code=8225 zero=15604", kJsonError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(c.code, c.script);
        EXPECT_EQ(post("/5005", c.body).out, c.out);
        // Each case sends exactly one request under its code, whatever the reply.
        EXPECT_EQ(core.journal(c.code).size(), 1u);
        core.clear_journal();
    }
    // Channel 64 and non-JSON get an empty reply and send nothing.
    EXPECT_EQ(post("/5005", R"J({"chn": 64})J").out, "");
    EXPECT_EQ(post("/5005", "x").out, "");
    expect_journal({});
}
} // namespace
