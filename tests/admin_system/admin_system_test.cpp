// The system module's alarm sounds, access filter and diagnosis file as a
// browser reaches them: the real webcgi behind the web server, driven by curl, with
// coresvc in the root and a store made by the store tools. A logged-in user
// uploads sounds (multipart), adds, lists, renames, plays and deletes them;
// saves the access filter and reads it back; builds a diagnosis file that
// coresvc writes and downloads it once.
#include "coresvc_fixture.h"
#include "json_ptr.h"
#include "web_system.h"
#include "module_test.h"
#include "system_store.h"
#include "text_codec.h"

#include "fsutil.h"
#include "vodaved.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
struct Logged {
    int64_t sub_type;
    int32_t parameter;
};

std::string enc(const std::string &plain) {
    char out[256];
    return base64EncodeUrl(out, sizeof out, plain.data(), int(plain.size())) > 0 ? out : "";
}

// One alarm-sound record as the core service lists it.
std::string sound(int id, int enable, const std::string &name) {
    std::string r(136, '\0');
    std::memcpy(&r[0], &id, 4);
    std::memcpy(&r[4], &enable, 4);
    std::memcpy(&r[8], name.data(), std::min<size_t>(name.size(), 127));
    return r;
}

std::string percent_decoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(text[i + 1]) && isxdigit(text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    return out;
}

std::string spaced(const std::string &json) {
    json_ptr o(json_tokener_parse(json.c_str()));
    return o ? json_object_to_json_string(o.get()) : "not JSON: " + json;
}

class AdminSystem : public WebSystem {
protected:
    std::string cookie;
    size_t logged_rows = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebSystem::SetUp());
        ASSERT_NO_FATAL_FAILURE(log_in_admin(cookie));
        core.clear_journal();
        logged_rows = core.oplog().size();
    }

    Answer post(const std::string &path, const std::string &body) { return curl(path, body, cookie); }
    // webcgi wrote nothing: fcgiwrap answers a program without output with
    // 502 and a text of its own.
    void expect_no_reply(const Answer &a, const std::string &what) {
        EXPECT_EQ(a.status, 502) << what << ": " << a.body;
        EXPECT_NE(a.body.find("no response received"), std::string::npos) << what << ": " << a.body;
    }
    // A browser's upload of `data` as the file part "file" named `client_name`.
    Answer upload(const std::string &path, const std::string &client_name, const std::string &data) {
        const std::string local = root.dir() + "/client-file";
        EXPECT_EQ(nvr_write_file_atomic(local, data), 0);
        auto a = curl(path, std::nullopt, cookie, {"-F", "file=@" + local + ";filename=" + client_name});
        unlink(local.c_str());
        return a;
    }

    // The names in the root's "/tmp".
    std::set<std::string> tmp_files() {
        std::set<std::string> out;
        std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(root.path("/tmp").c_str()), closedir);
        if (d)
            while (dirent *e = readdir(d.get()))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                    out.insert(e->d_name);
        return out;
    }

    // The requests coresvc received since the last call, as (code, payload),
    // and the operation-log rows written since.
    std::vector<JournalEntry> sent() {
        auto j = core.journal();
        core.clear_journal();
        std::vector<JournalEntry> out;
        for (auto &e : j)
            if (e.code != 3485) // log entries are checked in the operation log
                out.push_back(e);
        return out;
    }
    std::vector<int32_t> codes(const std::vector<JournalEntry> &j) {
        std::vector<int32_t> out;
        for (const auto &e : j)
            out.push_back(e.code);
        return out;
    }
    void expect_logged(const std::vector<Logged> &logged) {
        auto rows = core.oplog();
        ASSERT_EQ(rows.size(), logged_rows + logged.size());
        for (size_t i = 0; i < logged.size(); ++i) {
            const auto &row = rows[logged_rows + i];
            EXPECT_EQ(row.main_type, 4);
            EXPECT_EQ(row.sub_type, logged[i].sub_type);
            EXPECT_EQ(row.parameter, logged[i].parameter);
            EXPECT_EQ(row.chan_no, 0);
            EXPECT_EQ(row.user, "admin");
            EXPECT_EQ(row.ip, "127.0.0.1");
        }
        logged_rows = rows.size();
    }

};

const std::string kStatus0 = R"({ "status": 0 })";
const std::string kJsonFailure = R"({status:"CGI ERROR"})";

TEST_F(AdminSystem, AlarmSoundsAreUploadedAndManaged) {
    const auto before = tmp_files();
    struct Upload {
        std::string client_name, reply;
        bool kept;
    } uploads[] = {
        {"bell.wav", "CGI OK status:[0], data:[" + enc("bell.wav") + "]", true},
        {"SIREN.WAV", "CGI OK status:[0], data:[" + enc("SIREN.WAV") + "]", true},
        {"song.mp3", "CGI ERROR status:[-1], data:[]", false},
        {"C:\\sounds\\gong.wav", "CGI OK status:[0], data:[" + enc("gong.wav") + "]", true}, // a browser's path
        {"rain & wind.wav", "CGI OK status:[0], data:[" + enc("rain & wind.wav") + "]", true},
    };
    auto expected = before;
    for (const auto &u : uploads) {
        auto a = upload("/6321", u.client_name, "RIFF " + u.client_name + " WAVE");
        EXPECT_EQ(a.status, 200) << u.client_name;
        EXPECT_EQ(a.type, "text/plain") << u.client_name;
        EXPECT_EQ(a.body, u.reply) << u.client_name;
        if (u.kept) {
            const std::string own = u.client_name.substr(u.client_name.rfind('\\') + 1);
            EXPECT_EQ(root.read("/tmp/" + enc(own)), "RIFF " + u.client_name + " WAVE");
            expected.insert(enc(own));
        }
    }
    // Nothing else is left in "/tmp": no refused upload, no temporary file.
    EXPECT_EQ(tmp_files(), expected);

    // A body naming a file in "/tmp" is no upload: the file stays as it is.
    root.write("/tmp/other.wav", "KEEP");
    auto a = post("/6321", "/tmp/other.wav");
    EXPECT_EQ(a.body, "CGI ERROR status:[-1], data:[]");
    EXPECT_EQ(root.read("/tmp/other.wav"), "KEEP");
    EXPECT_FALSE(root.exists("/tmp/" + enc("other.wav")));
    EXPECT_TRUE(sent().empty());

    // Added under a display name: the file takes the encoded name and the
    // core service is told that name.
    a = post("/6322", R"({"uploadName":")" + enc("bell.wav") + R"(","name":"Door bell"})");
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(a.body, kStatus0);
    EXPECT_FALSE(root.exists("/tmp/" + enc("bell.wav")));
    EXPECT_EQ(root.read("/tmp/" + enc("Door bell")), "RIFF bell.wav WAVE");
    auto j = sent();
    ASSERT_EQ(codes(j), (std::vector<int32_t>{4013}));
    std::string name(128, '\0');
    name.replace(0, enc("Door bell").size(), enc("Door bell"));
    EXPECT_EQ(hex_of(j[0].data), hex_of(name));
    expect_logged({{204, 925}});

    // Names that are no plain encoded upload name move nothing.
    for (const std::string &bad : {"../" + enc("SIREN.WAV"), std::string("SIREN.WAV"), std::string("websession")}) {
        EXPECT_EQ(post("/6322", R"({"uploadName":")" + bad + R"(","name":"x"})").body, kJsonFailure) << bad;
    }
    EXPECT_EQ(root.read("/tmp/" + enc("SIREN.WAV")), "RIFF SIREN.WAV WAVE");
    EXPECT_TRUE(sent().empty());

    // The list: the enabled slots with their names decoded.
    std::string records;
    for (int i = 0; i < 10; ++i)
        records += sound(i, i == 0 || i == 3 ? 1 : 0, i == 0 ? enc("Door bell") : i == 3 ? enc("Gong") : enc("old"));
    core.script(4012, "data=" + hex_of(records));
    a = post("/6320", "");
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(spaced(a.body), spaced(R"({"audioFileList":[{"id":0,"enable":1,"name":"Door bell"},)"
                                     R"({"id":3,"enable":1,"name":"Gong"}],"status":0})"));

    // Rename, play and delete, each with the core service's answer.
    core.script(4015, "data=" + le32_hex(uint32_t(-2)));
    EXPECT_EQ(post("/6324", R"({"id":3,"name":"Chime"})").body, R"({ "status": -2 })");
    EXPECT_EQ(post("/6325", R"({"id":3})").body, kStatus0);
    EXPECT_EQ(post("/6323", R"({"idMask":1024})").body, kJsonFailure); // no sound behind bit 10
    EXPECT_EQ(post("/6323", R"({"idMask":9})").body, kStatus0);
    j = sent();
    ASSERT_EQ(codes(j), (std::vector<int32_t>{4012, 4015, 4016, 4014}));
    EXPECT_EQ(hex_of(j[1].data), hex_of(sound(3, 1, enc("Chime"))));
    EXPECT_EQ(hex_of(j[2].data), hex_of(le32(3)));
    EXPECT_EQ(hex_of(j[3].data), hex_of(le32(9)));
    expect_logged({{204, 925}, {204, 925}}); // the rename and the delete; playing logs nothing

    // A change the core service never answers is not logged.
    core.script(4014, "none");
    EXPECT_EQ(post("/6323", R"({"idMask":1})").body, kJsonFailure);
    EXPECT_EQ(codes(sent()), (std::vector<int32_t>{4014}));
    expect_logged({});
}

TEST_F(AdminSystem, AccessFilterIsSavedAndReadBack) {
    const std::string forty(40, '7');
    auto a = post("/6301", R"({"filterEnable":1,"filterType":2,"filterList":[)"
                           R"({"address_type":0,"address":"192.0.2.10"},)"
                           R"({"address_type":1,"address":")" +
                               forty + R"("},{"address_type":2,"address":"2001:db8::1"}]})");
    EXPECT_EQ(a.type, "text/plain");
    EXPECT_EQ(a.body, "OK");
    EXPECT_EQ(codes(sent()), (std::vector<int32_t>{1722}));

    const std::string saved = spaced(R"({"filterEnable":1,"filterType":2,"filterList":[)"
                                     R"({"address_type":0,"address":"192.0.2.10"},)"
                                     R"({"address_type":1,"address":")" +
                                     std::string(31, '7') + R"("},{"address_type":2,"address":"2001:db8::1"}]})");
    a = post("/6300", "");
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(spaced(a.body), saved);
    in_store([&] {
        auto list = std::make_unique<access_filter_list>();
        ASSERT_EQ(read_access_filter_list(VODAVED_DB, list.get()), 0);
        EXPECT_EQ(list->count, 3);
        EXPECT_EQ(list->entries[1].address_type, 1);
        EXPECT_EQ(std::string(list->entries[1].address), std::string(31, '7'));
        EXPECT_EQ(list->entries[1].address[31], '\0');
        EXPECT_EQ(std::string(list->entries[2].address), "2001:db8::1");
        EXPECT_EQ(get_param_int(VODAVED_DB, "access_filter_enable", -1), 1);
        EXPECT_EQ(get_param_int(VODAVED_DB, "access_filter_type", -1), 2);
    });

    // A list the store cannot hold, or no list at all, changes nothing.
    std::string many = R"({"filterEnable":0,"filterType":1,"filterList":[)";
    for (int i = 0; i < 101; ++i)
        many += std::string(i ? "," : "") + R"({"address_type":0,"address":"198.51.100.1"})";
    many += "]}";
    for (const std::string &refused : {many, std::string(R"({"filterEnable":0,"filterList":{}})"), std::string("{")}) {
        expect_no_reply(post("/6301", refused), refused.substr(0, 50));
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(spaced(post("/6300", "").body), saved);

    // Without a list the switch and the type change; the stored list stays.
    EXPECT_EQ(post("/6301", R"({"filterEnable":0,"filterType":1})").body, "OK");
    json_ptr o(json_tokener_parse(post("/6300", "").body.c_str()));
    ASSERT_TRUE(o);
    EXPECT_EQ(json_object_get_int(json_object_object_get(o.get(), "filterEnable")), 0);
    EXPECT_EQ(json_object_get_int(json_object_object_get(o.get(), "filterType")), 1);
    json_object *list = json_object_object_get(o.get(), "filterList");
    ASSERT_TRUE(json_object_is_type(list, json_type_array));
    EXPECT_EQ(json_object_array_length(list), 3u);

    // An empty list empties it.
    EXPECT_EQ(post("/6301", R"({"filterEnable":1,"filterType":1,"filterList":[]})").body, "OK");
    EXPECT_EQ(spaced(post("/6300", "").body), spaced(R"({"filterEnable":1,"filterType":1,"filterList":[]})"));
    EXPECT_EQ(codes(sent()), (std::vector<int32_t>{1722, 1722}));
}

TEST_F(AdminSystem, DiagnosisFileIsBuiltAndDownloadedOnce) {
    // While another export runs, none is asked for.
    root.write("/tmp/tmp_diagnostic", "");
    auto a = post("/6310", "");
    EXPECT_EQ(a.type, "text/plain");
    EXPECT_EQ(a.body, "Failed");
    EXPECT_TRUE(sent().empty());
    unlink(root.path("/tmp/tmp_diagnostic").c_str());

    // coresvc writes the file and answers its path.
    a = post("/6310", "");
    ASSERT_EQ(a.body.compare(0, 3, "OK/"), 0) << a.body;
    ASSERT_GE(a.body.size(), 5u);
    EXPECT_EQ(a.body.substr(a.body.size() - 2), "\r\n");
    const std::string encoded = a.body.substr(3, a.body.size() - 5);
    ASSERT_EQ(encoded.compare(0, 6, "%2Ftmp"), 0) << encoded;
    const std::string path = percent_decoded(encoded);
    auto j = sent();
    ASSERT_EQ(codes(j), (std::vector<int32_t>{3528}));
    EXPECT_EQ(hex_of(j[0].data), hex_of(std::string("/tmp") + std::string(60, '\0')));
    const std::string content = root.read(path);
    EXPECT_NE(content.find("diagnosis of coresvc"), std::string::npos) << path;
    EXPECT_EQ(root.read("/var/run/webcgi/diagnosis"), path);

    // Only that file is sent: another file of "/tmp", a way out of it and
    // the path undecoded write nothing and delete nothing.
    root.write("/tmp/other", "OTHER");
    for (const std::string &refused : {std::string("%2Ftmp%2Fother"), "/tmp/../tmp/" + path.substr(5),
                                       std::string("/etc/passwd"), std::string("")}) {
        expect_no_reply(post("/6311", refused), refused);
    }
    EXPECT_EQ(root.read("/tmp/other"), "OTHER");
    EXPECT_EQ(root.read(path), content);

    // The download: the file as an attachment, then gone.
    const std::string headers = root.dir() + "/headers.txt";
    a = curl("/6311", encoded, cookie, {"-D", headers});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.type, "application/octet-stream");
    EXPECT_EQ(a.body, content);
    std::string head;
    ASSERT_TRUE(nvr_read_file(headers, head));
    EXPECT_NE(head.find("Content-Disposition: attachment; filename= " + path.substr(5) + "\r\n"), std::string::npos)
        << head;
    EXPECT_FALSE(root.exists(path));
    EXPECT_FALSE(root.exists("/var/run/webcgi/diagnosis"));

    // A second download finds nothing, even with a file of that name again.
    root.write(path, "PLANTED");
    expect_no_reply(post("/6311", encoded), "a second download");
    EXPECT_EQ(root.read(path), "PLANTED");
    EXPECT_TRUE(sent().empty());
    expect_logged({});
}
} // namespace
