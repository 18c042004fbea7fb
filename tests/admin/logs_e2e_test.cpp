// The recorder's log end to end: entries that other routes send, found by
// the search, read in detail and exported as CSV.
#include "bytes_text.h"
#include "admin_fixture.h"

#include "log_record.h"

#include "json_ptr.h"
#include "strict_json.h"
#include "utf8_cases.h"

#include <cstring>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {
// The search route's answer to a body it refuses, as InvalidBodiesAreRefusedBeforeAnythingIsSent
// expects for every bad body; the export route answers those bodies with no output at all.
const std::string kJsonError = kJson + "{status:\"CGI ERROR\"}";

using Json = json_ptr;
// Null when the object itself is null or lacks the key, so lookups can be chained, as in at(at(j,
// "log"), 0), and a missing level ends in null instead of a crash.
json_object *at(json_object *o, const char *k) {
    json_object *v = nullptr;
    return o && json_object_object_get_ex(o, k, &v) ? v : nullptr;
}
// json-c aborts on an array call with anything but an array: a reply of
// another shape fails the checks instead.
json_object *at(json_object *a, int i) {
    // A negative index also gives null, since converting it to size_t would ask for a huge index.
    return json_object_is_type(a, json_type_array) && i >= 0 ? json_object_array_get_idx(a, size_t(i)) : nullptr;
}
// Anything but an array counts as length 0, so a size check on a reply of the wrong shape fails
// instead of aborting.
size_t len(json_object *a) { return json_object_is_type(a, json_type_array) ? json_object_array_length(a) : 0; }
// A missing key reads as "<missing>", which no expected value equals, so the failure message shows
// that text rather than a null string.
std::string text(json_object *o, const char *k) { return at(o, k) ? json_object_get_string(at(o, k)) : "<missing>"; }
int num(json_object *o, const char *k) { return json_object_get_int(at(o, k)); }

// The output must begin with the kJson header; otherwise its first 200 characters are reported and
// null is returned, which the callers' ASSERT_TRUE(j) stops on. Everything after the header is
// parsed as JSON.
Json reply_json(const std::string &out) {
    if (out.compare(0, kJson.size(), kJson) != 0) {
        ADD_FAILURE() << out.substr(0, 200);
        return nullptr;
    }
    return Json(json_tokener_parse(out.c_str() + kJson.size()));
}

// Builds a search request over a range wide enough to catch every entry; extra is pasted in raw
// before the closing brace, so it has to start with a comma.
std::string search_body(int main_type, const std::string &sub_types, const std::string &extra = "", int page = 1) {
    return "{\"language\":\"en-US\",\"startTime\":\"2000-01-01 00:00:00\",\"endTime\":\"2037-12-31 23:59:59\","
           "\"mainType\":" +
           std::to_string(main_type) + ",\"subTypeArr\":" + sub_types + ",\"curPageNum\":" + std::to_string(page) +
           extra + "}";
}

// The export form writes its times with a T, always asks for page 1 and fixes ch to "0" and na to
// 1; a later "ch" in extra is the one sent, as OperationExportSelectsSubTypesByGroup relies on.
std::string export_body(int main_type, const std::string &sub_types, const std::string &extra = "") {
    return "{\"language\":\"en-US\",\"startTime\":\"2000-01-01T00:00:00\",\"endTime\":\"2037-12-31T23:59:59\","
           "\"mainType\":" +
           std::to_string(main_type) + ",\"subTypeArr\":" + sub_types + ",\"curPageNum\":1,\"ch\":\"0\",\"na\":1" +
           extra + "}";
}

class Logs : public AdminTest {
protected:
    std::string admin;
    // Every test runs as a logged-in admin: first the seeded account, then its session cookie kept
    // in admin, which as_admin attaches to each post.
    void SetUp() override {
        // The names that the replies and CSV rows show, such as Operation, Login, Accounts and Add
        // user, come from this table.
        root.write("/opt/app/trans/en-US.json", R"({"3":"Operation","201":"Login","204":"Accounts","921":"Add user"})");
        seed(0, "admin", kSecretMd5, 0);
        admin = login("admin", kSecretMd5);
        ASSERT_FALSE(admin.empty());
    }
    ProcessResult as_admin(const std::string &path, const std::string &body) { return post(path, body, admin); }
    // Decodes the last request the core service journaled for code as a log_search; a request of
    // any other size leaves the record zeroed, so the field checks that follow fail.
    log_search sent_search(int code) {
        auto j = core.journal(code);
        log_search s{};
        EXPECT_FALSE(j.empty());
        if (!j.empty() && j.back().data.size() == sizeof s)
            memcpy(&s, j.back().data.data(), sizeof s);
        return s;
    }
    // An export whose data file is the core service's "/tmp/made.dat", made by
    // the test; the times in UTC.
    ProcessResult export_made(size_t read_out = std::string::npos) {
        log_export_reply reply{};
        snprintf(reply.path, sizeof reply.path, "/tmp/made.dat");
        // The scripted export reply names the data file, so the export reads the file the test
        // placed at that path in the root.
        core.script(REQUEST_EXPORT_LOG, "data=" + hex(&reply, sizeof reply));
        // Runs directly rather than through post, so TZ can be UTC, matching the gmtime times the
        // expected rows are built with, and read_out can cap how much output is read before the
        // reader goes away.
        return run({.method = "POST", .path = "/1003", .body = export_body(4, "[10]"),
                    .content_type = "application/json", .cookie = admin, .env = {{"TZ", "UTC"}},
                    .read_out = read_out});
    }
    // True while a file whose name starts with coresvc-log- is left in /tmp; rfind from position 0
    // is a prefix test.
    bool export_files_left() {
        for (const auto &e : std::filesystem::directory_iterator(root.path("/tmp")))
            if (e.path().filename().string().rfind("coresvc-log-", 0) == 0)
                return true;
        return false;
    }
};

TEST_F(Logs, SearchFindsAChangeMadeThroughAnotherRoute) {
    // Adding a user through the accounts route produces the sub type 204 entry that the search
    // below must find.
    ASSERT_EQ(as_admin("/6071", "{\"name\":\"op\",\"password\":\"" + std::string(kOtherMd5) +
                                    "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,\"remoteLiveView\":1}")
                  .out,
              kText + "id=1");
    // chnMask and searchNoChn reach the record sent to the core service, where they are checked
    // below as chn_mask and no_chn.
    Json j = reply_json(as_admin("/1002", search_body(4, "[204]", ",\"chnMask\":\"101\",\"searchNoChn\":1")).out);
    ASSERT_TRUE(j);
    EXPECT_EQ(num(j.get(), "count"), 1);
    EXPECT_EQ(num(j.get(), "num"), 1);
    EXPECT_EQ(num(j.get(), "curPageNum"), 1);
    json_object *e = at(at(j.get(), "log"), 0);
    ASSERT_TRUE(e) << "no entry found";
    EXPECT_EQ(num(e, "no"), 0);
    EXPECT_EQ(num(e, "mainTypeValue"), 4);
    EXPECT_EQ(text(e, "mainType"), "Operation");
    EXPECT_EQ(num(e, "subTypeValue"), 204);
    EXPECT_EQ(text(e, "subType"), "Accounts");
    EXPECT_EQ(text(e, "parameter"), "Add user");
    EXPECT_EQ(text(e, "user"), "admin");
    EXPECT_EQ(num(e, "remote"), 1);
    // The entry's detail comes as a list of 128 words, and its time text as 19 characters.
    EXPECT_EQ(len(at(e, "detail2")), 128u);
    EXPECT_EQ(text(e, "ptc").size(), 19u);

    log_search s = sent_search(REQUEST_SEARCH_LOG);
    EXPECT_EQ(s.chn_mask, 5u); // "101": channels 0 and 2
    EXPECT_EQ(s.no_chn, 1);
    EXPECT_EQ(s.sub_type_count, 1);
    EXPECT_EQ(s.sub_types[0], 204);
    EXPECT_EQ(s.page, 1);
    EXPECT_EQ(s.main_type, 4);

    // Sub type 10 selects the login too.
    j = reply_json(as_admin("/1002", search_body(4, "[10]")).out);
    // Two matches now: the account change and the admin's login from SetUp, with the login listed
    // first.
    EXPECT_EQ(num(j.get(), "count"), 2);
    EXPECT_EQ(text(at(at(j.get(), "log"), 0), "subType"), "Login");
}

TEST_F(Logs, SearchSendsAtMostTheRecordsSubTypes) {
    std::string list = "[";
    // i runs up to LOG_SEARCH_SUB_TYPES inclusive, one sub type more than the record's list holds,
    // so the extra one has to be left out.
    for (int i = 0; i <= LOG_SEARCH_SUB_TYPES; ++i)
        list.append(i ? "," : "").append(std::to_string(11 + i));
    list += "]";
    as_admin("/1002", search_body(4, list));
    log_search s = sent_search(REQUEST_SEARCH_LOG);
    EXPECT_EQ(s.sub_type_count, LOG_SEARCH_SUB_TYPES);
    for (int i = 0; i < LOG_SEARCH_SUB_TYPES; ++i)
        EXPECT_EQ(s.sub_types[i], 11 + i) << i;
    EXPECT_EQ(s.page, 1) << "the fields after the list are its own";
}

TEST_F(Logs, SearchReplyCutsAddressesAndSignsDetailWords) {
    auto page = std::make_unique<log_search_reply>();
    memset(page.get(), 0, sizeof *page);
    page->total = 250;
    page->count = 4;
    // The ::ffff: prefix is cut only before a dotted IPv4 address, so ::ffff:abc stays whole, and
    // a zone such as %eth0 is cut from the end.
    const char *ips[] = {"::ffff:192.168.1.5", "fe80::1%eth0", "::ffff:abc", "10.0.0.1"};
    const char *shown[] = {"192.168.1.5", "fe80::1", "::ffff:abc", "10.0.0.1"};
    for (int i = 0; i < 4; ++i) {
        snprintf(page->entries[i].ip, sizeof page->entries[i].ip, "%s", ips[i]);
        page->entries[i].mainType = 4;
        page->entries[i].subType = 207;
        page->entries[i].chanNo = 3;
    }
    page->entries[0].subType = (int64_t(1) << 32) | 204; // low 32 bits shown
    // Detail bytes are shown as signed 32-bit words read high byte first: 80 00 00 01 is
    // 0x80000001, which is -2147483647.
    const unsigned char word[4] = {0x80, 0x00, 0x00, 0x01};
    memcpy(page->entries[0].detail, word, 4);
    memset(page->entries[1].detail, 'x', sizeof page->entries[1].detail); // no NUL
    core.script(REQUEST_SEARCH_LOG, "data=" + hex(page.get(), sizeof *page));
    Json j = reply_json(as_admin("/1002", search_body(4, "[10]")).out);
    ASSERT_TRUE(j);
    // count is the total the core service reported, 250, not the 4 entries this page holds.
    EXPECT_EQ(num(j.get(), "count"), 250);
    json_object *log = at(j.get(), "log");
    ASSERT_EQ(len(log), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(text(at(log, i), "ip"), shown[i]);
    EXPECT_EQ(json_object_get_int(at(at(at(log, 0), "detail2"), 0)), -2147483647);
    // The unterminated detail comes out as all 512 bytes of the field and no more.
    EXPECT_EQ(text(at(log, 1), "detail"), std::string(512, 'x'));
    EXPECT_EQ(num(at(log, 0), "subTypeValue"), 204);
    EXPECT_EQ(num(at(log, 2), "disk"), 1); // a disk format entry: its channel is a disk
    EXPECT_EQ(num(at(log, 2), "chanNo"), 3);

    // A zeroed reply of 67207 bytes is answered with ERROR; one of 67208 bytes is accepted, and
    // its zero count lists no entries.
    core.script(REQUEST_SEARCH_LOG, "zero=67207");
    EXPECT_EQ(as_admin("/1002", search_body(4, "[10]")).out, kJson + "ERROR");
    core.script(REQUEST_SEARCH_LOG, "zero=67208");
    j = reply_json(as_admin("/1002", search_body(4, "[10]")).out);
    EXPECT_EQ(len(at(j.get(), "log")), 0u);
}

TEST_F(Logs, InvalidBodiesAreRefusedBeforeAnythingIsSent) {
    // Refused in turn: main types 0 and 65, sub type 9, an empty or non-array sub type list, a
    // missing language, a missing startTime, a missing curPageNum, and a body that is not JSON.
    const std::string bad[] = {
        search_body(0, "[10]"),
        search_body(65, "[10]"),
        search_body(4, "[9]"),
        search_body(4, "[]"),
        search_body(4, "10"),
        "{\"mainType\":4,\"subTypeArr\":[10],\"startTime\":\"\",\"endTime\":\"\",\"curPageNum\":1}",
        "{\"language\":\"en\",\"mainType\":4,\"subTypeArr\":[10],\"endTime\":\"\",\"curPageNum\":1}",
        "{\"language\":\"en\",\"mainType\":4,\"subTypeArr\":[10],\"startTime\":\"\",\"endTime\":\"\"}",
        "not json",
    };
    // The journal is cleared first, so the final checks show that none of these bodies reached the
    // core service on either route.
    core.clear_journal();
    for (const auto &b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EQ(as_admin("/1002", b).out, kJsonError);
        // The export route refuses the same bodies with no output at all.
        EXPECT_EQ(as_admin("/1003", b).out, "");
    }
    EXPECT_TRUE(core.journal(REQUEST_SEARCH_LOG).empty());
    EXPECT_TRUE(core.journal(REQUEST_EXPORT_LOG).empty());
}

TEST_F(Logs, ExportWritesTheCsvAndDeletesTheDataFile) {
    auto r = as_admin("/1003", export_body(4, "[10]"));
    std::smatch m;
    // The file name is the main type's name, then 12 hex digits and 14 decimal digits; the CSV
    // starts right after the blank line that ends the headers.
    ASSERT_TRUE(std::regex_search(r.out, m,
                                  std::regex("^Content-Type:application/octet-stream\r\nContent-Disposition: attachment; "
                                             "filename= Operation_log_[0-9A-F]{12}_[0-9]{14}\\.csv\r\n\r\n")))
        << r.out.substr(0, 200);
    std::string csv = r.out.substr(size_t(m.length(0)));
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2), "Number,Time,Main,Sub,Parameter,User,Ip,Channel,Log information,\r\n");
    size_t lines = 0;
    // Every row, the column row included, ends in a comma before its CRLF, and the CSV ends on a
    // CRLF with nothing after it.
    for (size_t at = 0; at < csv.size(); ++lines) {
        size_t end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(csv[end - 1], ',');
        at = end + 2;
    }
    EXPECT_EQ(lines, 2u); // the column row and the login
    EXPECT_NE(csv.find("\r\n1,"), std::string::npos);
    EXPECT_NE(csv.find(",Operation,Login,N/A,admin,"), std::string::npos) << csv;
    // The login has channel 0 and an empty detail, which is written quoted as N/A.
    EXPECT_NE(csv.find(",0,\"N/A\",\r\n"), std::string::npos) << csv;
    EXPECT_FALSE(export_files_left());
    EXPECT_EQ(sent_search(REQUEST_EXPORT_LOG).page, 1);

    // Main type 16 names the file All_log_ instead of using the main type's name.
    r = as_admin("/1003", export_body(16, "[10]"));
    EXPECT_NE(r.out.find("filename= All_log_"), std::string::npos);
}

// The core service counts every match and answers only the page asked for;
// its export holds every match, in the order they came.
TEST_F(Logs, SearchCountsEveryMatchAndAnswersThePageAskedFor) {
    // Every 13th entry has sub type 202, so 20 of the 260 are 202 and 240 are 201; with the
    // admin's login from SetUp, that makes 241 Login entries and 261 operation entries.
    std::vector<log_info> entries(260);
    for (size_t i = 0; i < entries.size(); ++i) {
        log_info &e = entries[i];
        e.mainType = 4;
        e.subType = i % 13 == 0 ? 202 : 201;
        e.pts = 1700000000 + int32_t(i);
        e.parameter = 1000 + int32_t(i);
        e.remote = 1;
        snprintf(e.user, sizeof e.user, "u%zu", i);
    }
    ASSERT_TRUE(core.add_oplog(entries));
    std::vector<int> parameters;   // of the Login entries, the one before these entries included
    std::vector<std::string> users; // of every operation entry
    // The expected values are read from the stored log in its own order, so the pages and the
    // export are checked against the order the core service keeps.
    for (const OplogRow &row : core.oplog()) {
        if (row.main_type == 4 && row.sub_type == 201)
            parameters.push_back(row.parameter);
        if (row.main_type == 4)
            users.push_back(row.user);
    }
    ASSERT_EQ(parameters.size(), 241u);
    ASSERT_EQ(users.size(), 261u);

    for (int page : {1, 2, 3, 4}) {
        SCOPED_TRACE("page " + std::to_string(page));
        Json j = reply_json(as_admin("/1002", search_body(4, "[201]", "", page)).out);
        ASSERT_TRUE(j);
        EXPECT_EQ(num(j.get(), "count"), 241);
        const size_t first = size_t(page - 1) * LOG_PAGE_ENTRIES;
        // first is clamped to the list size before the subtraction, so a page past the end wants 0
        // entries rather than wrapping around, and the last page wants only the remainder.
        const size_t want = std::min(parameters.size() - std::min(first, parameters.size()), size_t(LOG_PAGE_ENTRIES));
        EXPECT_EQ(num(j.get(), "num"), int(want));
        json_object *log = at(j.get(), "log");
        ASSERT_EQ(len(log), want);
        for (size_t i = 0; i < want; ++i)
            EXPECT_EQ(num(at(log, int(i)), "parameterValue"), parameters[first + i]) << i;
    }

    const std::string out = as_admin("/1003", export_body(4, "[10]")).out;
    size_t at_row = out.find("Log information,\r\n");
    ASSERT_NE(at_row, std::string::npos);
    // The column row's ending, "Log information," plus CRLF, is 18 characters long, so at_row
    // lands on the first data row.
    at_row += 18;
    size_t rows = 0;
    for (size_t end; (end = out.find("\r\n", at_row)) != std::string::npos; at_row = end + 2, ++rows) {
        std::vector<std::string> fields;
        // Only the first six fields, up to User, are split; the search for a comma stops at the
        // row's end, so a short row yields fewer fields and fails the size check.
        for (size_t from = at_row, comma; fields.size() < 6 && (comma = out.find(',', from)) < end; from = comma + 1)
            fields.push_back(out.substr(from, comma - from));
        ASSERT_EQ(fields.size(), 6u) << out.substr(at_row, end - at_row);
        ASSERT_LT(rows, users.size());
        EXPECT_EQ(fields[0], std::to_string(rows + 1));
        EXPECT_EQ(fields[5], users[rows]) << "row " << rows + 1;
    }
    EXPECT_EQ(rows, users.size());
    EXPECT_FALSE(export_files_left());
}

// The data file is read in blocks of whole entries and the reply written in
// blocks of 64 KiB: rows that span either come out whole and in order, and
// the count or the file's end, whichever comes first, ends the rows.
TEST_F(Logs, ExportRowsAreWholeAcrossReadAndWriteBlocks) {
    const char *ips[][2] = {{"::ffff:192.168.1.5", "192.168.1.5"}, {"fe80::1%eth0", "fe80::1"}, {"10.0.0.1", "10.0.0.1"}};
    std::vector<log_export_entry> entries(61); // the last one only ever in part
    std::vector<std::string> rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        log_export_entry &x = entries[i];
        memset(&x, 0, sizeof x);
        log_info &e = x.entry;
        // Rows of main type 8 expect an empty Main column.
        e.mainType = i % 4 == 0 ? 8 : 4;
        e.subType = i % 5 == 0 ? (int64_t(1) << 32 | 204) : 201; // the low 32 bits name it
        // Entries are 3599 seconds apart, so their times cross hour and day boundaries.
        e.pts = 1700000000 + int32_t(i) * 3599;
        e.parameter = i % 2 ? 921 : 5;
        e.chanNo = int32_t(i % 7);
        snprintf(e.ip, sizeof e.ip, "%s", ips[i % 3][0]);
        if (i == 7)
            memset(e.user, 'x', sizeof e.user); // no NUL: no further than the field
        else
            snprintf(e.user, sizeof e.user, "user%zu", i);
        // Entry 9 fills the whole text field with no NUL, entry 0 has no text, and the rest take
        // i*1543 modulo the field size, which spreads the lengths across the range.
        const size_t length = i == 9 ? sizeof x.text : i * 1543 % sizeof x.text; // 0 at the first entry
        for (size_t k = 0; k < length; ++k)
            x.text[k] = char('a' + (k + i) % 26);

        time_t t = e.pts;
        tm utc{};
        gmtime_r(&t, &utc);
        char when[32];
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
        const std::string detail(x.text, length);
        // The expected row: the number counted from 1, the UTC time, the names, the cut address,
        // the channel and the detail quoted, with N/A when the detail is empty, each followed by a
        // comma.
        rows.push_back(std::to_string(i + 1) + "," + when + "," + (e.mainType == 4 ? "Operation" : "") + "," +
                       (i % 5 == 0 ? "Accounts" : "Login") + "," + (i % 2 ? "Add user" : "N/A") + "," +
                       (i == 7 ? std::string(sizeof e.user, 'x') : "user" + std::to_string(i)) + "," + ips[i % 3][1] +
                       "," + std::to_string(i % 7) + ",\"" + (detail.empty() ? "N/A" : detail) + "\",\r\n");
    }
    // The data file is a 32-bit count followed by whole entries, then tail bytes of the next
    // entry, laid out as in memory.
    auto file = [&](int32_t count, size_t whole, size_t tail) {
        std::string bytes(reinterpret_cast<const char *>(&count), sizeof count);
        bytes.append(reinterpret_cast<const char *>(entries.data()), whole * sizeof entries[0] + tail);
        return bytes;
    };
    struct Case {
        const char *what;
        int32_t count;
        size_t whole, tail, rows;
        bool empty = false; // not even the count
    } cases[] = {
        {"the file cut inside an entry", 61, 60, 1000, 60},
        {"a count below the entries", 45, 60, 0, 45},
        {"two whole blocks, the count past them", 100, 28, 0, 28},
        {"a count of none", 0, 60, 0, 0},
        {"an empty file", 0, 0, 0, 0, true},
    };
    // Rows stop at the count or at the last whole entry, whichever comes first: a count of 61 over
    // 60 whole entries and 1000 stray bytes gives 60 rows, a count of 45 gives 45, and a file with
    // no count still gives the column row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        root.write("/tmp/made.dat", c.empty ? std::string() : file(c.count, c.whole, c.tail));
        const ProcessResult r = export_made();
        EXPECT_EQ(r.exit_code, 0);
        const size_t body = r.out.find("Log information,\r\n");
        ASSERT_NE(body, std::string::npos) << r.out.substr(0, 200);
        std::string want;
        for (size_t i = 0; i < c.rows; ++i)
            want += rows[i];
        // Nothing but the expected rows follows the column row, so a partial entry or a row past
        // the count would show here.
        EXPECT_EQ(r.out.substr(body + 18), want);
        // The data file is removed in every case, the empty one included.
        EXPECT_FALSE(root.exists("/tmp/made.dat"));
    }
}

// A client that goes away mid-export ends it at once: the process exits on
// its own (no broken-pipe signal, no rows formatted for nobody), its data
// file and marker removed. The file holds more rows than could be written
// in the run's time-out.
TEST_F(Logs, ExportEndsWhenItsReaderIsGone) {
    // 2^30 entries, far more than can be written within the run's time-out.
    const int32_t count = int32_t(1) << 30;
    {
        std::string bytes(reinterpret_cast<const char *>(&count), sizeof count);
        root.write("/tmp/made.dat", bytes);
    }
    // truncate grows the file to the size the count claims without writing its bytes.
    ASSERT_EQ(truncate(root.path("/tmp/made.dat").c_str(), off_t(sizeof count + sizeof(log_export_entry) * size_t(count))),
              0);
    // The reader stops after 256 KiB while the process is still writing; the checks below require
    // a normal exit, not death by a signal.
    const ProcessResult r = export_made(256 * 1024);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(r.out.size(), 256u * 1024);
    EXPECT_NE(r.out.find("Log information,\r\n1,"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_FALSE(root.exists("/tmp/made.dat"));
    EXPECT_FALSE(root.exists("/tmp/log/log_web")) << "the marker goes with the export";
}

TEST_F(Logs, OperationExportSelectsSubTypesByGroup) {
    as_admin("/1003", export_body(4, "[11, 12, 10]"));
    log_search s = sent_search(REQUEST_EXPORT_LOG);
    // Sub types 11, 12 and 10 give the two codes 101 and 132, and the list after the count stays
    // zero.
    EXPECT_EQ(s.sub_type_count, 2);
    EXPECT_EQ(s.sub_types[0], 101);
    EXPECT_EQ(s.sub_types[1], 132);
    EXPECT_EQ(s.sub_types[2], 0);

    // A ch of 2^63 + 1 lies past the signed 64-bit range, yet it is still read whole, setting
    // channels 0 and 63.
    as_admin("/1003", export_body(4, "[10, 205]", ",\"ch\":\"9223372036854775809\""));
    s = sent_search(REQUEST_EXPORT_LOG);
    EXPECT_EQ(s.sub_type_count, 2);
    EXPECT_EQ(s.sub_types[1], 205);
    EXPECT_EQ(s.chn_mask, 0x8000000000000001u); // channel 63 kept
    EXPECT_EQ(s.no_chn, 1);
}

TEST_F(Logs, ExportLeavesAnythingButItsDataFileAlone) {
    // Each path below is something other than a regular data file under /tmp: a directory, a file
    // elsewhere reached directly or through .., a link, and a FIFO.
    std::filesystem::create_directories(root.path("/tmp/keepdir"));
    root.write("/tmp/keepdir/f", "x");
    root.write("/mnt/nand/app/precious", "x");
    std::filesystem::create_symlink(root.path("/mnt/nand/app/precious"), root.path("/tmp/linked.dat"));
    ASSERT_EQ(mkfifo(root.path("/tmp/fifo.dat").c_str(), 0600), 0); // opened blocking, it would hold the request
    for (const char *path : {"/tmp/keepdir", "/mnt/nand/app/precious", "/tmp/../mnt/nand/app/precious",
                             "/tmp/linked.dat", "/tmp/fifo.dat"}) {
        SCOPED_TRACE(path);
        log_export_reply reply{};
        snprintf(reply.path, sizeof reply.path, "%s", path);
        core.script(REQUEST_EXPORT_LOG, "data=" + hex(&reply, sizeof reply));
        auto r = as_admin("/1003", export_body(4, "[10]"));
        EXPECT_NE(r.out.find("Log information,\r\n"), std::string::npos);
        // The CSV ends right after the column row, so no rows are read from any of these paths.
        EXPECT_EQ(r.out.substr(r.out.size() - 18), "Log information,\r\n");
    }
    EXPECT_TRUE(root.exists("/tmp/keepdir/f"));
    EXPECT_TRUE(root.exists("/mnt/nand/app/precious"));
    EXPECT_TRUE(std::filesystem::is_symlink(root.path("/tmp/linked.dat")));
    EXPECT_TRUE(std::filesystem::is_fifo(root.path("/tmp/fifo.dat")));
}

TEST_F(Logs, ExportPollAnswersOkOnlyWhileAnExportRuns) {
    // NO before any export has started.
    EXPECT_EQ(as_admin("/1022", "").out, kText + "NO");
    core.script(REQUEST_EXPORT_LOG, "delay=3000 zero=68"); // inside its 6 s wait
    std::thread exporter([&] { as_admin("/1003", export_body(4, "[10]")); });
    bool seen = false;
    // Up to 100 polls 20 ms apart, about 2 seconds in all, fit inside the 3 seconds the scripted
    // reply is held back.
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = as_admin("/1022", "").out == kText + "OK";
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exporter.join();
    EXPECT_TRUE(seen);
    // NO again once the export has finished.
    EXPECT_EQ(as_admin("/1022", "").out, kText + "NO");
}

// "/tmp" is open to every program: a link planted at the export's marker, or
// in place of its folder, is never written or removed through.
TEST_F(Logs, ExportMarkerFollowsNoLink) {
    TempRoot outside;
    outside.write("/precious", "keep me");
    outside.write("/log/log_web", "keep me too");
    struct Case {
        const char *what, *link, *target;
    } cases[] = {
        {"a link at the marker", "/tmp/log/log_web", "/precious"},
        {"a linked folder", "/tmp/log", "/log"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh /tmp/log, then puts a link in place of the marker or of
        // the folder itself.
        std::filesystem::remove_all(root.path("/tmp/log"));
        std::filesystem::create_directories(root.path("/tmp/log"));
        std::filesystem::remove(root.path(c.link));
        std::filesystem::create_symlink(outside.path(c.target), root.path(c.link));
        auto r = as_admin("/1003", export_body(4, "[10]"));
        EXPECT_NE(r.out.find("Log information,\r\n"), std::string::npos) << r.out.substr(0, 200);
        EXPECT_EQ(outside.read("/precious"), "keep me");
        EXPECT_EQ(outside.read("/log/log_web"), "keep me too");
        // The planted link is gone afterwards, and the files outside the root keep their text.
        EXPECT_FALSE(std::filesystem::is_symlink(root.path(c.link)));
        EXPECT_FALSE(std::filesystem::exists(root.path("/tmp/log/log_web"))) << "the marker goes with the export";
    }
}

TEST_F(Logs, DetailSendsTheEntryAndShowsItsText) {
    // The scripted reply is the text plus its NUL, 16 bytes.
    core.script(REQUEST_GET_LOG_DETAIL, "data=" + hex("camera 3 edited", 16));
    std::string words = "[-2147483647";
    for (int k = 1; k < 128; ++k)
        words += ",0";
    words += "]";
    // The request's fields reach the core service as a log_info: the negative sub type is kept as
    // it is, the first detail word is packed high byte first as 80 00 00 01, and the 60-character
    // ip is cut to 45.
    auto r = as_admin("/1021", "{\"mainTypeValue\":4,\"subTypeValue\":-5,\"pts\":1700000000,\"parameterValue\":921,"
                               "\"remote\":1,\"chanNo\":2,\"size\":8,\"detail2\":" +
                                   words + ",\"ip\":\"" + std::string(60, '1') + "\",\"user\":\"admin\"}");
    EXPECT_EQ(r.out, kText + "camera 3 edited");
    auto j = core.journal(REQUEST_GET_LOG_DETAIL);
    ASSERT_EQ(j.size(), 1u);
    log_info e{};
    ASSERT_EQ(j[0].data.size(), sizeof e);
    memcpy(&e, j[0].data.data(), sizeof e);
    EXPECT_EQ(e.subType, -5);
    EXPECT_EQ(e.pts, 1700000000);
    EXPECT_EQ(e.chanNo, 2);
    EXPECT_EQ(e.detail[0], 0x80);
    EXPECT_EQ(e.detail[3], 0x01);
    EXPECT_EQ(std::string(e.ip), std::string(45, '1'));

    // A reply that is only a NUL shows as N/A.
    core.script(REQUEST_GET_LOG_DETAIL, "data=00");
    EXPECT_EQ(as_admin("/1021", "{}").out, kText + "N/A");
    core.script(REQUEST_GET_LOG_DETAIL, "data=" + hex("abc", 3)); // no NUL: no further than received
    EXPECT_EQ(as_admin("/1021", "{}").out, kText + "abc");
    // A body that is not JSON gets no output at all.
    EXPECT_EQ(as_admin("/1021", "{").out, "");
}
// The user names and detail texts of a page come as the core service sent
// them; each byte that starts no character becomes U+FFFD, at any offset of
// the text and at the field's end.
TEST_F(Logs, SearchReplyTextsThatAreNotUtf8AreMended) {
    const std::vector<Utf8FieldCase> users = utf8_field_cases(LOG_USER_SIZE), details = utf8_field_cases(LOG_DETAIL_SIZE);
    // Enough whole pages to show every user case and every detail case at least once; the shorter
    // list wraps around by modulo.
    const size_t pages = (std::max(users.size(), details.size()) + LOG_PAGE_ENTRIES - 1) / LOG_PAGE_ENTRIES;
    for (size_t first = 0; first < pages * LOG_PAGE_ENTRIES; first += LOG_PAGE_ENTRIES) {
        auto page = std::make_unique<log_search_reply>();
        memset(page.get(), 0, sizeof *page);
        page->total = page->count = LOG_PAGE_ENTRIES;
        for (size_t i = 0; i < LOG_PAGE_ENTRIES; ++i) {
            log_info &e = page->entries[i];
            e.mainType = 4;
            e.subType = 207;
            put_field(e.user, users[(first + i) % users.size()].bytes);
            const std::string &detail = details[(first + i) % details.size()].bytes;
            // The detail is copied raw and cut at the field's size, so a case as long as the field
            // leaves no NUL.
            memcpy(e.detail, detail.data(), std::min(detail.size(), sizeof e.detail));
        }
        core.script(REQUEST_SEARCH_LOG, "data=" + hex(page.get(), sizeof *page));
        const std::string out = as_admin("/1002", search_body(4, "[10]")).out;
        // The reply must be strict JSON before its values are compared.
        ASSERT_EQ(strict_json_reply_fault(out), "") << out.substr(0, 300);
        Json j = reply_json(out);
        json_object *log = at(j.get(), "log");
        ASSERT_EQ(len(log), size_t(LOG_PAGE_ENTRIES));
        for (int i = 0; i < LOG_PAGE_ENTRIES; ++i) {
            const Utf8FieldCase &user = users[(first + size_t(i)) % users.size()];
            const Utf8FieldCase &detail = details[(first + size_t(i)) % details.size()];
            EXPECT_EQ(text(at(log, i), "user"), user.want) << "entry " << i << ": " << user.what;
            EXPECT_EQ(text(at(log, i), "detail"), detail.want) << "entry " << i << ": " << detail.what;
        }
    }
}

} // namespace
