// The key reads of webcgi's own sources, and the check itself on small
// planted sources: a value-reader read of a key, a key member in a table of
// value reads, a route reaching the key reader through a helper that the
// key table lacks, and numbers read past the framework's readers (json-c's
// getters on a member or a list element, a C conversion of a JSON text).
#include "key_reads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace key_reads;

// Reads the whole file through its stream buffer; a path that cannot be opened gives an empty
// string rather than an error.
std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Renders a report as one line per finding, each with the reader or table row that would satisfy
// the check. An empty result means nothing was found, so the tests compare it with "" or stream it
// after a count assertion, and a failure prints every finding with its place.
std::string listed(const Report &r) {
    std::string out;
    for (const Finding &f : r.value_reads)
        out += f.where + ": " + f.what + " (use json_key_or with the route's range check)\n";
    for (const Finding &f : r.number_reads)
        out += f.where + ": " + f.what +
               " (use json_key_or or json_list_int for a channel, port or index, json_int_or, json_list_int_or or"
               " json_read_number for a value)\n";
    for (const auto &[path, u] : r.untabled_routes)
        out += path + " reads a key (" + u.way + ") and is missing from tests/framework/key_routes.h\n";
    for (const std::string &path : r.stale_route_exceptions)
        out += path + ": its reviewed exception no longer applies\n";
    return out;
}

TEST(KeyReads, WebcgiReadsEveryKeyWithTheKeyReaderAndTheTableHasEveryRoute) {
    const std::set<std::string> table = table_paths(file_text(NVR_SOURCE_DIR "/tests/framework/key_routes.h"));
    // Stops here when the table yields a hundred paths or fewer, such as from an empty text, so a
    // table that did not parse fails on its own line rather than as a list of untabled routes.
    ASSERT_GT(table.size(), 100u);
    const Report r = scan(read_tree(NVR_SOURCE_DIR "/webcgi"), table);
    EXPECT_EQ(listed(r), "");
    // The check sees the routes it should: the people-counting groups
    // through their helper, the alarm input's name through its own read.
    EXPECT_EQ(r.route_members.count("/2071"), 1u);
    // The ternary keeps at() from throwing when /6063 is absent, turning that case into a set
    // mismatch; the set must be exactly camId, as in the alarm.camId row of key_routes.h.
    EXPECT_EQ(r.route_members.count("/6063") ? r.route_members.at("/6063") : std::set<std::string>{},
              std::set<std::string>{"camId"});
}

const SourceFile kRoutes{"fix/fix_routes.def", R"(
ROUTE("/9001", on_set_name)
ROUTE("/9002", on_set_group)
ROUTE("/9003", on_set_basic)
ROUTE("/9004", on_set_plain)
)"};

const SourceFile kHandlers{"fix/fix.cpp", R"src(
namespace {
// A helper that reads the key its caller names.
bool body_group(json_object *o, int &group) {
    group = json_key_or(o, "groupid", 0);
    return group >= 0 && group < 9;
}
struct Field { const char *key; int rec::*field; };
const Field kFields[] = {{"chnId", &rec::chn}, {"level", &rec::level}};
} // namespace

int on_set_name(const char *body) {
    json_ptr o = json_parse_body(body);
    const int n = json_int_or(o.get(), "camId", 0); /* the planted read */
    return n;
}
int on_set_group(const char *body) {
    json_ptr o = json_parse_body(body);
    int g = 0;
    return body_group(o.get(), g) ? 0 : -1;
}
int on_set_basic(const char *body) {
    json_ptr o = json_parse_body(body);
    rec r{};
    for (const auto &f : kFields)
        r.*f.field = json_int_or(o.get(), f.key, 0);
    return 0;
}
int on_set_plain(const char *body) {
    json_ptr o = json_parse_body(body);
    const char *text = "json_int_or(o, \"chnid\", 0)"; // json_int_or(o, "id", 0)
    return json_int_or(o.get(), "enable", 0) + json_int_or(o.get(), "interval", 5) + (text != nullptr);
}
)src"};

// With an empty route table the scan must report the direct read and the table entry, but neither
// level, a value name, nor anything in on_set_plain.
TEST(KeyReads, PlantedKeyReadsAreFound) {
    const Report r = scan({kRoutes, kHandlers}, {});
    ASSERT_EQ(r.value_reads.size(), 2u) << listed(r);
    EXPECT_EQ(r.value_reads[0].where, "fix/fix.cpp:14");
    EXPECT_EQ(r.value_reads[0].what, "json_int_or reads the key \"camId\"");
    EXPECT_EQ(r.value_reads[1].where, "fix/fix.cpp:9");
    EXPECT_EQ(r.value_reads[1].what, "a table of json_int_or reads holds the key \"chnId\"");
    // Only the route that reaches the key reader wants a row, named with the
    // way there and the member.
    ASSERT_EQ(r.untabled_routes.size(), 1u) << listed(r);
    const auto &[path, untabled] = *r.untabled_routes.begin();
    EXPECT_EQ(path, "/9002");
    // The way runs from the handler to the function that calls the key reader, joined by " > ".
    EXPECT_EQ(untabled.way, "on_set_group > body_group");
    EXPECT_EQ(untabled.members, std::set<std::string>{"groupid"});
    // With its row, the route passes.
    EXPECT_TRUE(scan({kRoutes, kHandlers}, {"/9002"}).untabled_routes.empty());
}

const SourceFile kNumberRoutes{"fix/fix_numbers.cpp", R"src(
int on_set_ports(const char *body) {
    json_ptr o = json_parse_body(body);
    json_object *ports = json_member(o.get(), "port");
    int32_t port = json_object_get_int(json_member(o.get(), "level"));
    for (size_t i = 0; i < json_array_len(ports); ++i)
        port += json_object_get_int(json_array_at(ports, i));
    const double x = json_object_get_double(json_member(o.get(), "posX"));
    port += int(x) + std::atoi(json_text_or_empty(json_array_at(ports, 0)));
    return port + int(strtol(json_object_get_string(json_member(o.get(), "n")), nullptr, 10));
}
int on_set_plain(const char *body) {
    json_ptr o = json_parse_body(body);
    int port = 0, first = 0;
    // json_object_get_int(v) in a comment, and in a text below, reads nothing.
    const char *text = "json_object_get_int(v)";
    const long n = std::strtol(body, nullptr, 10); // the bare-number body, no JSON text
    return json_list_int(json_member(o.get(), "port"), 0, port) + json_list_int_or(json_member(o.get(), "t"), 1, 0) +
           json_int_or(o.get(), "enable", 0) + int(n) + first + (text != nullptr);
}
)src"};

// The readers themselves call json-c's getters.
const SourceFile kReaders{"framework/json_ptr.h", R"src(
inline bool json_list_int(json_object *list, size_t i, int &out) {
    out = json_object_get_int(json_array_at(list, i));
    return true;
}
)src"};

// kReaders itself calls a json-c getter, yet the expected list holds only fix_numbers findings, so
// the readers' file is exempt by its path.
TEST(KeyReads, NumbersReadPastTheReadersAreFound) {
    const Report r = scan({kNumberRoutes, kReaders}, {});
    std::vector<std::string> found;
    for (const Finding &f : r.number_reads)
        found.push_back(f.where + " " + f.what);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "fix/fix_numbers.cpp:5 json_object_get_int reads a number past the framework's readers",
                         "fix/fix_numbers.cpp:7 json_object_get_int reads a list element past the framework's readers",
                         "fix/fix_numbers.cpp:8 json_object_get_double reads a number past the framework's readers",
                         "fix/fix_numbers.cpp:9 atoi reads a number out of a JSON list element's text",
                         "fix/fix_numbers.cpp:10 strtol reads a number out of a JSON text",
                     }));
    // Outside the readers' own file, the readers' code is found too.
    const Report moved = scan({{"events/helper.h", kReaders.text}}, {});
    // The same text under another path yields exactly its one getter call, reported as a list
    // element read since it wraps json_array_at.
    ASSERT_EQ(moved.number_reads.size(), 1u);
    EXPECT_EQ(moved.number_reads[0].what, "json_object_get_int reads a list element past the framework's readers");
}

// The lists pin the edges of is_key_name: group and line are keys while group_enable and lineType
// are values, and portId is a key while httpPort and managePort are values.
TEST(KeyReads, KeyNames) {
    for (const char *key : {"chnid", "chnId", "chn_id", "channel", "channelId", "camId", "id", "groupid", "group", "cnt",
                            "copyCnt", "num", "sata_cnt", "portId", "maskid", "area_id", "tourid", "sid", "chanNo",
                            "diskport", "raidport", "sata_port", "line", "region", "preset", "event", "templateId",
                            "deviceId", "channel_num", "rowsize", "mosaicNum"})
        EXPECT_TRUE(is_key_name(key)) << key;
    for (const char *value : {"enable", "type", "interval", "triAlarms", "sensitivity", "width", "httpPort",
                              "managePort", "streamType", "group_enable", "lineType", "mainType"})
        EXPECT_FALSE(is_key_name(value)) << value;
}

} // namespace
