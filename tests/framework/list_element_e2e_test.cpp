// A channel, id, port or copy list of a body, across the modules that walk
// one, and the lists and tuples of plain values (switches, types, flags per
// channel, detail words): an element that is null or of another type than
// the list holds names nothing, and a value of another type reads as one the
// list lacks.
// The body with such an element changes exactly what the body without it
// changes (the store rows written and the requests sent, payloads included);
// the same body with a real element changes more, so each row's body is one
// the route accepts. A store edit writes only the rows it changes, so every
// comparison starts from the state the body without the element leaves.
#include "store_effect.h"

#include <functional>
#include <span>
#include <string>

namespace {

constexpr char kPortKeys[] =
    R"("connectType": 1, "baudRate": 9600, "dataBits": 8, "stopBits": 1, "parityType": 2, "protocol": 13, "address": 7)";
constexpr char kRecordParams[] = R"("camAnr": 0, "prevRecordOn": 1, "prevRecordDuration": 5, "postRecordOn": 1,)"
                                 R"( "postRecordDuration": 5, "audioEnable": 0, "recordStreamType": 0)";

struct ListCase {
    const char *path;
    std::string body;   // "@" stands for the list
    const char *kept;   // elements every variant of the list holds
    const char *real;   // an element the route acts on
    bool objects = false; // a list of objects, not of numbers
    bool values = false;  // plain values: a text of digits reads as its number
};

const ListCase kCases[] = {
    {"/6022", R"({"alarmId": 1, "enable": 1, "type": 1, "durationTime": 5, "copyCnt": 2, "copyChn": @})", "", "2"},
    {"/6027", R"({"alarmId": 1, "alarmType": 1, "name": "in", "copyCnt": 2, "copyChn": @})", "", "2"},
    {"/6095", R"({"chnid": 1, "enable": 1, "copyCnt": 2, "copyChn": @})", "", "2"},
    {"/6127", R"({"camId": 1, "type": 1, "triAlarms": 3, "cnt": 2, "chnid": @})", "", "2"},
    {"/6051", std::string(R"({"cnt": 2, "chnid": @, )") + kPortKeys + "}", "", "2"},
    {"/2040", R"({"enable": 1, "cnt": 2, "chnid": @})", "", "2"},
    {"/2052", R"({"chnid": 1, "enable": 1, "copyCnt": 2, "copyChn": @})", "", "2"},
    {"/2080", R"({"chnAry": @, "reset": 0, "url": "http://a/b"})", "", "2"},
    {"/6019", R"({"cnt": 2, "area": [], "chnid": @})", "", "2"},
    {"/6041", R"({"cnt": 2, "recordplanmode": 1, "chnid": @})", "", "2"},
    {"/6045", std::string(R"({"cnt": 2, "chnid": @, )") + kRecordParams + "}", "", "2"},
    {"/4003", R"({"close": 0, "num": 2, "sid": @})", "", "2"},
    {"/4022", R"({"speed": 2, "num": 2, "sid": @})", "", "2"},
    {"/6200", R"({"num": 2, "port": @})", "", "2"},
    {"/1002", R"({"language": "en", "startTime": "2026-01-01 00:00:00", "endTime": "2026-01-02 00:00:00",)"
              R"( "mainType": 1, "subTypeArr": @, "curPageNum": 1, "chnMask": "1", "searchNoChn": 0})",
     "12", "13"},
    {"/6209", R"({"enable": 1, "quota_array": @})", "", R"({"channel": 2, "video_quota": 1, "picture_quota": 1})",
     true},
    {"/6201", R"({"num": 2, "port": @, "address": ["a", "b"], "directory": ["/d", "/e"]})", "", "9"},
    // Lists and tuples of plain values.
    {"/2030", R"({"chans": @, "mainFramerate": 25})", "1", "1", false, true},
    {"/6998", R"({"exception": @, "recordFailedMailInterval": 3})", "1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1", "1", false, true},
    {"/7051", R"({"enableSsh": 0, "sshPort": 22, "httpPort": 80, "rtspPort": 554, "servicePort": 6036,)"
              R"( "enableMsg": 0, "channel_num": 2, "pushTypeArr": @})", "5", "6", false, true},
    {"/4007", R"({"chind": 0, "num": 2, "sessionId": [1, 3], "speed": @})", "", "2", false, true},
    {"/1021", R"({"mainTypeValue": 1, "subTypeValue": 2, "detail2": @})", "", "7", false, true},
    {"/6145", R"({"chnid": 1, "width": 100, "height": 100, "lineEnable": @})", "", "1", false, true},
    {"/6145", R"({"chnid": 1, "width": 100, "height": 100, "totalAlarmThreshold": @})", "", "5", false, true},
    {"/6117", R"({"chnid": 1, "audible": [[@]]})", R"("08:00", "09:00")", "1", false, true},
    {"/6041", R"({"cnt": 1, "chnid": [2], "recordplanmode": 2, "schedule": [{"plans": [@]}]})",
     R"("00:00", "24:00")", "1", false, true},
};

const char *const kNotANumber[] = {"null", "\"2\"", "{\"chnid\": 2}", "[2]", "true", "1.5", "\"x\"", "[]", "{}"};
const char *const kNotAnObject[] = {"null", "2", "\"x\"", "[]", "true"};

std::string with_list(const std::string &body, const std::string &list) {
    std::string out = body;
    out.replace(out.find('@'), 1, list);
    return out;
}

std::string list_of(const char *kept, const std::string &element) {
    std::string items = kept;
    if (!items.empty() && !element.empty())
        items += ", ";
    return "[" + items + element + "]";
}

class ListElement : public StoreEffect {
protected:
    // What a request left: its effect and, for a list of values, which
    // rewrites the rows it names, a digest of every stored row's bytes.
    std::pair<Effect, std::string> left_by(const ListCase &c, const std::string &element) {
        const Effect e = effect_of(c.path, with_list(c.body, list_of(c.kept, element)));
        std::string rows;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT kind || ' ' || key || ' ' || id || ' ' || hex(data) FROM records ORDER BY 1",
                           -1, &st, nullptr);
        while (c.values && sqlite3_step(st) == SQLITE_ROW)
            rows += reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) + std::string("\n");
        sqlite3_finalize(st);
        return {e, c.values ? std::to_string(std::hash<std::string>{}(rows)) : ""};
    }
};

TEST_F(ListElement, AListElementOfAnotherTypeNamesNothing) {
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.body);
        // The first request may create the rows that the next ones only rewrite.
        left_by(c, "");
        const auto without = left_by(c, "");
        for (const char *element : c.objects ? std::span<const char *const>(kNotAnObject) : kNotANumber) {
            if (c.values && element == std::string("\"2\""))
                continue;
            SCOPED_TRACE(element);
            EXPECT_EQ(left_by(c, element), without);
        }
        const auto real = left_by(c, c.real);
        EXPECT_NE(real, without) << "the real element changes nothing more: the row's body is refused";
        if (c.values) { // read as the value reader reads a member, from where `real` started
            left_by(c, "");
            EXPECT_EQ(left_by(c, "\"" + std::string(c.real) + "\""), real);
        }
    }
}

} // namespace
