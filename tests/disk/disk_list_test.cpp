/*
 * Tests the disk list on /6100, which merges the core's disk_info records with the disk rows in
 * the store, and the /6101 property update, /6102 format and /6103 routes through DiskTest. Each
 * test scripts the core's reply, posts, and checks the reply text together with what sent(),
 * logged() and the store show afterwards. sent() and logged() return only what happened since
 * their previous call, so tests call them after each post. reported() and records() build the raw
 * reply bytes, and the last test feeds non-UTF-8 field bytes through both sources.
 */
#include "disk_fixture.h"
#include "strict_json.h"
#include "utf8_cases.h"

namespace {
// Sizes go in as bytes from a megabyte count, with used a quarter of it (integer division) and
// free the rest; credentials are filled so tests can see which ones reach the reply.
disk_info reported(int port, int hdd_type, const std::string &vendor, uint64_t total_mb) {
    disk_info d{};
    d.port = port;
    d.hddType = hdd_type;
    set_text(d.vendor, vendor);
    set_text(d.address, "core-address");
    set_text(d.directory, "/core-dir");
    set_text(d.userName, "core-user");
    set_text(d.password, "core-secret");
    d.state = 1;
    d.usable = 1;
    d.totalSize = total_mb << 20;
    d.usedSize = (total_mb / 4) << 20;
    d.freeSize = (total_mb - total_mb / 4) << 20;
    d.group = 1;
    d.property = 1;
    return d;
}

// Concatenates raw records in the layout the core's disk-info reply uses.
std::string records(std::initializer_list<disk_info> list) {
    std::string out;
    for (const auto &d : list)
        out += bytes_of(d);
    return out;
}

json_object *hdd_at(json_object *reply, size_t i) { return json_array_at(json_member(reply, "HDD"), i); }

class DiskList : public DiskTest {};

TEST_F(DiskList, OneDiskInFull) {
    disk_info d = reported(1, 1, "WD", 953869);
    d.raid_level = 5;
    d.raid_state = 2;
    d.raid_progress = 40;
    d.raid_count = 3;
    d.raid_ports[0] = 1;
    d.raid_ports[1] = 2;
    d.raid_ports[2] = 3;
    d.raid_ports[3] = 9; // beyond the member count
    set_param("esata_type", "2");
    core.script(REQUEST_GET_DISK_INFO, script_rec(d));
    // Sizes come back in megabytes: total 953869, used 953869/4 = 238467, free 715402. The
    // password is blanked while userName is kept. raid_sata_port 14 is a mask with bits 1, 2 and 3
    // set (2+4+8) for the three member ports, and port 9 past raid_count adds nothing. raid_task
    // here equals raid_progress, 40, and esataType comes from the esata_type parameter.
    EXPECT_EQ(post("/6100", "").out,
              kJson + R"({ "resultString": "OK", "esataType": 2, "HDD": [ { "portId": 1, "vendorName": "WD", )"
                      R"("address": "core-address", "directory": "\/core-dir", "totalSize": 953869, "usedSize": 238467, )"
                      R"("freeSize": 715402, "hddType": 1, "state": 1, "group": 1, "property": 1, "bUsable": 1, )"
                      R"("raid_id": 1, "raid_level": 5, "raid_state": 2, "raid_progress": 40, "raid_sata_cnt": 3, )"
                      R"("raid_task": 40, "userName": "core-user", "password": "", "raid_sata_port": 14 } ], )"
                      R"("maxDiskNum": 36 })");
    auto s = sent();
    ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_GET_DISK_INFO});
    // The disk-info request goes out with an empty body.
    EXPECT_EQ(s[0].size, 0u);
}

TEST_F(DiskList, ReportedAndStoredDisksMerge) {
    const std::string dir100(100, 'd');
    // The stored rows are NFS on ports 2 and 5, SMB on 3, and a disabled NFS row on 6.
    put_disk(nas_row(2, HDD_TYPE_NFS, "10.0.0.2", "/stored2", "u s&r", "secret2"));
    put_disk(nas_row(3, HDD_TYPE_SMB, "10.0.0.3", "/stored3"));
    put_disk(nas_row(5, HDD_TYPE_NFS, "10.0.0.5", "/" + dir100, "five", "secret5"));
    disk off = nas_row(6, HDD_TYPE_NFS, "10.0.0.6", "/off");
    off.enable = 0;
    put_disk(off);
    // The core reports port 2 as NFS, port 3 as local despite its stored network row, two records
    // for port 4, and ports 0 and 37, which lie outside 1..36.
    core.script(REQUEST_GET_DISK_INFO,
                script_of(records({reported(2, HDD_TYPE_NFS, "nas", 100), reported(3, 1, "local", 200),
                                   reported(4, 1, "first", 1), reported(4, 1, "second", 2),
                                   reported(0, 1, "port 0", 1), reported(37, 1, "port 37", 1)})));
    auto out = post("/6100", "").out;
    json_ptr reply = json_reply(out);
    ASSERT_TRUE(reply) << out;
    EXPECT_EQ(text_at(reply.get(), "resultString"), "OK");
    // Four entries come back, ports 2, 3, 4 and 5 in order; the disabled row and ports 0 and 37 do
    // not appear.
    ASSERT_EQ(json_array_len(json_member(reply.get(), "HDD")), 4u) << out;

    // A reported network disk takes vendor, address, directory and user from the store but state
    // and sizes from the core. The user name is URL-encoded, "u s&r" becoming "u%20s%26r", and
    // port 5's 101-character directory survives whole.
    struct Want {
        const char *what;
        int port, hdd_type, state, total;
        std::string vendor, address, directory, user;
    } want[] = {
        {"network disk reported: stored texts, core sizes", 2, HDD_TYPE_NFS, 1, 100, "share", "10.0.0.2", "/stored2",
         "u%20s%26r"},
        {"local disk on a stored port: as reported", 3, 1, 1, 200, "local", "core-address", "/core-dir", "core-user"},
        {"two records of one port: the later", 4, 1, 1, 2, "second", "core-address", "/core-dir", "core-user"},
        {"stored, not reported", 5, HDD_TYPE_NFS, 2, 0, "share", "10.0.0.5", "/" + dir100, "five"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].what);
        json_object *o = hdd_at(reply.get(), i);
        EXPECT_EQ(int_at(o, "portId"), want[i].port);
        EXPECT_EQ(int_at(o, "hddType"), want[i].hdd_type);
        EXPECT_EQ(int_at(o, "state"), want[i].state);
        EXPECT_EQ(int_at(o, "totalSize"), want[i].total);
        EXPECT_EQ(text_at(o, "vendorName"), want[i].vendor);
        EXPECT_EQ(text_at(o, "address"), want[i].address);
        EXPECT_EQ(text_at(o, "directory"), want[i].directory);
        EXPECT_EQ(text_at(o, "userName"), want[i].user);
        EXPECT_EQ(text_at(o, "password"), "");
    }
    // A disk that is stored but not reported has state 2, zero sizes and bUsable 0, and keeps its
    // stored property.
    json_object *unreported = hdd_at(reply.get(), 3);
    EXPECT_EQ(int_at(unreported, "usedSize"), 0);
    EXPECT_EQ(int_at(unreported, "bUsable"), 0);
    EXPECT_EQ(int_at(unreported, "property"), 1);
    // Neither stored nor reported passwords appear anywhere in the reply.
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(DiskList, EmptyReplyAndTimeOut) {
    core.script(REQUEST_GET_DISK_INFO, "data=00000000"); // less than one record: no disk reported
    EXPECT_EQ(post("/6100", "").out,
              kJson + R"({ "resultString": "NO", "esataType": 0, "HDD": [ ], "maxDiskNum": 36 })");
    put_disk(nas_row(7, HDD_TYPE_SMB, "10.0.0.7", "/s"));
    json_ptr reply = json_reply(post("/6100", "").out);
    ASSERT_TRUE(reply);
    // A stored row alone is enough for OK, and it is listed with state 2.
    EXPECT_EQ(text_at(reply.get(), "resultString"), "OK");
    EXPECT_EQ(int_at(hdd_at(reply.get(), 0), "portId"), 7);
    EXPECT_EQ(int_at(hdd_at(reply.get(), 0), "state"), 2);

    core.script(REQUEST_GET_DISK_INFO, "none");
    EXPECT_EQ(post("/6100", "").out, kJsonError);
    // A null reply also gives the error reply.
    core.script(REQUEST_GET_DISK_INFO, "null");
    EXPECT_EQ(post("/6100", "").out, kJsonError);
}

TEST_F(DiskList, SetPropertyAndGroup) {
    // The full stored row on port 36 must keep its password and directory through the update.
    put_disk(nas_row(36, HDD_TYPE_NFS, "10.0.0.36", "/keep", "user", "pw"));
    // A body is accepted only with portId in 1..36 and property 0 or 1, both present; the extra
    // "private" value is not stored but goes along in the change request.
    struct Case {
        const char *body;
        bool accepted;
        int port;
    } cases[] = {
        {R"({"portId": 1, "property": 1, "group": 3, "private": 7})", true, 1},
        {R"({"portId": 36, "property": 0, "group": 2})", true, 36},
        {R"({"portId": 0, "property": 1, "group": 3})", false, 0},
        {R"({"portId": 37, "property": 1, "group": 3})", false, 37},
        {R"({"portId": 1, "property": 2, "group": 3})", false, 1},
        {R"({"property": 1, "group": 3})", false, 0},
        {R"({"portId": 1, "group": 3})", false, 1},
        {"{", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // The snapshot taken before the post shows whether a refusal left the row unchanged; ports
        // outside 1..36 have no row to read.
        disk before = c.port >= 1 && c.port <= 36 ? stored_disk(c.port) : disk{};
        auto out = post("/6101", c.body).out;
        auto s = sent();
        auto log = logged();
        if (!c.accepted) {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(s.empty());
            EXPECT_TRUE(log.empty());
            if (c.port >= 1 && c.port <= 36) {
                EXPECT_EQ(hex_of(stored_disk(c.port)), hex_of(before));
            }
            continue;
        }
        EXPECT_EQ(out, kText + "OK");
        json_ptr body(json_tokener_parse(c.body));
        // Relative to the earlier row, only port, property and group may differ.
        disk want = before;
        want.port = c.port;
        want.property = int_at(body.get(), "property");
        want.group = int_at(body.get(), "group");
        EXPECT_EQ(hex_of(stored_disk(c.port)), hex_of(want));
        // The core request is a disk_property_change of port, property, group and the private
        // value, and the single log entry names the port and has no detail.
        disk_property_change change{c.port, want.property, want.group, int_at(body.get(), "private")};
        ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_SET_DISK_PROPERTY});
        EXPECT_EQ(hex_of(s[0].data), hex_of(change));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].sub_type, LOG_SUB_DISK_PROPERTY);
        EXPECT_EQ(log[0].parameter, LOG_PARAM_DISK_PROPERTY);
        EXPECT_EQ(log[0].chan_no, c.port);
        EXPECT_EQ(log[0].detail, "");
    }
    EXPECT_STREQ(stored_disk(36).password, "pw");
    EXPECT_STREQ(stored_disk(36).directory, "/keep");
    // The store read for port 0 returns -1, so the refused port-0 body wrote nothing.
    char row[sizeof(disk)];
    EXPECT_EQ(in_store([&] { return vdb_read_blob(VODAVED_DB, "disk", "", 0, row, sizeof row); }), -1)
        << "nothing written for port 0";
}

TEST_F(DiskList, FormatAnswersAndLogsEveryOutcome) {
    // The core results map to answers: 0 to OK, 1 to USING, -1 to ERROR FORMAT and -3 to NAS LOW
    // CAP, any other to empty output, and no reply to the error reply. Every outcome is logged,
    // with result 1 only on success and -1 otherwise.
    struct Case {
        const char *what;
        std::string script, out;
        int result;
    } cases[] = {
        {"done", "data=" + le32_hex(0), kText + "OK", 1},
        {"in use", "data=" + le32_hex(1), kText + "USING", -1},
        {"failed", "data=" + le32_hex(uint32_t(-1)), kText + "ERROR FORMAT", -1},
        {"share too small", "data=" + le32_hex(uint32_t(-3)), kText + "NAS LOW CAP", -1},
        {"other value: empty answer", "data=" + le32_hex(7), "", -1},
        {"no reply", "none", kJsonError, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core.script(REQUEST_FORMAT_DISK, c.script);
        // The body is the port as plain text, here 3, and it is sent as a 4-byte value.
        CgiRequest req{.method = "POST", .path = "/6102", .body = "3", .content_type = "application/json",
                       .cookie = cookie};
        req.env["NVR_TIME_SCALE"] = "0.002"; // the 600 s wait
        EXPECT_EQ(run(req).out, c.out);
        auto s = sent();
        ASSERT_EQ(codes(s), std::vector<int32_t>{REQUEST_FORMAT_DISK});
        EXPECT_EQ(s[0].data, le32(3));
        auto log = logged();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].sub_type, LOG_SUB_DISK_FORMAT);
        EXPECT_EQ(log[0].parameter, LOG_PARAM_DISK);
        EXPECT_EQ(log[0].chan_no, 3);
        disk_format_log_detail detail{};
        detail.port = 3;
        detail.result = c.result;
        // The log detail is packed as type, record size and record bytes, the way detail_of builds
        // it.
        EXPECT_EQ(hex_of(log[0].detail), hex_of(detail_of(LOG_DETAIL_DISK, detail)));
    }
}

TEST_F(DiskList, FormatAndProgressBodies) {
    core.script(REQUEST_FORMAT_DISK, "data=" + le32_hex(0));
    // Ports 0 and 36 are the edges /6102 accepts.
    EXPECT_EQ(post("/6102", "0").out, kText + "OK");
    EXPECT_EQ(sent()[0].data, le32(0));
    EXPECT_EQ(post("/6102", "36").out, kText + "OK");
    EXPECT_EQ(sent()[0].data, le32(36));
    logged();
    // 37, -1, non-numeric, empty and trailing-text bodies get empty output, no request and no log.
    for (const char *body : {"37", "-1", "abc", "", "3x"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("/6102", body).out, "");
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logged().empty());

    // /6103 accepts 0..16, allows surrounding spaces, and sends no request to the core.
    for (const char *body : {"0", "16", " 5 "})
        EXPECT_EQ(post("/6103", body).out, kText + "OK") << body;
    for (const char *body : {"17", "-1", "x", ""})
        EXPECT_EQ(post("/6103", body).out, "") << body;
    EXPECT_TRUE(sent().empty());
}
// The texts the core service reports and the texts the store holds reach the
// list as UTF-8 whatever bytes their fields hold: each byte that starts no
// character becomes U+FFFD, at any offset of the text and at the field's end.
// Ports 1..18 are reported, ports 19..36 only stored.
TEST_F(DiskList, TextsThatAreNotUtf8AreMended) {
    // Both records have 64-byte vendor and address fields, matching utf8_field_cases(64).
    static_assert(sizeof(disk_info::vendor) == 64 && sizeof(disk_info::address) == 64);
    static_assert(sizeof(disk::vendor) == 64 && sizeof(disk::address) == 64);
    const std::vector<Utf8FieldCase> cases = utf8_field_cases(64);
    constexpr size_t kTexts = 36; // per source and request: 18 disks, vendor and address
    // Cases are taken 36 at a time, a vendor and an address for each of 18 disks; the modulo wraps
    // the last round back to the first cases, so every round fills all 18 disks.
    for (size_t first = 0; first < cases.size(); first += kTexts) {
        auto text_case = [&](size_t k) -> const Utf8FieldCase & { return cases[(first + k) % cases.size()]; };
        std::string records;
        for (int i = 0; i < 18; ++i) {
            disk_info d = reported(1 + i, 1, "", 1);
            put_field(d.vendor, text_case(2 * size_t(i)).bytes);
            put_field(d.address, text_case(2 * size_t(i) + 1).bytes);
            records += bytes_of(d);
            // Stored port 19+i gets the same bytes as reported port 1+i, so both sources are
            // checked against one case.
            disk row = nas_row(19 + i, HDD_TYPE_NFS, "", "/d");
            put_field(row.vendor, text_case(2 * size_t(i)).bytes);
            put_field(row.address, text_case(2 * size_t(i) + 1).bytes);
            put_disk(row);
        }
        core.script(REQUEST_GET_DISK_INFO, script_of(records));
        const std::string out = post("/6100", "").out;
        // The whole reply must be strict JSON before any field is compared.
        ASSERT_EQ(strict_json_reply_fault(out), "") << out;
        json_ptr reply = json_reply(out);
        ASSERT_EQ(json_array_len(json_member(reply.get(), "HDD")), 36u) << out;
        for (size_t p = 0; p < 36; ++p) {
            // Port p+1 used the cases of disk index p % 18 in either source.
            const Utf8FieldCase &vendor = text_case(2 * (p % 18)), &address = text_case(2 * (p % 18) + 1);
            SCOPED_TRACE(::testing::Message() << (p < 18 ? "reported" : "stored") << " port " << p + 1);
            EXPECT_EQ(text_at(hdd_at(reply.get(), p), "vendorName"), vendor.want) << vendor.what;
            EXPECT_EQ(text_at(hdd_at(reply.get(), p), "address"), address.want) << address.what;
        }
    }
}

} // namespace
