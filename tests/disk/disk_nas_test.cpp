/*
 * Drives the network-disk routes through the DiskTest fixture. Each test scripts the core
 * service's reply to a request code with core.script, posts a JSON body with post, then checks the
 * reply text, the records sent() reports, the rows read back with stored_disk and the
 * operation-log entries from logged(). The add (/6201), edit (/6203), delete (/6200) and
 * type-dispatched delete (/6207) routes are checked for what they store before waiting for the
 * core, what they send, and whether they log with or without a reply. Search (/6202), recycle mode
 * (/6204, /6205) and SMART (/6206) cover reply parsing and refused inputs.
 */
#include "disk_fixture.h"

namespace {
class Nas : public DiskTest {};

// Builds a JSON array for ports from..to inclusive: bare numbers when prefix is empty, quoted
// prefix+number strings otherwise. For example, list_json(1, 3) gives [1,2,3], list_json(1, 2,
// "/share") gives ["/share1","/share2"], and from greater than to gives [].
std::string list_json(int from, int to, const std::string &prefix = "") {
    std::string out = "[";
    for (int i = from; i <= to; ++i)
        out += std::string(i > from ? "," : "") + (prefix.empty() ? std::to_string(i) : "\"" + prefix + std::to_string(i) + "\"");
    return out + "]";
}

// Builds the expected port-list record: ports in the given order and count equal to how many were
// given. Every unused slot is left zero by the value initialization, so a hex comparison against
// the sent bytes checks the whole record.
nas_list nas_list_of(std::initializer_list<int> ports) {
    nas_list l{};
    for (int p : ports)
        l.port[l.count++] = p;
    return l;
}

TEST_F(Nas, AddStoresRowsSendsListAndLogsAfterTheReply) {
    // A reply holding a little-endian zero makes the route answer status 0 and lets it write the
    // log, which AddWithoutReplyStoresButLogsNothing shows is skipped when no reply comes.
    core.script(REQUEST_ADD_DISK_NAS, "data=" + le32_hex(0));
    // Three entries with no type key: ports 4 and 6 are valid while 37 lies past the highest port.
    // userName and password are percent-encoded, so a%20b and p%40ss must be stored as "a b" and
    // "p@ss".
    const std::string body = R"({"num": 3, "port": [4, 37, 6], "vendor": ["v4", "v37", "v6"],
        "address": ["10.0.0.4", "x", "10.0.0.6"], "directory": ["/d4", "/x", "/d6"],
        "userName": ["a%20b", "x", "plain"], "password": ["p%40ss", "x", ""]})";
    EXPECT_EQ(post("/6201", body).out, kJson + R"({ "status": 0, "res": 0 })");
    // Expected rows use HDD_TYPE_NFS because the body gives no type; the decoded user name and
    // password are part of the row.
    disk four = nas_row(4, HDD_TYPE_NFS, "10.0.0.4", "/d4", "a b", "p@ss");
    set_text(four.vendor, "v4");
    disk six = nas_row(6, HDD_TYPE_NFS, "10.0.0.6", "/d6", "plain", "");
    set_text(six.vendor, "v6");
    // The whole record is compared as hex, so an undecoded escape or any stray field shows up as a
    // difference.
    EXPECT_EQ(hex_of(stored_disk(4)), hex_of(four));
    EXPECT_EQ(hex_of(stored_disk(6)), hex_of(six));
    auto s = sent();
    ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_ADD_DISK_NAS});
    EXPECT_EQ(hex_of(s[0].data), hex_of(nas_list_of({4, 6}))); // port 37 neither stored nor sent
    auto log = logged();
    ASSERT_EQ(log.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log[i].sub_type, LOG_SUB_NAS_ADD);
        EXPECT_EQ(log[i].parameter, 0);
        // Log entries follow body order, port 4 first, and carry the port as channel number with
        // parameter 0.
        EXPECT_EQ(log[i].chan_no, i ? 6 : 4);
    }
    // The detail text names the type as NFS together with the row's address and directory.
    EXPECT_EQ(log[0].detail, detail_of(LOG_DETAIL_NETDISK, nas_detail("NFS", "10.0.0.4", "/d4")));
    EXPECT_EQ(log[1].detail, detail_of(LOG_DETAIL_NETDISK, nas_detail("NFS", "10.0.0.6", "/d6")));
}

// Forty entries of type 10 are cut to the first 33: the sent count word and the 33rd port are both
// 33, port 34 gets no row, and the type is stored as HDD_TYPE_SMB and labelled SMB/CIFS. The body
// has no vendor, userName or password arrays and is still accepted.
TEST_F(Nas, AddAtMost33AndOfTheGivenType) {
    const std::string body = "{\"num\": 40, \"type\": 10, \"port\": " + list_json(1, 40) +
                             ", \"address\": " + list_json(1, 40, "10.0.0.") + ", \"directory\": " +
                             list_json(1, 40, "/share") + "}";
    EXPECT_EQ(post("/6201", body).out, kJson + R"({ "status": 0, "res": 0 })");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    // The sent record starts with a 4-byte count and the port slots follow as 4-byte words, so
    // offset 4 + 32 * 4 = 132 holds the 33rd port.
    EXPECT_EQ(le_at(s[0].data, 0, 4), 33);
    EXPECT_EQ(le_at(s[0].data, 4 + 32 * 4, 4), 33);
    EXPECT_EQ(stored_disk(33).type, HDD_TYPE_SMB);
    EXPECT_STREQ(stored_disk(33).directory, "/share33");
    // Port 34 comes after the cap, so its slot stays empty.
    EXPECT_EQ(stored_disk(34).enable, 0);
    auto log = logged();
    ASSERT_EQ(log.size(), 33u);
    EXPECT_EQ(log[32].detail, detail_of(LOG_DETAIL_NETDISK, nas_detail("SMB/CIFS", "10.0.0.33", "/share33")));
}

// With no reply the route answers the plain-text error, yet it has already stored the row
// (defaulting to NFS) and writes no log. A body that is not JSON gets an empty answer.
TEST_F(Nas, AddWithoutReplyStoresButLogsNothing) {
    core.script(REQUEST_ADD_DISK_NAS, "none");
    EXPECT_EQ(post("/6201", R"({"num": 1, "port": [9], "address": ["a"], "directory": ["/d"]})").out, kTextError);
    EXPECT_EQ(stored_disk(9).enable, 1);
    EXPECT_EQ(stored_disk(9).type, HDD_TYPE_NFS);
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(post("/6201", "{").out, "");
}

// Each case edits the same stored row in turn, so the password a case sees is what the previous
// case left. An absent key and an empty string both keep stored-pw; only a non-empty value
// replaces it after percent-decoding, so n%26w becomes n&w.
TEST_F(Nas, EditKeepsTheStoredPasswordUnlessANewOneComes) {
    disk old = nas_row(5, HDD_TYPE_NFS, "10.0.0.5", "/old", "old", "stored-pw");
    // A non-zero group lets the loop check that the edit resets it to 0.
    old.group = 3;
    put_disk(old);
    // Each case holds a trace label, the request body, the password expected afterwards, the
    // stored type, and the type label expected in the log detail; type 5 has an empty label.
    struct Case {
        const char *what, *body;
        const char *password;
        int type;
        const char *kind;
    } cases[] = {
        {"absent", R"({"port": 5, "type": 3, "vendor": "v", "address": "10.0.0.50", "directory": "/new", "userName": "n%20u"})",
         "stored-pw", 3, "NFS"},
        {"empty", R"({"port": 5, "type": 10, "address": "10.0.0.51", "directory": "/new2", "password": ""})", "stored-pw",
         10, "SMB/CIFS"},
        {"new", R"({"port": 5, "type": 5, "address": "10.0.0.52", "directory": "/new3", "password": "n%26w"})", "n&w", 5,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(post("/6203", c.body).out, kJson + R"({ "status": 0, "res": 0 })");
        disk d = stored_disk(5);
        EXPECT_STREQ(d.password, c.password);
        EXPECT_EQ(d.type, c.type);
        // Whatever the stored row held, the edit leaves group 0, enable 1 and property 1.
        EXPECT_EQ(d.group, 0);
        EXPECT_EQ(d.enable, 1);
        EXPECT_EQ(d.property, 1);
        // The body is parsed again so the address and directory expectations come from the case
        // itself.
        json_ptr body(json_tokener_parse(c.body));
        EXPECT_EQ(d.address, text_at(body.get(), "address"));
        auto s = sent();
        ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_UPDATE_DISK_NAS});
        // The update request carries only the port, as one little-endian word.
        EXPECT_EQ(s[0].data, le32(5));
        auto log = logged();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].sub_type, LOG_SUB_NAS_EDIT);
        EXPECT_EQ(log[0].chan_no, 5);
        EXPECT_EQ(log[0].detail, detail_of(LOG_DETAIL_NETDISK_EDIT,
                                           nas_detail(c.kind, text_at(body.get(), "address"),
                                                      text_at(body.get(), "directory"))));
    }
    EXPECT_STREQ(stored_disk(5).userName, ""); // every other field is replaced
    EXPECT_STREQ(stored_disk(5).vendor, "");
}

// Ports 37 and 0 lie outside the stored range and get the text error, and a non-JSON body gets an
// empty answer; none of the three sends anything or changes row 36. Once the port is valid but the
// core stays silent, the row has already been rewritten, keeping its password because the body has
// none, and nothing is logged.
TEST_F(Nas, EditRefusals) {
    put_disk(nas_row(36, HDD_TYPE_NFS, "a", "/d", "u", "pw"));
    const disk before = stored_disk(36);
    EXPECT_EQ(post("/6203", R"({"port": 37, "type": 3, "address": "b"})").out, kTextError);
    EXPECT_EQ(post("/6203", R"({"port": 0, "type": 3, "address": "b"})").out, kTextError);
    EXPECT_EQ(post("/6203", "{").out, "");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(hex_of(stored_disk(36)), hex_of(before));

    core.script(REQUEST_UPDATE_DISK_NAS, "none");
    EXPECT_EQ(post("/6203", R"({"port": 36, "type": 3, "address": "b"})").out, kTextError);
    EXPECT_STREQ(stored_disk(36).address, "b"); // stored before the wait
    EXPECT_STREQ(stored_disk(36).password, "pw");
    EXPECT_TRUE(logged().empty());
}

// Rows 2 and 3 exist; 9 does not. Any reply leads to logging (OK for 0, Error for 1), while no
// reply gives the text error and no log. In every case the same list is sent, and only ports with
// a stored row are logged.
TEST_F(Nas, DeleteLogsOnlyStoredPortsAfterAReply) {
    put_disk(nas_row(2, HDD_TYPE_NFS, "10.0.0.2", "/two"));
    put_disk(nas_row(3, HDD_TYPE_SMB, "10.0.0.3", "/three"));
    // num 3 limits the list to the first three ports, so port 4 is never sent.
    const char *body = R"({"num": 3, "port": [2, 9, 3, 4]})";
    struct Case {
        std::string script, out;
        bool logs;
    } cases[] = {
        {"data=" + le32_hex(0), kText + "OK", true},
        {"data=" + le32_hex(1), kText + "Error", true},
        {"none", kTextError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.script(REQUEST_DEL_DISK_NAS, c.script);
        EXPECT_EQ(post("/6200", body).out, c.out);
        auto s = sent();
        ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_DEL_DISK_NAS});
        EXPECT_EQ(hex_of(s[0].data), hex_of(nas_list_of({2, 9, 3})));
        auto log = logged();
        if (!c.logs) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].sub_type, LOG_SUB_NAS_DEL);
        EXPECT_EQ(log[0].chan_no, 2);
        EXPECT_EQ(log[0].detail, detail_of(LOG_DETAIL_NETDISK, nas_detail("NFS", "10.0.0.2", "/two")));
        EXPECT_EQ(log[1].chan_no, 3);
        EXPECT_EQ(log[1].detail, detail_of(LOG_DETAIL_NETDISK, nas_detail("SMB/CIFS", "10.0.0.3", "/three")));
    }
    EXPECT_EQ(stored_disk(2).enable, 1); // left for the core service
    // Without a script the route still answers OK, and fifty ports are cut to a count of 33 as in
    // the add route.
    core.remove_script(REQUEST_DEL_DISK_NAS);
    EXPECT_EQ(post("/6200", R"({"num": 50, "port": )" + list_json(1, 50) + "}").out, kText + "OK");
    EXPECT_EQ(le_at(sent()[0].data, 0, 4), 33);
}

// The reply claims 70 paths, but the listing stops at 64. The last path is filled with x to its
// full width with no terminator and must come out as exactly 256 characters, with nothing read
// past it.
TEST_F(Nas, Search) {
    nas_search_reply reply{};
    reply.count = 70;
    for (int i = 0; i < NAS_SEARCH_PATHS; ++i)
        snprintf(reply.path[i], sizeof reply.path[i], "/export/p%d", i);
    memset(reply.path[63], 'x', sizeof reply.path[63]); // no NUL in the last field
    core.script(REQUEST_SEARCH_DISK_NAS, script_rec(reply));
    // Port and server address are copied into the request record sent to the core, which is
    // compared byte for byte below.
    auto out = post("/6202", R"({"port": 7, "serverAddr": "10.1.1.1"})").out;
    json_ptr j = json_reply(out);
    ASSERT_TRUE(j) << out;
    EXPECT_EQ(text_at(j.get(), "resultString"), "OK");
    json_object *nas = json_member(j.get(), "NAS");
    ASSERT_EQ(json_array_len(nas), 64u);
    EXPECT_EQ(text_at(json_array_at(nas, 0), "filePath"), "/export/p0");
    EXPECT_EQ(text_at(json_array_at(nas, 63), "filePath"), std::string(256, 'x'));
    nas_search_request req{};
    req.port = 7;
    set_text(req.serverAddr, "10.1.1.1");
    EXPECT_EQ(hex_of(sent()[0].data), hex_of(req));

    // A count of zero answers NO with an empty NAS array.
    reply.count = 0;
    core.script(REQUEST_SEARCH_DISK_NAS, script_rec(reply));
    EXPECT_EQ(post("/6202", R"({"port": 7, "serverAddr": "10.1.1.1"})").out,
              kJson + R"({ "resultString": "NO", "NAS": [ ] })");
    // Both scripts end in the JSON error; the time scale shortens the route's wait so the silent
    // case returns quickly.
    for (const char *script : {"short=1", "none"}) {
        core.script(REQUEST_SEARCH_DISK_NAS, script);
        CgiRequest r{.method = "POST", .path = "/6202", .body = "{}", .content_type = "application/json", .cookie = cookie};
        r.env["NVR_TIME_SCALE"] = "0.002";
        EXPECT_EQ(run(r).out, kJsonError) << script;
    }
}

// Setting the recycle mode sends mode then esata as two little-endian words and answers OK even
// for a reply of 5. No reply gives the JSON error and bad JSON an empty answer. Reading the mode
// sends one zero word and needs two words back.
TEST_F(Nas, RecyclingAndSmart) {
    core.script(REQUEST_SET_RECYCLE, "data=" + le32_hex(5));
    EXPECT_EQ(post("/6204", R"({"mode": 1, "esata": 2})").out, kJson + R"({ "status": "OK" })");
    EXPECT_EQ(sent()[0].data, le32(1) + le32(2));
    core.script(REQUEST_SET_RECYCLE, "none");
    EXPECT_EQ(post("/6204", R"({"mode": 1})").out, kJsonError);
    EXPECT_EQ(post("/6204", "{").out, "");

    core.script(REQUEST_GET_RECYCLE_MODE, "data=" + le32_hex(1) + le32_hex(0));
    EXPECT_EQ(post("/6205", "").out, kJson + R"({ "mode": 1, "esata": 0 })");
    EXPECT_EQ(sent().back().data, le32(0));
    // A one-word reply is too short for both mode and esata, so the JSON error is expected.
    core.script(REQUEST_GET_RECYCLE_MODE, "data=" + le32_hex(1));
    EXPECT_EQ(post("/6205", "").out, kJsonError);

    // The port asked about is the last of the first num entries, capped at the array length, or 0
    // when num is 0. For example, num 9 with [3, 6] looks at both entries and sends 6.
    struct Case {
        const char *body;
        int port;
    } cases[] = {{R"({"num": 2, "port": [3, 5]})", 5},
                 {R"({"num": 1, "port": [3, 5]})", 3},
                 {R"({"num": 0, "port": [3, 5]})", 0},
                 {R"({"num": 9, "port": [3, 6]})", 6}};
    // Drains the requests recorded so far, so sent()[0] in the loop is this case's request.
    sent();
    smart_attr passed{};
    set_text(passed.evaluation, "result: PASSED");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        core.script(REQUEST_GET_SMART_ATTR, script_rec(passed));
        EXPECT_EQ(post("/6206", c.body).out, kJson + R"({ "selfEvaluation": 1 })");
        EXPECT_EQ(sent()[0].data, le32(c.port));
    }
    // An evaluation text of FAILED reports 0, against 1 for result: PASSED; no reply gives the
    // JSON error.
    smart_attr failed{};
    set_text(failed.evaluation, "FAILED");
    core.script(REQUEST_GET_SMART_ATTR, script_rec(failed));
    EXPECT_EQ(post("/6206", R"({"num": 1, "port": [1]})").out, kJson + R"({ "selfEvaluation": 0 })");
    core.script(REQUEST_GET_SMART_ATTR, "none");
    EXPECT_EQ(post("/6206", R"({"num": 1, "port": [1]})").out, kJsonError);
}

// A port listed as another type than a number names no disk: the core
// service is not asked about port 0 or any other.
TEST_F(Nas, ASmartQueryForAPortOfAnotherTypeAsksNothing) {
    smart_attr passed{};
    set_text(passed.evaluation, "result: PASSED");
    core.script(REQUEST_GET_SMART_ATTR, script_rec(passed));
    sent();
    for (const char *body : {R"({"num": 1, "port": ["1"]})", R"({"num": 1, "port": [null]})",
                             R"({"num": 1, "port": [true]})", R"({"num": 1, "port": [1.5]})",
                             R"({"num": 1, "port": [{}]})", R"({"num": 1, "port": [[1]]})",
                             R"({"num": 2, "port": [3, "5"]})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6206", body).out.find("selfEvaluation"), std::string::npos);
        EXPECT_EQ(codes(sent()), std::vector<int32_t>{});
    }
}

// /6207 picks the request from hddType: 4 removes a RAID by id, 3 and 10 go through the
// network-disk delete list, and 1 deletes a local disk. Each case runs under a zero reply, a reply
// of 1 and no reply. Logging and clearing depend only on the type, so the RAID and local cases log
// even without a reply, and only the local case wipes the row.
TEST_F(Nas, DeleteByType) {
    struct Case {
        const char *what, *body;
        int port;
        int32_t code;
        std::string payload;
        bool logs, clears;
    } cases[] = {
        {"RAID", R"({"port": 11, "hddType": 4})", 11, REQUEST_REMOVE_RAID, [] {
             raid_info r{};
             r.id = 11;
             return bytes_of(r);
         }(), true, false},
        {"NFS", R"({"port": 12, "hddType": 3})", 12, REQUEST_DEL_DISK_NAS, bytes_of(nas_list_of({12})), false, false},
        {"SMB", R"({"port": 12, "hddType": 10})", 12, REQUEST_DEL_DISK_NAS, bytes_of(nas_list_of({12})), false, false},
        {"local", R"({"port": 12, "hddType": 1})", 12, REQUEST_DEL_LOCAL_DISK, le32(12), true, true},
    };
    for (const auto &c : cases)
        for (auto [script, out] : {std::pair<std::string, std::string>{"data=" + le32_hex(0), kText + "OK"},
                                   {"data=" + le32_hex(1), kText + "Error"},
                                   {"none", kTextError}}) {
            SCOPED_TRACE(std::string(c.what) + " " + script);
            // The row is written again each round because the local case wipes it.
            put_disk(nas_row(12, HDD_TYPE_NFS, "a", "/d", "u", "pw"));
            core.script(c.code, script);
            EXPECT_EQ(post("/6207", c.body).out, out);
            auto s = sent();
            ASSERT_EQ(codes(s), std::vector<int32_t>{c.code});
            EXPECT_EQ(hex_of(s[0].data), hex_of(c.payload));
            // A wiped row keeps only its port and property 1; every other field is zero.
            disk cleared{};
            cleared.port = 12;
            cleared.property = 1;
            EXPECT_EQ(hex_of(stored_disk(12)), hex_of(c.clears ? cleared : nas_row(12, HDD_TYPE_NFS, "a", "/d", "u", "pw")));
            auto log = logged();
            ASSERT_EQ(log.size(), c.logs ? 1u : 0u);
            if (c.logs) {
                EXPECT_EQ(log[0].sub_type, LOG_SUB_DISK_DEL);
                EXPECT_EQ(log[0].parameter, LOG_PARAM_DISK);
                EXPECT_EQ(log[0].chan_no, c.port);
            }
        }
}
} // namespace
