// The whole system as the demo runs it: the real webcgi behind lighttpd,
// driven by curl, with coresvc in the root and a fresh store whose first
// administrator nvr-store-user made. Each step is one request: its reply
// and what reached the core service (journal and operation log).
#include "camera_records.h"
#include "coresvc_fixture.h"
#include "lighttpd_server.h"
#include "module_test.h"
#include "video_records.h"

#include "fsutil.h"

#include <unistd.h>

#include <optional>

namespace {
#define CURL_PROGRAM "/usr/bin/curl"

const char kSecretMd5[] = "5eb65d433a752f20d1da4eb86c784c8a"; // "secret"
const char kOtherMd5[] = "795f3202b17cb6bc3d4b771d8c6c9eaf";  // "other"
// The 64-character string of ones that admin's live-view and playback fields hold in every reply
// that lists them.
const std::string kOnes(64, '1');

// One request coresvc received. Its data is compared as hex, so a mismatch shows the differing
// bytes.
struct Sent {
    int32_t code;
    std::optional<std::string> data; // nullopt: not compared
};
// One expected row of the operation log. expect_core checks main_type, ip and remote against fixed
// values for every row.
struct Logged {
    int64_t sub_type;
    int32_t parameter, chan_no;
    std::string user;
};
// One request and everything expected from it. The cookie is a pointer read only when the step
// runs, so it must stay alive through run_steps. The scripts are coresvc replies for the given
// codes, set before the request and removed after it.
struct Step {
    std::string what, path;
    std::optional<std::string> body; // nullopt: a GET
    const std::string *cookie;
    int status;
    std::string type, reply;
    std::vector<Sent> sent;
    std::vector<Logged> logged;
    std::vector<std::pair<int32_t, std::string>> scripts = {};
};

// Members are built in the order listed and destroyed in reverse, so the server stops before
// coresvc, and both stop before the temporary root goes away.
class System : public ::testing::Test {
protected:
    TempRoot root;
    Coresvc core{root, false};
    LighttpdServer server;
    std::string admin;
    // How many operation-log rows have already been checked. expect_core looks only at rows past
    // this count.
    size_t logged_rows = 0;

    // The store and its first administrator must exist before coresvc starts, and coresvc must be
    // up before lighttpd, so the first webcgi request can reach it. The password comes on standard
    // input because of the "-" argument.
    void SetUp() override {
        ASSERT_EQ(access(CURL_PROGRAM, X_OK), 0) << CURL_PROGRAM " is missing: install the curl package";
        EnvMap env{{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}};
        auto r = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, env, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run_process(built_program("webcgi/admin/nvr-store-user"), {"add-admin", "admin", "-"}, env, "secret\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(r.out, "id=0\n");
        ASSERT_TRUE(core.start());
        std::string error;
        ASSERT_TRUE(server.start(root.dir(), built_program("webcgi/webcgi"), &error, {{"NVR_TIME_SCALE", "0.05"}}))
            << error;
    }

    struct Answer {
        int status = 0;
        std::string type, body;
    };
    // The body goes to a file and stdout carries only the -w line. For example, "200 text/plain"
    // gives status 200 and type "text/plain". With no content type the text after the space is
    // empty. The old output file is unlinked first so a failed run cannot leave the previous body
    // behind.
    Answer curl(const std::string &path, const std::optional<std::string> &body, const std::string &cookie) {
        std::string out = root.dir() + "/curl.out";
        unlink(out.c_str());
        std::vector<std::string> args{"-sS", "-o", out, "-w", "%{http_code} %{content_type}"};
        if (!cookie.empty())
            args.insert(args.end(), {"-H", "Cookie: " + cookie});
        if (body)
            args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", *body});
        args.push_back(server.url("/cgi-bin/webcgi" + path));
        auto res = run_process(CURL_PROGRAM, args, {{"PATH", "/usr/bin:/bin"}}, "", 20000);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        Answer a;
        a.status = atoi(res.out.c_str());
        size_t blank = res.out.find(' ');
        a.type = blank == std::string::npos ? "" : res.out.substr(blank + 1);
        nvr_read_file(out, a.body);
        return a;
    }

    // Logs in through "/1000"; the cookie text from the reply's sessionId.
    std::string login(const std::string &name, const char *md5, std::string *reply = nullptr) {
        // 14 is the length of `"sessionId": "`, and the id is 32 characters long. With the
        // "sessionId=" prefix the cookie is 42 characters. It is empty when the reply holds no
        // session, for example after a refused login.
        auto a = curl("/1000", "{\"userName\":\"" + name + "\",\"md5\":\"" + md5 + "\"}", "");
        EXPECT_EQ(a.status, 200);
        if (reply)
            *reply = a.body;
        size_t at = a.body.find("\"sessionId\": \"");
        return at == std::string::npos ? "" : "sessionId=" + a.body.substr(at + 14, 32);
    }

    // The scripts are removed before expect_core runs. expect_core clears the journal, so each
    // step's check sees only the requests that step caused.
    void run_steps(const std::vector<Step> &steps) {
        for (const auto &s : steps) {
            SCOPED_TRACE(s.what + " " + s.path);
            for (const auto &[code, text] : s.scripts)
                core.script(code, text);
            auto a = curl(s.path, s.body, *s.cookie);
            EXPECT_EQ(a.status, s.status);
            EXPECT_EQ(a.type, s.type);
            EXPECT_EQ(a.body, s.reply);
            for (const auto &[code, text] : s.scripts)
                core.remove_script(code);

            expect_core(s.sent, s.logged);
        }
    }

    // The requests coresvc received since the last call, and the new rows of
    // its operation log.
    void expect_core(const std::vector<Sent> &want_sent, const std::vector<Logged> &want_logged) {
        auto sent = core.journal();
        // The journal is cleared right after it is read, so the next call compares only requests
        // made since.
        core.clear_journal();
        ASSERT_EQ(sent.size(), want_sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].code, want_sent[i].code) << "request " << i;
            if (want_sent[i].data) {
                EXPECT_EQ(hex_of(sent[i].data), hex_of(*want_sent[i].data)) << "request " << i;
            }
        }
        auto rows = core.oplog();
        // The count is asserted first, so the loop below never indexes past the rows that exist.
        ASSERT_EQ(rows.size(), logged_rows + want_logged.size());
        for (size_t i = 0; i < want_logged.size(); ++i) {
            const auto &row = rows[logged_rows + i];
            EXPECT_EQ(row.main_type, 4);
            EXPECT_EQ(row.sub_type, want_logged[i].sub_type);
            EXPECT_EQ(row.parameter, want_logged[i].parameter);
            EXPECT_EQ(row.chan_no, want_logged[i].chan_no);
            EXPECT_EQ(row.user, want_logged[i].user);
            EXPECT_EQ(row.ip, "127.0.0.1");
            EXPECT_EQ(row.remote, 1);
        }
        logged_rows = rows.size();
    }
};

const std::string kPlain = "text/plain", kJsonType = "application/json";
const std::string kLoginRequired = "login required\n", kDenied = "permission denied\n";

// Bit i of bits becomes the entry for names[i]. For example, prefix "remote" with bits 0x11 yields
// "remoteLiveView": 1 and "remoteEvent": 1, and 0 for the other eight. Every entry ends in ", " so
// the caller can append the next field directly.
std::string flags(const char *const (&names)[10], const std::string &prefix, unsigned bits) {
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += "\"" + prefix + names[i] + "\": " + std::to_string(bits >> i & 1) + ", ";
    return out;
}
const char *const kRightNames[10] = {"LiveView", "Playback", "Retrieve", "SmartAnalysis", "Event",
                                     "Camera",   "Storage",  "Settings", "Status",        "Shutdown"};

// One account of the "/6070" list.
std::string account_json(int id, const std::string &name, int type, int permission, unsigned local,
                         const std::string &localliveview, const std::string &localplayback, int remote_permission,
                         unsigned remote, const std::string &remoteliveview, const std::string &remoteplayback) {
    // The fields follow the order of the "/6070" reply, because the test compares whole bodies as
    // strings.
    return "{ \"id\": " + std::to_string(id) + ", \"enable\": 1, \"name\": \"" + name +
           "\", \"type\": " + std::to_string(type) + ", \"permission\": " + std::to_string(permission) + ", " +
           flags(kRightNames, "local", local) + "\"localliveview\": \"" + localliveview + "\", \"localplayback\": \"" +
           localplayback + "\", \"remotePermission\": " + std::to_string(remote_permission) + ", " +
           flags(kRightNames, "remote", remote) + "\"remoteliveview\": \"" + remoteliveview +
           "\", \"remoteplayback\": \"" + remoteplayback + "\" }";
}
// The account nvr-store-user created: id 0, type 0, and all ten rights (0x3ff) on both the local
// and remote sides.
const std::string kAdminAccount = account_json(0, "admin", 0, -1, 0x3ff, kOnes, kOnes, -1, 0x3ff, kOnes, kOnes);
const std::string kOpLiveView(40, '1');
const std::string kNewAccount = "{\"name\":\"op\",\"password\":\"" + std::string(kOtherMd5) +
                                "\",\"type\":1,\"permission\":-1,\"remotePermission\":0,\"localliveview\":\"" +
                                kOpLiveView + "\",\"remoteLiveView\":1}";

TEST_F(System, AdministratorManagesAccountsAndLogsOut) {
    std::string reply;
    admin = login("admin", kSecretMd5, &reply);
    // 42 is the "sessionId=" prefix (10) plus the 32-character id. Any other length means the
    // login reply did not hold a session.
    ASSERT_EQ(admin.size(), 42u) << reply;
    EXPECT_EQ(reply, "{ \"type\": 0, \"userName\": \"admin\", \"permission\": -1, " + flags(kRightNames, "local", 0x3ff) +
                         "\"localliveview\": \"" + kOnes + "\", \"localplayback\": \"" + kOnes +
                         "\", \"remotePermisson\": -1, " + flags(kRightNames, "remote", 0x3ff) +
                         "\"remoteliveview\": \"" + kOnes + "\", \"remoteplayback\": \"" + kOnes +
                         "\", \"sessionId\": \"" + admin.substr(10) +
                         "\", \"failoverMode\": 0, \"sameChannel\": 0, \"hardwareVersion\": \"V1.1\", "
                         "\"softwareVersion\": \"7x.7.0.9\", \"model\": \"\" }");
    // A login sends one 3485 request, whose data is not compared, and adds one log row: sub type
    // 201, parameter 900, channel 0.
    expect_core({{3485, {}}}, {{201, 900, 0, "admin"}});

    // The expected data of the 3505 request made by the edit and the delete of account 1.
    const std::string one = le32(1);
    // How account 1 looks after the edit: type 2, remotePermission 0, and remote bits 0x11. That
    // is LiveView from the add plus Event from the edit, while its local live-view string is kept.
    const std::string edited = account_json(1, "op", 2, -1, 0, kOpLiveView, "", 0, 0x11, "", "");
    std::string op; // filled in by the step that logs the account in
    // An empty cookie, so curl sends no Cookie header at all.
    const std::string none;
    run_steps({
        {"list", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + " ]", {}, {}},
        {"add", "/6071", kNewAccount, &admin, 200, kPlain, "id=1", {{3505, ""}, {3485, {}}}, {{204, 921, 0, "admin"}}},
        {"same name again", "/6071", kNewAccount, &admin, 200, kPlain, "SAMEUSER", {}, {}},
        {"edit", "/6072", "{\"id\":1,\"type\":2,\"remoteEvent\":1}", &admin, 200, kPlain, "OK", {{3505, one}}, {}},
        {"list both", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + ", " + edited + " ]", {}, {}},
    });

    // The op account can log in only after the add step has created it.
    op = login("op", kOtherMd5);
    ASSERT_FALSE(op.empty());
    expect_core({{3485, {}}}, {{201, 900, 0, "op"}});
    run_steps({
        {"camera route without the right", "/2000", "{\"chnid\": 0}", &op, 403, kPlain, kDenied, {}, {}},
        {"accounts without the right", "/6070", std::nullopt, &op, 403, kPlain, kDenied, {}, {}},
        {"delete", "/6073", "{\"id\":1,\"type\":2}", &admin, 200, kPlain, "OK", {{3505, one}, {3485, {}}},
         {{204, 922, 0, "admin"}}},
        {"the deleted account's session ended", "/2000", "{\"chnid\": 0}", &op, 401, kPlain, kLoginRequired, {}, {}},
        {"list after the delete", "/6070", std::nullopt, &admin, 200, kJsonType, "[ " + kAdminAccount + " ]", {}, {}},
        {"logout", "/1014", "", &admin, 200, kPlain, "OK", {{3485, {}}}, {{202, 900, 0, "admin"}}},
        {"old cookie", "/6070", std::nullopt, &admin, 401, kPlain, kLoginRequired, {}, {}},
        {"no cookie", "/6070", std::nullopt, &none, 401, kPlain, kLoginRequired, {}, {}},
    });
    // After the delete and logout steps, the deleted account's credentials no longer yield a
    // session.
    EXPECT_TRUE(login("op", kOtherMd5).empty());
}
} // namespace
