// Camera image and exposure schedules and the stored exposure presets end to
// end: the bytes sent, the plans returned, the list across requests.
#include "route_case.h"

#include "camera_records.h"
#include "camera_store.h"

#include <memory>

namespace {
// Adds nothing to RouteTest; the tests feed it RouteCase rows through check_all.
class CameraSchedule : public RouteTest {};

// Seven days of ten plans; day 2 holds one plan only and plan 1 of day 0 has
// elements of the wrong type.
std::string schedule_body(bool exposure, const std::string &channels) {
    // Plan 0 of day 0 gets a 40-character start time so that truncation is tested; exposure plans
    // add exposureTime 100 + p and gainLevel 200 + p.
    std::string days;
    for (int d = 0; d < 7; ++d) {
        std::string plans;
        int n = d == 2 ? 1 : 10;
        for (int p = 0; p < n; ++p) {
            std::string start = d == 0 && p == 0 ? std::string(40, 's') : std::to_string(d) + ":" + std::to_string(p);
            std::string plan = "[\"" + start + "\", \"e" + std::to_string(p) + "\", " + std::to_string(p % 3);
            if (exposure)
                plan += ", " + std::to_string(100 + p) + ", " + std::to_string(200 + p);
            plan += "]";
            if (d == 0 && p == 1)
                plan = exposure ? "[1, null, \"x\", true, {}]" : "[1, null, \"x\"]";
            if (p)
                plans += ", ";
            plans += plan;
        }
        if (d)
            days += ", ";
        days += "[" + plans + "]";
    }
    // An eighth day is appended after the seven; schedule_sent fills only seven, so the extra day
    // must not reach the bytes sent.
    return "{\"channel\": " + channels + ", \"schedule\": [" + days + ", [[\"h\", \"h\", 1]]]}";
}

// Builds the expected payload: every channel slot starts at -1, the listed channels are copied in
// order, and each plan mirrors schedule_body except the wrong-typed one.
template <class S> std::string schedule_sent(const std::vector<int32_t> &channels) {
    auto rec = std::make_unique<ipc_schedule_set<S>>();
    // Zeroing first also clears the padding, so a byte-for-byte comparison with the sent data
    // holds.
    memset(rec.get(), 0, sizeof *rec);
    for (auto &c : rec->channel)
        c = -1;
    for (size_t i = 0; i < channels.size(); ++i)
        rec->channel[i] = channels[i];
    for (int d = 0; d < 7; ++d)
        for (int p = 0; p < (d == 2 ? 1 : 10); ++p) {
            auto &plan = rec->sched.days[d].plans[p];
            if (d == 0 && p == 1)
                continue; // wrong types: empty texts and 0
            // Only 31 of the 40 's' characters are expected to be kept.
            set_text(plan.startTime, d == 0 && p == 0 ? std::string(31, 's') : std::to_string(d) + ":" + std::to_string(p));
            set_text(plan.endTime, std::string("e") + std::to_string(p));
            plan.actionType = p % 3;
            if constexpr (std::is_same_v<S, exposure_schedule>) {
                plan.exposureTime = 100 + p;
                plan.gainLevel = 200 + p;
            }
        }
    // Only the first sizeof(ipc_schedule_reply<S>) bytes of the record form the expected payload.
    return std::string(reinterpret_cast<const char *>(rec.get()), sizeof(ipc_schedule_reply<S>));
}

TEST_F(CameraSchedule, SettersSendSevenDaysOfTenPlans) {
    // The bodies list [0, 4, 99] and [0, -3, 4], yet both expect exactly {0, 4}: out-of-range
    // numbers are dropped and the rest keep their order.
    const auto image = schedule_sent<schedule>({0, 4});
    const auto exposure = schedule_sent<exposure_schedule>({0, 4});
    // The sizes pin the record layouts; a change to a record shows up here first.
    ASSERT_EQ(image.size(), 26180u);
    ASSERT_EQ(exposure.size(), 29188u);
    std::string seventy = "[";
    std::vector<int32_t> first64;
    // The 70 channel numbers repeat i % 64, and only the first 64 are expected in the record.
    for (int i = 0; i < 70; ++i) {
        seventy += std::string(i ? "," : "") + std::to_string(i % 64);
        if (i < 64)
            first64.push_back(i % 64);
    }
    seventy += "]";
    const RouteCase cases[] = {
        {"image", "/2042", schedule_body(false, "[0, 4, 99]"), "", kText + "OK", {{3281, image}}},
        {"second image", "/2046", schedule_body(false, "[0, -3, 4]"), "", kText + "OK", {{3283, image}}},
        {"exposure", "/2044", schedule_body(true, "[0, 4]"), "", kText + "OK", {{3282, exposure}}},
        {"70 channels", "/2042", schedule_body(false, seventy), "", kText + "OK",
         {{3281, schedule_sent<schedule>(first64)}}},
        {"no schedule", "/2044", R"({"channel": [1]})", "", kText + "OK",
         {{3282, [] {
               // A body without a schedule still sends a full record: all plans zero, and only
               // channel 1 set.
               auto rec = std::make_unique<ipc_schedule_set<exposure_schedule>>();
               memset(rec.get(), 0, sizeof *rec);
               for (auto &c : rec->channel)
                   c = -1;
               rec->channel[0] = 1;
               return std::string(reinterpret_cast<const char *>(rec.get()), 29188);
           }()}}},
        {"unparsable", "/2042", "{", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraSchedule, GettersReturnTenOrTwelvePlans) {
    // Eight days of 48 plans are filled so that any read beyond 7 days or past 10 or 12 plans
    // would show up in the reply.
    auto image = std::make_unique<ipc_schedule_reply<schedule>>();
    memset(image.get(), 0, sizeof *image);
    auto exposure = std::make_unique<ipc_schedule_reply<exposure_schedule>>();
    memset(exposure.get(), 0, sizeof *exposure);
    for (int d = 0; d < 8; ++d)
        for (int p = 0; p < 48; ++p) {
            std::string t = std::to_string(d) + "." + std::to_string(p);
            set_text(image->sched.days[d].plans[p].startTime, t);
            image->sched.days[d].plans[p].actionType = p;
            set_text(exposure->sched.days[d].plans[p].startTime, t);
            exposure->sched.days[d].plans[p].gainLevel = p;
        }
    // Only the image reply is expected to show the 32 'x' characters; the exposure record's
    // endTime stays empty.
    memset(image->sched.days[0].plans[0].endTime, 'x', 32); // no NUL
    // In the exposure reply actionType and exposureTime read 0 because only gainLevel was filled
    // in that record.
    auto days = [](int plans, bool exp) {
        std::string out;
        for (int d = 0; d < 7; ++d) {
            out += std::string(d ? ", " : "") + "[ ";
            for (int p = 0; p < plans; ++p) {
                std::string end = !exp && d == 0 && p == 0 ? std::string(32, 'x') : "";
                out += std::string(p ? ", " : "") + "{ \"startTime\": \"" + std::to_string(d) + "." + std::to_string(p) +
                       "\", \"endTime\": \"" + end + "\", \"actionType\": " + (exp ? "0" : std::to_string(p));
                if (exp)
                    out += ", \"exposureTime\": 0, \"gainLevel\": " + std::to_string(p);
                out += " }";
            }
            out += " ]";
        }
        return "{ \"schedule\": [ " + out + " ] }";
    };
    const std::string image_hex = hex_of(std::string(reinterpret_cast<const char *>(image.get()), sizeof *image));
    const std::string exposure_hex =
        hex_of(std::string(reinterpret_cast<const char *>(exposure.get()), sizeof *exposure));
    const RouteCase cases[] = {
        {"image: ten", "/2041", R"({"id": 1})", "data=" + image_hex, kJson + days(10, false), {{3273, le32(1)}}},
        {"second image: twelve", "/2045", R"({"id": 2})", "data=" + image_hex, kJson + days(12, false),
         {{3277, le32(2)}}},
        {"exposure: twelve", "/2043", R"({"id": 63})", "data=" + exposure_hex, kJson + days(12, true),
         {{3275, le32(63)}}},
        {"image, short", "/2041", R"({"id": 1})", "short=1", kJsonError, {{3273, le32(1)}}},
        {"second image, short", "/2045", R"({"id": 1})", "short=1", kJsonError, {{3277, le32(1)}}},
        {"exposure, short", "/2043", R"({"id": 1})", "short=1", kJsonError, {{3275, le32(1)}}},
        {"id 64", "/2043", R"({"id": 64})", "", kJsonError, {}},
        {"unparsable", "/2041", "{", "", "", {}},
    };
    check_all(cases);
}

// 150 pairs are sent but only 140 come back, so the stored list holds at most 140.
TEST_F(CameraSchedule, ExposureListIsKeptAcrossRequests) {
    std::string many = "[";
    std::string listed;
    for (int i = 0; i < 150; ++i) {
        many += std::string(i ? ", " : "") + "{\"exposureTime\": " + std::to_string(i) + ", \"gainLevel\": " +
                std::to_string(-i) + "}";
        // Only the first 140 pairs are expected in the read-back list.
        if (i < 140)
            listed += std::string(i ? ", " : "") + "{ \"exposureTime\": " + std::to_string(i) + ", \"gainLevel\": " +
                      std::to_string(-i) + " }";
    }
    many += "]";
    struct Case {
        const char *what, *path;
        std::string body, reply;
    } cases[] = {
        {"nothing stored", "/2049", R"({"channel": 5})", kJsonError},
        {"150 elements", "/2048", "{\"channel\": 5, \"exposure\": " + many + "}", kText + "OK"},
        {"140 read back", "/2049", R"({"channel": 5})", kJson + "{ \"exposure\": [ " + listed + " ] }"},
        {"other channel untouched", "/2049", R"({"channel": 6})", kJsonError},
        {"no array: refused", "/2048", R"({"channel": 5, "exposure": 3})", kJsonError},
        {"still 140", "/2049", R"({"channel": 5})", kJson + "{ \"exposure\": [ " + listed + " ] }"},
        {"none: refused", "/2048", R"({"channel": 5})", kJsonError},
        {"channel 64", "/2048", R"({"channel": 64, "exposure": []})", kJsonError},
        {"channel -1", "/2049", R"({"channel": -1})", kJsonError},
        {"empty list", "/2048", R"({"channel": 5, "exposure": []})", kText + "OK"},
        {"empty reads as none", "/2049", R"({"channel": 5})", kJsonError},
        {"two", "/2048", R"({"channel": 5, "exposure": [{"exposureTime": 7}, {"gainLevel": 8}]})", kText + "OK"},
        {"two read back", "/2049", R"({"channel": 5})",
         kJson + "{ \"exposure\": [ { \"exposureTime\": 7, \"gainLevel\": 0 }, { \"exposureTime\": 0, \"gainLevel\": 8 } ] }"},
        {"unparsable", "/2048", "{", ""},
    };
    // These rows are checked by direct equality, because the list lives in the store.
    for (const auto &c : cases)
        EXPECT_EQ(post(c.path, c.body).out, c.reply) << c.what;
    // No request in the list touches the core service.
    EXPECT_TRUE(core.journal().empty());
    // A stored count beyond the buffer reads as 140.
    exposure_list rec{};
    rec.chnid = 9;
    // The count is written straight into the store past the 140 slots; the read must clamp it, and
    // it ends with pair 139.
    rec.count = 1000;
    rec.pair[139] = {5, 6};
    store(write_exposure_list, rec);
    auto out = post("/2049", R"({"channel": 9})").out;
    EXPECT_NE(out.find("{ \"exposureTime\": 5, \"gainLevel\": 6 } ] }"), std::string::npos);
}
} // namespace
