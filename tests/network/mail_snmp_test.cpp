// E-mail settings, the test mail and SNMP end to end.
#include "network_test.h"
#include "network_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket of the test bound to a free port of the loopback address.
struct HeldPort {
    // Stays -1 if socket fails. The destructor then calls close on -1.
    int fd = -1;
    // Stays 0 when bind, listen or getsockname fails. The test checks for this with ASSERT_GT
    // before using the port.
    int number = 0;
    // sin_port is zero from value initialization, so the kernel picks a free port, and getsockname
    // reads it back. A stream socket also listens, so the port is held by a TCP listener.
    explicit HeldPort(int type) {
        fd = socket(AF_INET, type, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && (type != SOCK_STREAM || listen(fd, 1) == 0) &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            number = ntohs(sa.sin_port);
    }
    // The port stays taken until the test ends, so it is still held while webcgi checks it.
    ~HeldPort() { close(fd); }
};

class MailRoutes : public NetworkTest {
protected:
    // Receiver i keeps reserved 70 + i so the test can see that a set leaves those bytes alone.
    // The port record holds hostName "oldhost" and ports that the mail set must keep.
    void seed() {
        email e{};
        set_text(e.password, "mailpw");
        set_text(e.userName, "old");
        for (int i = 0; i < EMAIL_RECEIVERS; ++i) {
            e.receivers[i].reserved = 70 + i;
            set_text(e.receivers[i].receiverAddr, "old@x");
        }
        in_store([&] { EXPECT_EQ(write_email(VODAVED_DB, &e), 0); });
        port p{};
        p.sshPort = 22;
        p.httpPort = 80;
        p.servicePort = 6036;
        set_text(p.hostName, "oldhost");
        in_store([&] { EXPECT_EQ(write_port(VODAVED_DB, &p), 0); });
    }
};

// %s takes the password. Only two receivers are given, so the rest of EMAIL_RECEIVERS must be
// stored as empty texts.
const char *const kMailBody =
    R"({"enable":1,"userName":"alarm@x.example","password":"%s","smtpServer":"smtp.x.example","smtpPort":465,)"
    R"("senderAddr":"alarm@x.example","senderName":"NVR","enableTls":2,"enableAttach":1,"captureInterval":5,)"
    R"("enableHostName":1,"hostName":"nvr-lobby","receivers":[{"receiverAddr":"a@x","receiverName":"A"},)"
    R"({"receiverAddr":"b@x","receiverName":"B"}]})";

std::string mail_body(const std::string &password) {
    char buf[1024];
    snprintf(buf, sizeof buf, kMailBody, password.c_str());
    return buf;
}

// The host name and its switch land in the port record, not the email record. A set sends a 1702
// notice with "mail" and one log entry.
TEST_F(MailRoutes, SetStoresTheAccountReceiversAndHostName) {
    seed();
    EXPECT_EQ(post("/7031", mail_body("")).out, kText + "OK");
    email e = single(read_email);
    EXPECT_STREQ(e.password, "mailpw") << "an empty password keeps the stored one";
    EXPECT_STREQ(e.userName, "alarm@x.example");
    EXPECT_EQ(e.smtpPort, 465);
    EXPECT_EQ(e.enableTls, 2);
    EXPECT_STREQ(e.receivers[1].receiverName, "B");
    EXPECT_STREQ(e.receivers[2].receiverAddr, "") << "a missing receiver stores empty texts";
    for (int i = 0; i < EMAIL_RECEIVERS; ++i)
        EXPECT_EQ(e.receivers[i].reserved, 70 + i);
    port p = single(read_port);
    EXPECT_STREQ(p.hostName, "nvr-lobby");
    EXPECT_EQ(p.enableHostName, 1);
    EXPECT_EQ(p.sshPort, 22);
    EXPECT_EQ(p.servicePort, 6036);
    auto j = core.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 1702);
    EXPECT_EQ(j[0].data, padded("mail", 32));
    EXPECT_EQ(j[1].data, log_entry(4, 204, 917));

    EXPECT_EQ(post("/7031", mail_body("newpw")).out, kText + "OK");
    EXPECT_STREQ(single(read_email).password, "newpw");

    // The get answers every receiver slot and never the password.
    EXPECT_EQ(get("/7030").out,
              kJson + R"({ "enable": 1, "userName": "alarm@x.example", "smtpServer": "smtp.x.example", )"
                      R"("smtpPort": 465, "senderAddr": "alarm@x.example", "senderName": "NVR", "enableTls": 2, )"
                      R"("enableAttach": 1, "captureInterval": 5, "enableHostName": 1, "hostName": "nvr-lobby", )"
                      R"("receivers": [ { "receiverAddr": "a@x", "receiverName": "A" }, )"
                      R"({ "receiverAddr": "b@x", "receiverName": "B" }, { "receiverAddr": "", "receiverName": "" } ] })");
}

TEST_F(MailRoutes, InvalidBodiesChangeNothing) {
    seed();
    email before = single(read_email);
    // Each body is refused for a single reason: enableTls 3, captureInterval -1, smtpPort -1,
    // enableAttach 2, a missing smtpPort, or text that is not JSON.
    const char *bodies[] = {
        R"({"smtpPort":25,"enableTls":3,"enableAttach":0,"captureInterval":0,"password":"x"})",
        R"({"smtpPort":25,"enableTls":0,"enableAttach":0,"captureInterval":-1})",
        R"({"smtpPort":-1,"enableTls":0,"enableAttach":0,"captureInterval":0})",
        R"({"smtpPort":25,"enableTls":0,"enableAttach":2,"captureInterval":0})",
        R"({"enableTls":0,"enableAttach":0,"captureInterval":0})",
        "not json",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        EXPECT_EQ(post("/7031", b).out, "");
    }
    EXPECT_TRUE(core.journal().empty());
    EXPECT_EQ(hex_of(single(read_email)), hex_of(before));
    // The port record is checked too, since a valid set would also write the host name there.
    EXPECT_STREQ(single(read_port).hostName, "oldhost");
}

// A 32-bit zero reply answers OK and 01000000 answers ERROR. No reply or a null reply answers
// kTextError. Every case sends "testmail" padded to 32 bytes.
TEST_F(MailRoutes, TestMailAnswersTheResultOfTheCoreService) {
    struct {
        const char *script;
        std::string out;
    } cases[] = {
        {"data=00000000", kText + "OK"},
        {"data=01000000", kText + "ERROR"},
        {"none", kTextError},
        {"null", kTextError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        core.clear_journal();
        core.script(3409, c.script);
        EXPECT_EQ(post("/7032", "{}").out, c.out);
        auto j = core.journal();
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].data, padded("testmail", 32));
    }
}

class SnmpRoutes : public NetworkTest {
protected:
    // Every community and password is stored with its own value, so the test can tell which ones a
    // set replaced and which it kept.
    snmp seed(int agent_port) {
        snmp s{};
        s.v2c_enable = 1;
        s.port = agent_port;
        set_text(s.read_community, "public-secret");
        set_text(s.write_community, "private-secret");
        set_text(s.read_auth_password, "rauth");
        set_text(s.read_pri_password, "rpri");
        set_text(s.write_auth_password, "wauth");
        set_text(s.write_pri_password, "wpri");
        set_text(s.read_security_name, "reader");
        in_store([&] { EXPECT_EQ(write_snmp(VODAVED_DB, &s), 0); });
        return s;
    }
};

// read_community is sent empty, and the pri passwords and write_auth_password are absent; all of
// these must keep their stored values. write_community and read_auth_password are given and
// replace the stored ones.
const char *const kSnmpBody =
    R"({"v1_enable":1,"v2c_enable":0,"v3_enable":1,"read_security_name":"r2","read_level_security":2,)"
    R"("read_auth_algorithm":1,"read_pri_algorithm":1,"write_security_name":"w2","write_level_security":1,)"
    R"("write_auth_algorithm":0,"write_pri_algorithm":0,"read_community":"","write_community":"newwrite",)"
    R"("read_auth_password":"newrauth","port":%d})";

std::string snmp_body(int p) {
    char buf[1024];
    snprintf(buf, sizeof buf, kSnmpBody, p);
    return buf;
}

// With max_poe_num 4, port 23001 is refused while 23005 is accepted. A port equal to the stored
// one is not tested at all, even while a socket holds it.
TEST_F(SnmpRoutes, PortChangesAreTestedAndSecretsKept) {
    HeldPort udp(SOCK_DGRAM), tcp(SOCK_STREAM);
    ASSERT_GT(udp.number, 0);
    ASSERT_GT(tcp.number, 0);
    set_param("max_poe_num", "4");
    struct Case {
        const char *name;
        int stored, asked;
        bool accepted;
    } cases[] = {
        {"stored port held by a socket: no test", udp.number, udp.number, true},
        {"changed to a port a UDP socket holds", 161, udp.number, false},
        {"changed to a port a TCP listener holds", 161, tcp.number, false},
        {"changed into the PoE range", 161, 23001, false},
        {"changed to the first port past the range", 161, 23005, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core.clear_journal();
        snmp before = seed(c.stored);
        auto r = post("/7091", snmp_body(c.asked));
        snmp after = single(read_snmp);
        // Every refusal, held port or PoE range alike, answers POE_Port_Error, leaves the record
        // byte for byte as it was and sends nothing.
        if (!c.accepted) {
            EXPECT_EQ(r.out, kText + "POE_Port_Error");
            EXPECT_EQ(hex_of(after), hex_of(before));
            EXPECT_TRUE(core.journal().empty());
            continue;
        }
        EXPECT_EQ(r.out, kText + "OK");
        EXPECT_EQ(after.port, c.asked);
        EXPECT_EQ(after.v1_enable, 1);
        EXPECT_EQ(after.v2c_enable, 0);
        EXPECT_EQ(after.read_level_security, 2);
        EXPECT_STREQ(after.read_security_name, "r2");
        EXPECT_STREQ(after.read_community, "public-secret");
        EXPECT_STREQ(after.write_community, "newwrite");
        EXPECT_STREQ(after.read_auth_password, "newrauth");
        EXPECT_STREQ(after.read_pri_password, "rpri");
        EXPECT_STREQ(after.write_pri_password, "wpri");
        auto j = core.journal();
        // An accepted set sends one "snmp" notice and writes no log entry.
        ASSERT_EQ(j.size(), 1u) << "no log entry";
        EXPECT_EQ(j[0].data, padded("snmp", 32));
    }
    EXPECT_EQ(post("/7091", "nope").out, "");
}

TEST_F(SnmpRoutes, GetCarriesNoCommunityOrPassword) {
    seed(1161);
    port p{};
    p.sshPort = 22;
    p.httpPort = 80;
    p.rtspPort = 554;
    p.httpsPort = 443;
    in_store([&] { ASSERT_EQ(write_port(VODAVED_DB, &p), 0); });
    // The ports come from the port record, and no community or password key appears.
    EXPECT_EQ(get("/7090").out,
              kJson + R"({ "v1_enable": 0, "v2c_enable": 1, "v3_enable": 0, "read_security_name": "reader", )"
                      R"("read_level_security": 0, "read_auth_algorithm": 0, "read_pri_algorithm": 0, )"
                      R"("write_security_name": "", "write_level_security": 0, "write_auth_algorithm": 0, )"
                      R"("write_pri_algorithm": 0, "port": 1161, "sshPort": 22, "httpPort": 80, "rtspPort": 554, )"
                      R"("httpsPort": 443 })");
}

} // namespace
