// A channel, id or copy list of a body, across the modules that walk one: an
// element that is null or of another type than the list holds names nothing.
// The body with such an element changes exactly what the body without it
// changes (the store rows written and the requests sent, payloads included);
// the same body with a real element changes more, so each row's body is one
// the route accepts. A store edit writes only the rows it changes, so every
// comparison starts from the state the body without the element leaves.
#include "store_effect.h"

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
    bool objects;       // a list of objects, not of numbers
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
    {"/4007", R"({"chind": 0, "num": 2, "sessionId": [1, 3], "speed": @})", "", "2"},
    {"/6200", R"({"num": 2, "port": @})", "", "2"},
    {"/1002", R"({"language": "en", "startTime": "2026-01-01 00:00:00", "endTime": "2026-01-02 00:00:00",)"
              R"( "mainType": 1, "subTypeArr": @, "curPageNum": 1, "chnMask": "1", "searchNoChn": 0})",
     "12", "13"},
    {"/6209", R"({"enable": 1, "quota_array": @})", "", R"({"channel": 2, "video_quota": 1, "picture_quota": 1})",
     true},
};

const char *const kNotANumber[] = {"null", "\"2\"", "{\"chnid\": 2}", "[2]", "true"};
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

TEST_F(StoreEffect, AListElementOfAnotherTypeNamesNothing) {
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(c.path);
        // The first request may create the rows that the next ones only rewrite.
        const std::string empty = with_list(c.body, list_of(c.kept, ""));
        effect_of(c.path, empty);
        const Effect without = effect_of(c.path, empty);
        for (const char *element : c.objects ? kNotAnObject : kNotANumber) {
            SCOPED_TRACE(element);
            EXPECT_EQ(effect_of(c.path, with_list(c.body, list_of(c.kept, element))), without);
        }
        EXPECT_NE(effect_of(c.path, with_list(c.body, list_of(c.kept, c.real))), without)
            << "the real element changes nothing more: the row's body is refused";
    }
}

} // namespace
