// Service ports, push messages, PoE ports and the access flag end to end.
#include "network_test.h"
#include "network_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP listener of the test on a free loopback port.
struct Listener {
    // The socket binds to port 0, so the kernel chooses a free loopback port, and `getsockname`
    // reads the port back. `number` stays 0 if any step fails, which the tests assert against.
    // Listening keeps the port held for the whole test.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int number = 0;
    Listener() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            number = ntohs(sa.sin_port);
    }
    ~Listener() { close(fd); }
};

// `more` is appended inside the object after the fixed keys, so a test can add keys or repeat one
// already given.
std::string ports_body(int ssh, int http, int https, int rtsp, const std::string &more = "") {
    return "{\"enableSsh\":1,\"sshPort\":" + std::to_string(ssh) + ",\"httpPort\":" + std::to_string(http) +
           ",\"httpsPort\":" + std::to_string(https) + ",\"rtspPort\":" + std::to_string(rtsp) +
           ",\"servicePort\":7777,\"enableMsg\":1,\"pushType\":3,\"PushTypeNvrAlarmIn\":9,\"pushVideoStream\":1,"
           "\"pushNvrPos\":\"101\",\"channel_num\":2,\"pushTypeArr\":[5,6]" +
           more + "}";
}

class PortRoutes : public NetworkTest {
protected:
    // Writes a port record directly to the store with service port 6036 and host name "host". The
    // record is returned as the expected "before" state.
    port seed(int ssh, int http, int https, int rtsp) {
        port p{};
        p.sshPort = ssh;
        p.httpPort = http;
        p.httpsPort = https;
        p.rtspPort = rtsp;
        p.servicePort = 6036;
        set_text(p.hostName, "host");
        p.enableHostName = 1;
        in_store([&] { EXPECT_EQ(write_port(VODAVED_DB, &p), 0); });
        return p;
    }
    // Returns the types of the first `n` stored push entries. `n` must not exceed MAX_CHANNELS,
    // the size of the array read into.
    std::vector<int> push_types(int n) {
        return in_store([&] {
            push_msg_entry e[MAX_CHANNELS];
            int count = 0;
            read_push_msg_events(VODAVED_DB, e, &count);
            std::vector<int> out;
            for (int i = 0; i < n; ++i)
                out.push_back(e[i].type);
            return out;
        });
    }
};

TEST_F(PortRoutes, ChangedPortsAreTestedBeforeAnythingChanges) {
    Listener held;
    ASSERT_GT(held.number, 0);
    // With eight PoE ports, the cases put the reserved range at 23001 to 23008: both ends are
    // rejected and 23009 is accepted.
    set_param("max_poe_num", "8");
    struct Case {
        const char *name;
        int ssh, http, https, rtsp;
        bool accepted;
    } cases[] = {
        {"HTTP in the PoE range", 22, 23008, 443, 554, false},
        {"HTTP past the PoE range", 22, 23009, 443, 554, true},
        {"SSH in the PoE range", 23001, 80, 443, 554, false},
        {"HTTPS held by a listener", 22, 80, held.number, 554, false},
        {"RTSP is not tested", 22, 80, 443, held.number, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        // Each case restores the same stored ports. `push_type` is reset to 0 so that the body's
        // pushType 3 shows whether the request's push settings were stored.
        port before = seed(22, 80, 443, 554);
        set_param("push_type", "0");
        auto r = post("/7051", ports_body(c.ssh, c.http, c.https, c.rtsp));
        port after = single(read_port);
        if (!c.accepted) {
            EXPECT_EQ(r.out, kText + "POE_Port_Error");
            EXPECT_EQ(hex_of(after), hex_of(before));
            EXPECT_TRUE(core.journal().empty());
            EXPECT_EQ(param_int("push_type"), 0) << "nothing of the request takes effect";
            continue;
        }
        EXPECT_EQ(r.out, kText + "OK");
        // An accepted request changes only enableSsh and the four ports; the body's servicePort
        // 7777 is not stored.
        port want = before;
        want.enableSsh = 1;
        want.sshPort = c.ssh;
        want.httpPort = c.http;
        want.httpsPort = c.https;
        want.rtspPort = c.rtsp;
        EXPECT_EQ(hex_of(after), hex_of(want)) << "the service port and host name stay";
        EXPECT_EQ(param_int("push_type"), 3);
    }
    // The stored ports pass untested, even the one a socket holds.
    seed(22, held.number, 443, 554);
    EXPECT_EQ(post("/7051", ports_body(22, held.number, 443, 554)).out, kText + "OK");
    // With no PoE ports, 23001 is not reserved, so it is accepted.
    set_param("max_poe_num", "0");
    EXPECT_EQ(post("/7051", ports_body(22, 23001, 443, 554)).out, kText + "OK") << "no PoE ports: none reserved";
}

TEST_F(PortRoutes, PushSettingsNoticesAndRestart) {
    seed(22, 80, 443, 554);
    set_param("ch_access", "1");
    auto r = post("/7051", ports_body(22, 80, 443, 554, ",\"enableMsg\":5,\"channel_num\":4,\"enableAccess\":0,"
                                                         "\"needReboot\":1"));
    EXPECT_EQ(r.out, kText + "OK");
    EXPECT_EQ(param_text("enable_push_msg"), "0");
    EXPECT_EQ(param_int("pushmsg_alarmin_type"), 9);
    EXPECT_EQ(param_int("video_push_stream"), 1);
    EXPECT_EQ(param_int("ch_access"), 1) << "the route does not store the access flag itself";
    // The body gives two types, and the remaining slots read back as type 0.
    EXPECT_EQ(push_types(5), (std::vector<int>{5, 6, 0, 0, 0}));
    EXPECT_STREQ(single(read_push_msg_nvr_event).text, "101");
    auto j = core.journal();
    // Six entries in order: the access-flag notice (the flag changed from 1 to 0), the push
    // switch, a log entry, the notice 1702, a second log entry, and the restart 1703 asked for by
    // needReboot.
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[0].code, 3618);
    EXPECT_EQ(j[0].data, le32(0));
    EXPECT_EQ(j[1].code, 3617);
    EXPECT_EQ(j[1].data, padded("0", 10));
    EXPECT_EQ(j[2].data, log_entry(4, 204, 918));
    EXPECT_EQ(j[3].code, 1702);
    EXPECT_EQ(j[3].data, padded("more", 32));
    EXPECT_EQ(j[4].data, log_entry(4, 200, 900));
    EXPECT_EQ(j[5].code, 1703);

    // A store without the push switch (made before it was a setting) gets it.
    core.clear_journal();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM params WHERE name = 'enable_push_msg'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(param_text("enable_push_msg"), "<none>");
    EXPECT_EQ(post("/7051", ports_body(22, 80, 443, 554, ",\"enableAccess\":1")).out, kText + "OK");
    ASSERT_EQ(codes(), (std::vector<int>{3617, 3485, 1702})) << "an unchanged access flag sends no 3618";
    EXPECT_EQ(core.journal(3617)[0].data, padded("1", 10));
    EXPECT_EQ(param_text("enable_push_msg"), "1");
}

// "channel_num" counts the push types to store, one per channel of the
// recorder at most: a count up to the last channel or past it stores the
// type of every channel there is and nothing beyond, and is answered "OK".
TEST_F(PortRoutes, APushCountPastTheChannelsStoresEveryChannelsType) {
    seed(22, 80, 443, 554);
    std::vector<int> want;
    for (int i = 0; i < MAX_CHANNELS; ++i)
        want.push_back(i + 1);
    // The counts are exactly the channel count, one past it, and far past it. The array always
    // carries eight more types than there are channels.
    for (int count : {MAX_CHANNELS, MAX_CHANNELS + 1, 100000}) {
        SCOPED_TRACE(count);
        std::string types;
        for (int i = 0; i < MAX_CHANNELS + 8; ++i)
            types += (i ? "," : "") + std::to_string(i + 1);
        // Every channel's type is reset to 0 before each count, so a type left by the previous
        // count cannot pass the check.
        in_store([&] {
            push_msg_entry none[MAX_CHANNELS] = {};
            for (int i = 0; i < MAX_CHANNELS; ++i)
                none[i].chnid = i;
            ASSERT_EQ(write_push_msg_events(VODAVED_DB, none, ~uint64_t(0)), 0);
        });
        auto r = post("/7051", ports_body(22, 80, 443, 554,
                                          ",\"channel_num\":" + std::to_string(count) + ",\"pushTypeArr\":[" + types + "]"));
        ASSERT_EQ(r.out, kText + "OK") << r.err;
        EXPECT_EQ(push_types(MAX_CHANNELS), want);
    }
}

TEST_F(PortRoutes, InvalidBodiesChangeNothing) {
    port before = seed(22, 80, 443, 554);
    // The bodies hold a negative service port, a negative RTSP port, enableSsh 2, and a body
    // missing httpsPort and every push key. Each gets no output and leaves the store and journal
    // untouched.
    const std::string bodies[] = {
        ports_body(22, 80, 443, 554, ",\"servicePort\":-1"),
        ports_body(22, 80, 443, -5),
        ports_body(22, 80, 443, 554, ",\"enableSsh\":2"),
        R"({"enableSsh":1,"sshPort":22,"httpPort":80,"rtspPort":554,"servicePort":1})",
    };
    for (const auto &b : bodies) {
        SCOPED_TRACE(b);
        EXPECT_EQ(post("/7051", b).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(hex_of(single(read_port)), hex_of(before));
}

TEST_F(PortRoutes, GettersReadTheStoredSettings) {
    seed(2222, 8080, 8443, 8554);
    set_param("max_cameras", "3");
    set_param("enable_push_msg", "7");
    set_param("ch_access", "1");
    set_param("max_poe_num", "16");
    in_store([&] {
        // One push entry for channel 1 with type 12. With max_cameras 3, the getter lists three
        // types with 12 at index 1.
        push_msg_entry e{1, 12};
        ASSERT_EQ(write_push_msg_event(VODAVED_DB, &e), 0);
        push_nvr_text t{};
        set_text(t.text, "0110");
        ASSERT_EQ(write_push_msg_nvr_event(VODAVED_DB, &t), 0);
    });
    EXPECT_EQ(get("/7050").out,
              kJson + R"({ "enableSsh": 0, "sshPort": 2222, "httpPort": 8080, "httpsPort": 8443, "rtspPort": 8554, )"
                      R"("servicePort": 6036, "enable_access": 1, "PushTypeArr": [ 0, 12, 0 ], )"
                      R"("PushNvrAlarmInType": 65535, "enableMsg": 0, "push_stream": 0, "pushNvrPos": "0110" })");
    EXPECT_EQ(get("/7093").out, kJson + R"({ "max_poe_num": 16 })");
    EXPECT_EQ(get("/7092").out, kJson + R"({ "access": 1 })");
}

} // namespace
