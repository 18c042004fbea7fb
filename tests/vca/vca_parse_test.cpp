// The canvas conversions and the parsers of region blocks and position texts.
#include "json_ptr.h"
#include "vca.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Holds both outputs of one conversion, so a single EXPECT_EQ compares them together and prints
// them on failure.
struct Pair {
    int x, y;
    bool operator==(const Pair &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Pair &p) { return os << "(" << p.x << ", " << p.y << ")"; }

// Both helpers preset the outputs to -7, so a conversion that writes nothing shows up as (-7, -7)
// rather than as a plausible zero.
Pair to_video(int w, int h, int x, int y) {
    Pair p{-7, -7};
    vca_canvas_to_video(w, h, x, y, &p.x, &p.y);
    return p;
}
Pair to_canvas(int w, int h, int x, int y) {
    Pair p{-7, -7};
    vca_video_to_canvas(w, h, x, y, &p.x, &p.y);
    return p;
}

// The expected numbers agree with scaling against a 460 by 260 canvas, where half the divisor is
// added before a division that truncates toward zero. For example, 230*1920/460 gives 960, and
// (100*2592+230)/460 ≈ 563.98 gives 563.
TEST(VcaCanvas, ConvertsBetweenCanvasAndVideo) {
    struct Case {
        int w, h, x, y;
        Pair want;
    };
    // For the negative case, (-230*1920+230)/460 = -959.5 truncates to -959 rather than -960. A
    // zero width or height gives 0 on that axis only. The overflow rows show that the product is
    // formed wider than 32 bits and the result saturates.
    const Case canvas_to_video[] = {
        {1920, 1080, 230, 130, {960, 540}},     {1920, 1080, 460, 260, {1920, 1080}},
        {1920, 1080, 1, 1, {4, 4}},             {2592, 1944, 100, 200, {563, 1495}},
        {0, 1080, 230, 130, {0, 540}},          {1920, 0, 230, 130, {960, 0}},
        {1920, 1080, -230, -130, {-959, -539}}, // truncation toward zero
        // The 32-bit product would overflow; the result fits.
        {10000000, 1, 460, 0, {10000000, 0}},
        // Neither fits: the result stays at the 32-bit limits.
        {INT_MAX, INT_MAX, INT_MAX, INT_MIN, {INT_MAX, INT_MIN}},
    };
    for (const Case &c : canvas_to_video)
        EXPECT_EQ(to_video(c.w, c.h, c.x, c.y), c.want) << c.w << "x" << c.h << " " << c.x << "," << c.y;

    // Going back, the results round to nearest: 1919*460/1920 ≈ 459.8 becomes 460, and 2*460/1920
    // ≈ 0.48 becomes 0. A zero width or height gives (0, 0) on both axes. INT_MIN*460/INT_MIN
    // comes out as exactly 460 because the product is taken wider than 32 bits.
    const Case video_to_canvas[] = {
        {1920, 1080, 960, 540, {230, 130}},   {1920, 1080, 1919, 1079, {460, 260}},
        {1920, 1080, 2, 2, {0, 0}},           {2592, 1944, 563, 1496, {100, 200}},
        {0, 1080, 960, 540, {0, 0}},          {1920, 0, 960, 540, {0, 0}},
        {1, 1, INT_MAX, INT_MIN, {INT_MAX, INT_MIN}},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, {460, 260}},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {460, 260}},
    };
    for (const Case &c : video_to_canvas)
        EXPECT_EQ(to_canvas(c.w, c.h, c.x, c.y), c.want) << c.w << "x" << c.h << " " << c.x << "," << c.y;

    // The setters' form raises every result below 1 to 1.
    const Case raised[] = {{1920, 1080, 0, 0, {1, 1}}, {1920, 1080, -230, 130, {1, 540}}, {0, 0, 460, 260, {1, 1}},
                           {1920, 1080, 230, 130, {960, 540}}};
    // Only the low end is clamped; an in-range point such as (230, 130) still converts to (960,
    // 540).
    for (const Case &c : raised) {
        Pair p{-7, -7};
        vca_canvas_to_video_at_least_1(c.w, c.h, c.x, c.y, &p.x, &p.y);
        EXPECT_EQ(p, c.want) << c.w << "x" << c.h << " " << c.x << "," << c.y;
    }

    // When either output pointer is null, none of the three calls writes anything, so x, given as
    // the only non-null output, keeps its 5.
    int x = 5;
    vca_canvas_to_video_at_least_1(1920, 1080, 0, 0, &x, nullptr);
    vca_video_to_canvas(1920, 1080, 960, 540, &x, nullptr);
    vca_canvas_to_video(1920, 1080, 230, 130, nullptr, &x);
    EXPECT_EQ(x, 5);
}

// Fields are separated by ';'. Empty fields are skipped, a non-numeric field counts as 0, and a
// leading space or trailing junk around a number is ignored. Out-of-range numbers saturate, and
// slots after the last number are set to 0.
TEST(VcaPosition, ReadsFourNumbersOfACutText) {
    const std::string zeros22(22, '0'), zeros54(54, '0');
    struct Case {
        std::string text;
        // Only the first `limit` characters are read. "1;2;3;" plus 22 zeros plus "4567" is 32
        // characters, so with 31 the final 7 is lost and 456 is read. 127 leading ';' leave no
        // number in view at 31 or 63, while 120 of them with limit 127 still reach "5;6".
        unsigned limit;
        int want[4];
    } cases[] = {
        {"100;50", 31, {100, 50, 0, 0}},
        {";;5", 31, {5, 0, 0, 0}},
        {"0;0;0;0", 31, {0, 0, 0, 0}},
        {"1;2;3;4;5", 31, {1, 2, 3, 4}},
        {"1;;;2;;3;4;", 31, {1, 2, 3, 4}},
        {"a;7; 8x;-9", 31, {0, 7, 8, -9}},
        {"", 31, {0, 0, 0, 0}},
        {"99999999999;-99999999999", 31, {INT_MAX, INT_MIN, 0, 0}},
        // 32 characters: the last digit is past the cut.
        {"1;2;3;" + zeros22 + "4567", 31, {1, 2, 3, 456}},
        {"1;2;3;" + zeros22 + "456", 31, {1, 2, 3, 456}},
        {"1;2;3;" + zeros54 + "4567", 63, {1, 2, 3, 456}},
        {std::string(127, ';') + "5;6", 31, {0, 0, 0, 0}},
        {std::string(127, ';') + "5;6", 63, {0, 0, 0, 0}},
        {std::string(120, ';') + "5;6", 127, {5, 6, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
        // The slots start at -1 so the test proves that all four are written, including the zeros
        // for missing numbers.
        int got[4] = {-1, -1, -1, -1};
        vca_parse_position(c.text.c_str(), c.limit, got);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.want[i]) << i;
    }
}

// The four numbers convert as vca_canvas_to_video does: 100*1920/460 ≈ 417.4 gives 417,
// 50*1080/260 ≈ 207.7 gives 208, and 7*1920/460 ≈ 29.2 gives 29. A missing fourth number leaves
// the end y at 0.
TEST(VcaPosition, LinePositionConvertsToVideoPixels) {
    int sx = -1, sy = -1, ex = -1, ey = -1;
    EXPECT_EQ(get_vca_line_position_by_string(1920, 1080, "230;130;460;260", &sx, &sy, &ex, &ey), 0);
    EXPECT_EQ(sx, 960);
    EXPECT_EQ(sy, 540);
    EXPECT_EQ(ex, 1920);
    EXPECT_EQ(ey, 1080);
    EXPECT_EQ(get_vca_line_position_by_string(1920, 1080, "100;50;7", &sx, &sy, &ex, &ey), 0);
    EXPECT_EQ(sx, 417);
    EXPECT_EQ(sy, 208);
    EXPECT_EQ(ex, 29);
    EXPECT_EQ(ey, 0);
    // A null text, or any null output pointer, makes the call return -1.
    EXPECT_EQ(get_vca_line_position_by_string(1920, 1080, nullptr, &sx, &sy, &ex, &ey), -1);
    EXPECT_EQ(get_vca_line_position_by_string(1920, 1080, "1;1;1;1", &sx, nullptr, &ex, &ey), -1);
}

// Body for the region parser: `areas` entries of `polygons` polygons each,
// polygon p of area a drawn "a.p".
std::string region_body(const std::string &type, int areas, int polygons, const std::string &area_extra = "") {
    std::string info = "[";
    for (int a = 0; a < areas; ++a) {
        info += a ? ",{" : "{";
        // Each area's objType is its index plus 2, and each polygon text encodes its area and
        // slot, so filled() can check where every parsed text landed.
        info += "\"enable\": 1, \"leftEnable\": 1, \"removeEnable\": 1, \"objType\": " + std::to_string(a + 2) +
                area_extra + ", \"region\": [";
        for (int p = 0; p < polygons; ++p)
            info += std::string(p ? "," : "") + "{\"polygonX\": \"x" + std::to_string(a) + "." + std::to_string(p) +
                    "\", \"polygonY\": \"y" + std::to_string(a) + "." + std::to_string(p) + "\"}";
        info += "]}";
    }
    info += "]";
    return "{\"regionType\": " + type + ", \"regionScene\": 3, \"regionInfo\": " + info + "}";
}

// The record is zeroed before parsing, so any field the parser leaves alone reads 0. The parser is
// still called when the body fails to parse, receiving a null object.
template <class Record> std::unique_ptr<Record> parsed(const std::string &body, void (*parse)(Record *, json_object *)) {
    json_ptr o(json_tokener_parse(body.c_str()));
    EXPECT_TRUE(o) << body;
    auto rec = std::make_unique<Record>();
    std::memset(rec.get(), 0, sizeof *rec);
    parse(rec.get(), o.get());
    return rec;
}

// How many polygons of each area were filled, and whether they carry their own texts.
template <class Record> std::string filled(const Record &r) {
    std::string out;
    // Produces one digit per area: the count of polygons with a non-empty polygonX. Requiring n ==
    // p at each filled slot means slots fill from 0 without gaps, and the reserved bytes must stay
    // zero.
    for (int a = 0; a < VCA_AREAS; ++a) {
        int n = 0;
        for (int p = 0; p < VCA_POLYGONS; ++p) {
            const vca_polygon &pg = r.regionInfo[a].region[p];
            std::string want = std::to_string(a) + "." + std::to_string(p);
            if (pg.polygonX[0]) {
                EXPECT_EQ(std::string(pg.polygonX), "x" + want);
                EXPECT_EQ(std::string(pg.polygonY), "y" + want);
                EXPECT_EQ(n, p) << "polygons filled out of order";
                ++n;
            }
            for (char c : pg.reserved)
                EXPECT_EQ(c, 0);
        }
        out += std::to_string(n);
    }
    return out;
}

// regionType 1 keeps only the first polygon of each area, 2 and -1 keep up to five, and 0 keeps
// none. Both record kinds must agree on this and copy regionScene as given.
TEST(VcaRegionInfo, RegionTypeChoosesThePolygonsOfEachArea) {
    struct Case {
        std::string body, polygons;
        int type;
    } cases[] = {
        {region_body("1", 4, 5), "1111", 1},
        {region_body("2", 4, 5), "5555", 2},
        {region_body("-1", 4, 5), "5555", -1},
        {region_body("0", 4, 5), "0000", 0},
        {region_body("2", 2, 3), "3300", 2},   // areas and polygons missing from the arrays stay zero
        {region_body("3", 4, 7), "5555", 3},   // only five slots
        {R"({"regionType": 2, "regionScene": 3})", "0000", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        auto r = parsed<vca_event_settings>(c.body, cgi_set_vca_common_info);
        EXPECT_EQ(r->regionType, c.type);
        EXPECT_EQ(r->regionScene, 3);
        EXPECT_EQ(filled(*r), c.polygons);
        auto l = parsed<vca_left_remove_settings>(c.body, cgi_set_left_remove_info);
        EXPECT_EQ(l->regionType, c.type);
        EXPECT_EQ(l->regionScene, 3);
        EXPECT_EQ(filled(*l), c.polygons);
    }
}

// The event record takes an area's enable, time and objType but ignores removeEnable. Areas beyond
// the array keep their zeroed fields.
TEST(VcaRegionInfo, AreaKeysOfEachRecord) {
    auto r = parsed<vca_event_settings>(region_body("2", 2, 1, ", \"time\": 9") , cgi_set_vca_common_info);
    EXPECT_EQ(r->regionInfo[0].enable, 1);
    EXPECT_EQ(r->regionInfo[0].removeEnable, 0);
    EXPECT_EQ(r->regionInfo[0].time, 9);
    EXPECT_EQ(r->regionInfo[1].objType, 3);
    EXPECT_EQ(r->regionInfo[2].enable, 0);
    // No "time": the area's time stays 0; absent "objType" reads 0.
    r = parsed<vca_event_settings>(R"({"regionType": 1, "regionInfo": [{"enable": 1}, {"time": 4}]})",
                                   cgi_set_vca_common_info);
    // Keys absent from an area, or from the top level as regionScene here, leave the zeroed values
    // in place.
    EXPECT_EQ(r->regionInfo[0].time, 0);
    EXPECT_EQ(r->regionInfo[0].objType, 0);
    EXPECT_EQ(r->regionInfo[1].time, 4);
    EXPECT_EQ(r->regionInfo[1].enable, 0);
    EXPECT_EQ(r->regionScene, 0);

    // The left/remove record takes enable and removeEnable but leaves time and objType at 0 even
    // when the body gives them.
    auto l = parsed<vca_left_remove_settings>(region_body("1", 1, 1, ", \"time\": 9"), cgi_set_left_remove_info);
    EXPECT_EQ(l->regionInfo[0].enable, 1);
    EXPECT_EQ(l->regionInfo[0].removeEnable, 1);
    EXPECT_EQ(l->regionInfo[0].time, 0);
    EXPECT_EQ(l->regionInfo[0].objType, 0);

    // Polygon texts are cut to their 63 characters.
    const std::string longx(100, 'x');
    // A numeric polygonY is stored as its decimal text "5".
    r = parsed<vca_event_settings>(R"({"regionType": 1, "regionInfo": [{"region": [{"polygonX": ")" + longx +
                                       R"(", "polygonY": 5}]}]})",
                                   cgi_set_vca_common_info);
    EXPECT_EQ(std::string(r->regionInfo[0].region[0].polygonX), std::string(63, 'x'));
    EXPECT_EQ(std::string(r->regionInfo[0].region[0].polygonY), "5");

    // Null arguments change nothing.
    cgi_set_vca_common_info(r.get(), nullptr);
    cgi_set_vca_common_info(nullptr, nullptr);
    cgi_set_left_remove_info(nullptr, nullptr);
    EXPECT_EQ(r->regionType, 1);
}

} // namespace
