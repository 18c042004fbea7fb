// Finding cameras, changing their addresses and testing accounts, end to end:
// the request each route sends and the reply it builds from the core
// service's answer.
#include "route_case.h"

#include "camera_records.h"

namespace {
class CameraDiscovery : public RouteTest {};

// Fills every field, so a key missing from the reply would show up.
ipc_search_result found(const std::string &ip, const std::string &name) {
    ipc_search_result r{};
    set_text(r.ipAddr, ip);
    set_text(r.macAddr, "00:11");
    r.managePort = 80;
    r.protocol = 2;
    set_text(r.vendor, "V");
    set_text(r.sn, "S");
    set_text(r.fwVersion, "F");
    set_text(r.model, "M");
    r.modelId = 7;
    set_text(r.netmask, "255.0.0.0");
    set_text(r.dns, "8.8.8.8");
    set_text(r.gateway, "10.0.0.1");
    // found_json expects eight 'e': the whole field and nothing after it.
    memset(r.netif, 'e', sizeof r.netif); // no NUL: read no further than the field
    r.active_status = 1;
    set_text(r.name, name);
    set_text(r.snReal, "R");
    return r;
}

std::string found_json(const std::string &ip, const std::string &name) {
    // The keys follow the reply's order, which differs from the order found() fills them in.
    return "{ \"ipAddr\": \"" + ip +
           "\", \"managePort\": 80, \"protocol\": 2, \"macAddr\": \"00:11\", \"vendor\": \"V\", \"sn\": \"S\", "
           "\"fwVersion\": \"F\", \"model\": \"M\", \"modelId\": 7, \"netmask\": \"255.0.0.0\", \"dns\": \"8.8.8.8\", "
           "\"gateway\": \"10.0.0.1\", \"netif\": \"eeeeeeee\", \"active_status\": 1, \"name\": \"" +
           name + "\", \"snReal\": \"R\" }";
}

TEST_F(CameraDiscovery, SearchListsTheCamerasFound) {
    // The two records come back together in one data reply. The second camera's name is not ASCII,
    // and the reply gives it as an empty string.
    const std::string two = "data=" + hex_of(found("10.0.0.5", "Door")) + hex_of(found("10.0.0.6", "Caf\xc3\xa9"));
    // Protocols 0 to 7 are sent as 4 little-endian bytes; 8 and -1 are refused without sending. A
    // short reply means nothing was found ("NO" and an empty list). A reply scripted as null gives
    // the JSON error.
    const RouteCase cases[] = {
        {"two cameras, one name not ASCII", "/2006", R"({"protocol": 3, "nic": "eth0"})", two,
         kJson + "{ \"resultString\": \"OK\", \"IPC\": [ " + found_json("10.0.0.5", "Door") + ", " +
             found_json("10.0.0.6", "") + " ] }",
         {{3200, le32(3)}}},
        {"nothing found", "/2006", R"({"protocol": 7})", "short=1", kJson + "{ \"resultString\": \"NO\", \"IPC\": [ ] }",
         {{3200, le32(7)}}},
        {"no protocol reads as 0; a reply without data: the time-out answers", "/2006", "{}", "null", kJsonError,
         {{3200, le32(0)}}},
        {"protocol 8", "/2006", R"({"protocol": 8})", "", "", {}},
        {"protocol -1", "/2006", R"({"protocol": -1})", "", "", {}},
        {"unparsable", "/2006", "{protocol", "", "", {}},
        {"empty body", "/2006", "", "", "", {}},
    };
    check_all(cases);
}

// The body sends netif "eth10x" but the record holds "eth10", so the text is cut to fit the field.
ipc_addr_change addr_change(int port, const std::string &password) {
    ipc_addr_change c{};
    set_text(c.macAddr, "aa:bb");
    set_text(c.oldIpcAddr, "10.0.0.5");
    set_text(c.newIpcAddr, "10.0.0.9");
    set_text(c.netmask, "255.255.0.0");
    set_text(c.gateway, "10.0.0.1");
    set_text(c.primaryDNS, "10.0.0.2");
    c.port = port;
    set_text(c.username, "admin");
    set_text(c.password, password);
    c.protocol = 1;
    set_text(c.netif, "eth10");
    return c;
}

std::string addr_body(const std::string &port, const std::string &password, const std::string &protocol = "1") {
    return R"({"macAddr": "aa:bb", "oldIpcAddr": "10.0.0.5", "newIpcAddr": "10.0.0.9", "netmask": "255.255.0.0",
        "gateway": "10.0.0.1", "primaryDNS": "10.0.0.2", "port": )" +
           port + R"(, "username": "admin", "password": ")" + password + R"(", "protocol": )" + protocol +
           R"(, "netif": "eth10x"})";
}

TEST_F(CameraDiscovery, AddressChangeSendsTheRecordAndAnswersTheResult) {
    const std::string pw40(40, 'p');
    // Port 65535 passes and 65536 or -1 are refused. A 40-character password is cut to 32. A body
    // without a password key, or with protocol 8, sends nothing.
    std::vector<RouteCase> cases = {
        {"port 65535, password cut at 32", "/2011", addr_body("65535", pw40), "data=" + le32_hex(0),
         kJson + "{\"resultString\":\"OK\"}", {{3205, bytes_of(addr_change(65535, std::string(32, 'p')))}}},
        {"port 65536", "/2011", addr_body("65536", "x"), "", "", {}},
        {"port -1", "/2011", addr_body("-1", "x"), "", "", {}},
        {"no password key", "/2011", R"({"macAddr": "", "oldIpcAddr": "", "newIpcAddr": "", "netmask": "",
            "gateway": "", "primaryDNS": "", "port": 80, "username": "", "protocol": 0})", "", "", {}},
        {"protocol 8", "/2011", addr_body("80", "x", "8"), "", "", {}},
        {"unparsable", "/2011", "{", "", "", {}},
    };
    // Index by index, these match the codes in results; both 5 and -1 answer "ERROR".
    const char *texts[] = {"OK", "NETWORK_ERR", "INVALID_USER", "UNKNOWN_ERR", "PROTO_NOT_SUPPORT", "ERROR", "ERROR"};
    const int results[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i)
        cases.push_back({"result " + std::to_string(results[i]), "/2011", addr_body("80", "pw"),
                         "data=" + le32_hex(uint32_t(results[i])),
                         kJson + "{\"resultString\":\"" + texts[i] + "\"}", {{3205, bytes_of(addr_change(80, "pw"))}}});
    cases.push_back({"short reply: the time-out answers", "/2011", addr_body("80", "pw"), "short=1", kJsonError,
                     {{3205, bytes_of(addr_change(80, "pw"))}}});
    check_all(cases);
}

// Builds the same field set for both record types, so one helper serves the test and check routes.
template <class Rec> std::string connect_payload(int port, const std::string &password) {
    Rec r{};
    set_text(r.ipAddr, "10.0.0.5");
    r.managePort = port;
    set_text(r.userName, "admin");
    set_text(r.password, password);
    r.camProtocol = 2;
    return bytes_of(r);
}

std::string connect_body(const std::string &port, const std::string &password = "pw") {
    return R"({"ipAddr": "10.0.0.5", "managePort": )" + port + R"(, "userName": "admin", "password": ")" + password +
           R"(", "camProtocol": 2})";
}

TEST_F(CameraDiscovery, ConnectionTestsAnswerTheirResultAsText) {
    struct Result {
        int code;
        const char *text;
    } results[] = {{0, "OK"}, {4, "OK"}, {1, "NETWORKERROR"}, {2, "USERERROR"}, {5, "BANDWIDTHERROR"}, {3, "UNKOWNERROR"}};
    std::vector<RouteCase> cases;
    for (const auto &r : results) {
        std::string script = "data=" + le32_hex(uint32_t(r.code));
        cases.push_back({"test " + std::to_string(r.code), "/2014", connect_body("8000"), script, kText + r.text,
                         {{3202, connect_payload<ipc_connect_test>(8000, "pw")}}});
        cases.push_back({"check " + std::to_string(r.code), "/2015", connect_body("8000"), script, kText + r.text,
                         {{3227, connect_payload<ipc_connect_check>(8000, "pw")}}});
    }
    const std::string pw40(40, 'q'), pw32(32, 'q');
    // Only the check route turns port 0 into 80; the test route sends 0 as it is. Both routes cut
    // a 40-character password to 32. A negative port, an empty address or protocol 8 sends
    // nothing. A short reply gives the text error.
    cases.insert(cases.end(), {
        {"check port 0 sent as 80", "/2015", connect_body("0"), "data=" + le32_hex(0), kText + "OK",
         {{3227, connect_payload<ipc_connect_check>(80, "pw")}}},
        {"check port 8080 kept", "/2015", connect_body("8080", pw40), "data=" + le32_hex(0), kText + "OK",
         {{3227, connect_payload<ipc_connect_check>(8080, pw32)}}},
        {"test port 0 kept", "/2014", connect_body("0", pw40), "data=" + le32_hex(0), kText + "OK",
         {{3202, connect_payload<ipc_connect_test>(0, pw32)}}},
        {"negative port", "/2014", connect_body("-1"), "", "", {}},
        {"empty address", "/2015", R"({"ipAddr": "", "managePort": 80, "camProtocol": 0})", "", "", {}},
        {"protocol 8", "/2014", R"({"ipAddr": "a", "managePort": 80, "camProtocol": 8})", "", "", {}},
        {"short reply: the time-out answers", "/2014", connect_body("1"), "short=1", kTextError,
         {{3202, connect_payload<ipc_connect_test>(1, "pw")}}},
    });
    check_all(cases);
}

TEST_F(CameraDiscovery, BatchSendsOneChangePerElementUpToSixtyFour) {
    auto element = [](int i) {
        return R"({"macAddr": "m)" + std::to_string(i) + R"(", "newIpcAddr": "10.0.0.)" + std::to_string(i) +
               R"(", "port": 80, "password": "pw", "channelId": )" + std::to_string(i) + R"(, "modifynum": 2})";
    };
    // Fields that element() leaves out stay zero in the record.
    auto payload = [](int i) {
        ipc_addr_change_batch b{};
        set_text(b.change.macAddr, "m" + std::to_string(i));
        set_text(b.change.newIpcAddr, "10.0.0." + std::to_string(i));
        b.change.port = 80;
        set_text(b.change.password, "pw");
        b.channelId = i;
        b.modifynum = 2;
        return bytes_of(b);
    };
    std::string hundred;
    std::vector<Sent> sixty_four;
    for (int i = 0; i < 100; ++i) {
        if (i)
            hundred += ",";
        hundred += element(i);
        if (i < 64)
            sixty_four.push_back({3229, payload(i)});
    }
    // One record is sent per element, up to cnt and at most 64. cnt 3 with two elements sends two;
    // cnt 0 or a missing array sends none but still answers OK.
    const RouteCase cases[] = {
        {"cnt 3, two elements", "/2032", "{\"cnt\": 3, \"oIPCAddr\": [" + element(1) + "," + element(2) + "]}", "",
         kText + "OK", {{3229, payload(1)}, {3229, payload(2)}}},
        {"cnt 0", "/2032", "{\"cnt\": 0, \"oIPCAddr\": [" + element(1) + "]}", "", kText + "OK", {}},
        {"no array", "/2032", "{\"cnt\": 2}", "", kText + "OK", {}},
        {"100 elements", "/2032", "{\"cnt\": 100, \"oIPCAddr\": [" + hundred + "]}", "", kText + "OK", sixty_four},
        {"unparsable", "/2032", "[", "", "", {}},
    };
    check_all(cases);
}

TEST_F(CameraDiscovery, BatchResultListsAtMostSixtyFourEntries) {
    ipc_addr_change_results r{};
    // A count of 70 lists only the 64 entries the record holds; a negative count gives an empty
    // list.
    r.count = 70;
    std::string list;
    for (int i = 0; i < 64; ++i) {
        set_text(r.entry[i].mac, "mac" + std::to_string(i));
        r.entry[i].result = i % 3;
        if (i)
            list += ", ";
        list += "{ \"mac\": \"mac" + std::to_string(i) + "\", \"result\": " + std::to_string(i % 3) + " }";
    }
    ipc_addr_change_results negative{};
    negative.count = -5;
    const RouteCase cases[] = {
        {"count 70", "/2033", "", "data=" + hex_of(r), kJson + "{ \"IPC\": [ " + list + " ] }", {{3230, ""}}},
        {"negative count", "/2033", "", "data=" + hex_of(negative), kJson + "{ \"IPC\": [ ] }", {{3230, ""}}},
        {"short reply: the time-out answers", "/2033", "", "short=1", kJsonError, {{3230, ""}}},
    };
    check_all(cases);
}

TEST_F(CameraDiscovery, HaveIpv6ReadsTheInterfaceAddresses) {
    // Lines in the if_inet6 format: a loopback address, then a link-local address on eth0.
    const std::string lo = "00000000000000000000000000000001 01 80 10 80       lo\n";
    const std::string eth = "fe800000000000000211aafffe000001 02 40 20 80     eth0\n";
    struct Case {
        const char *what;
        std::string file; // "-": no file
        const char *reply;
    } cases[] = {{"no file", "-", "0"}, {"loopback only", lo, "0"}, {"an interface", lo + eth, "1"}, {"empty", "", "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Deletes the file left by the previous case so that the "no file" case starts without
        // one.
        std::remove(root.path("/proc/net/if_inet6").c_str());
        if (c.file != "-")
            root.write("/proc/net/if_inet6", c.file);
        // Clears the journal first, so that the empty check below covers this case alone; the
        // route reads the file and asks the core nothing.
        core.clear_journal();
        EXPECT_EQ(post("/2034", "").out, kText + c.reply);
        EXPECT_TRUE(core.journal().empty());
    }
}
} // namespace
