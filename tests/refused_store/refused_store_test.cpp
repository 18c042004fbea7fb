// Setters whose store write fails answer their error form, tell the core
// service nothing (no notice, no log entry) and leave the store as it was;
// the same requests succeed and change the store once it takes writes again.
// A setter that writes several records keeps none of them when the store
// refuses one.
#include "event_test.h"

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <thread>

namespace {

struct Setter {
    const char *path;
    std::string body;
    std::string refused; // the route's error form
};

const std::string kOsd = R"({"camId": 12, "camName": "Front", "showName": 1, "showDate": 1, "showWeek": 0,
    "dateFormat": 3, "timeFormat": 1, "datePosX": 0.0, "datePosY": 1.5, "namePosX": 2, "namePosY": 0.5, "alpha": 7})";
const std::string kRecordParams = R"({"cnt":2,"chnid":[1,2],"prevRecordOn":1,"prevRecordDuration":5,
    "postRecordOn":1,"postRecordDuration":30,"audioEnable":1,"camAnr":0,"recordStreamType":1})";
const std::string kDdns = R"({"enable":1,"domain":"dyn.example","userName":"u","password":"pw","hostName":"cam",
    "ddnsurl":"http://u","freeDNSHash":"h","http":8080,"rtsp":8554,"updateFreq":0})";
const std::string kCamera = R"({"id": 4, "name": "Gate", "enable": 1, "camProtocol": 1, "ipAddr": "192.168.1.51",
    "managePort": 8080, "transmitProtocol": 0, "userName": "cam2", "syncTime": 0, "mainRtspPort": 1554,
    "mainSourcePath": "/m", "subRtspPort": 1555, "subSourcePath": "/s"})";
const std::string kHoliday = R"({"id":4,"name":"Christmas","enable":1,"type":0,"startYear":2026,"startMon":12,
    "startMDay":25,"startMWeek":0,"startWDay":0,"endYear":2026,"endMon":12,"endMDay":26,"endMWeek":0,"endWDay":0})";
const std::string kPorts = R"({"enableSsh":1,"sshPort":22,"httpPort":80,"httpsPort":443,"rtspPort":554,
    "servicePort":7777,"enableMsg":1,"pushType":3,"PushTypeNvrAlarmIn":9,"pushVideoStream":1,"pushNvrPos":"101",
    "channel_num":2,"pushTypeArr":[5,6],"enableAccess":1})";
const std::string kGeneral = R"({"mainResolution":1,"audioOutputOn":1,"audioVolume":50,"hdmiAudioOn":0,
    "subResolution":2,"wizardEnable":1,"hostname":"hall","deviceId":9,"displayMode":0,"subEnable":0})";

const std::vector<Setter> &setters() {
    static const std::vector<Setter> table = {
        {"/6001", kOsd, kTextError},
        {"/6045", kRecordParams, kJsonError},
        {"/7021", kDdns, kTextError},
        {"/7011", R"({"enable":1,"autoConnect":1,"userName":"dsl","password":"pw"})", kTextError},
        {"/1033", R"({"enable":1,"wday":2,"hour":4,"minutes":5,"seconds":6})", kTextError},
        {"/2003", kCamera, kTextError},
        {"/6301", R"({"filterEnable":1,"filterType":2,"filterList":[{"address_type":0,"address":"10.0.0.1"}]})",
         kTextError},
        {"/1012", R"({"hostName":"front-door","deviceId":17})", kTextError},
        {"/6081", kGeneral, kTextError},
        {"/6022", R"({"alarmId":1,"name":"siren","enable":1,"type":1,"durationTime":30,"copyCnt":1,"copyChn":[2]})",
         kTextError},
        {"/6031", kHoliday, kTextError},
        {"/6043", R"({"records":[{"id":1,"mode":2}]})", kText + "ERROR"},
        {"/6016", R"({"camId": 4, "enable": 2, "triAlarms": 9, "interval": 0})", kTextError},
        {"/6117", R"({"chnid": 1, "interval": 4, "audible": )" + schedule_json("08:00", "09:00", 1) + "}",
         kTextError},
        {"/3300", R"({"sshEnable":1})", kTextError},
        {"/7051", kPorts, kTextError},
        {"/6013", R"({"camId": 3, "schedule": )" + schedule_json("01:00", "02:00", 1) + "}", kTextError},
        {"/6118", R"({"camId": 3, "enable": 1, "interval": 5, "schedule": )" + schedule_json("03:00", "04:00", 1) + "}",
         kTextError},
        {"/6152", R"({"camId": 5, "schedule": )" + schedule_json("05:00", "06:00", 1) + "}", kTextError},
        {"/6170", R"({"camId": 2, "schedule": )" + schedule_json("07:00", "08:00", 1) + "}", kTextError},
        // Needs the certificate SetUp places.
        {"/7086", R"({"httpsenable": 1})", kTextError},
        {"/6210", R"({"group_enable":1,"channel":[")" + chn_text({0, 1, 2, 3}) + "\"]}", kTextError},
        {"/6109", "1", kTextError},
        {"/vb.htm", "oemclean", kText + "ERROR"},
        // Deletes the entry SetUp adds.
        {"/6164", R"({"type": 2, "chn_id": 6, "ptzChannel": [4]})", kTextError},
        // A local disk's row is cleared before the core service is asked.
        {"/6207", R"({"port": 3, "hddType": 1})", kTextError},
    };
    return table;
}

// The table and setters whose write stores what the store holds already:
// a full store takes them (an unchanged value needs no room), one held by
// another writer does not. They follow the table, whose "/6210" enables the
// groups, so that once the store takes writes again they change it.
const std::vector<Setter> &held_store_setters() {
    static const std::vector<Setter> table = [] {
        std::vector<Setter> t = setters();
        t.push_back({"/6210", R"({"group_enable":0})", kTextError});
        return t;
    }();
    return table;
}

// Setters that write two records or settings or more, the second of them
// refused: the error form, and the first is not kept either.
const std::vector<Setter> &multi_record_setters() {
    static const std::vector<Setter> table = {
        {"/6041", R"({"cnt":2,"chnid":[1,4],"recordplanmode":2,"schedule":[{"wholedayEnable":1,
            "wholedayActionType":3,"plans":[["00:00","24:00",1]]}]})",
         kTextError},
        {"/6045", kRecordParams, kJsonError},
        {"/6081", kGeneral, kTextError},
        {"/1012", R"({"hostName":"front-door","deviceId":17})", kTextError},
        {"/6301", R"({"filterEnable":1,"filterType":2,"filterList":[{"address_type":0,"address":"10.0.0.1"}]})",
         kTextError},
        {"/7031", R"({"enable":1,"userName":"mailer","smtpServer":"smtp.example","senderName":"nvr",
            "senderAddr":"nvr@example","smtpPort":25,"enableTls":0,"enableAttach":1,"captureInterval":5,
            "receivers":[{"receiverName":"a","receiverAddr":"a@example"}],"password":"pw",
            "enableHostName":1,"hostName":"hall"})",
         kTextError},
        {"/7051", kPorts, kTextError},
        {"/2003", kCamera, kTextError},
        {"/6113", R"({"camId":3,"sensitivity":4,"enableMS":1,"enable":1,"triAlarms":2,"interval":5,"schedule":)" +
                      schedule_json("01:00", "02:00", 1) + "}",
         kTextError},
        {"/6118", R"({"camId": 3, "enable": 1, "interval": 5, "schedule": )" + schedule_json("03:00", "04:00", 1) + "}",
         kTextError},
        {"/6998", R"({"exception":[1,0,1,0,1,0,1,0,1,0,1,0,1,0],"recordFailedMailInterval":3,
            "httpParams":{}})",
         kJsonError},
    };
    return table;
}

// Every stored row and setting of a database file, read on a connection of
// the test's own.
std::string dump(const std::string &file) {
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char *sql : {"SELECT kind, key, id, hex(data) FROM records ORDER BY kind, key, id",
                                "SELECT name, value, '', '' FROM params ORDER BY name"}) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
                out += "<cannot read>";
            while (st && sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < 4; c++) {
                    const unsigned char *t = sqlite3_column_text(st, c);
                    out += t ? reinterpret_cast<const char *>(t) : "";
                    out += c == 3 ? '\n' : '|';
                }
            sqlite3_finalize(st);
        }
    } else {
        out = "<cannot open>";
    }
    sqlite3_close(db);
    return out;
}

class RefusedStore : public EventModuleTest {
protected:
    std::string store_file;

    void SetUp() override {
        ProcessResult r = run_process(built_program("platform/vodaved/nvr-store"), {"create"},
                                      {{"NVR_ROOT", root.dir()}}, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EventModuleTest::SetUp();
        store_file = root.path(VODAVED_DB);
        root.write("/mnt/nand/ssl/ssl_cert.pem", "certificate");
        const std::string entry = R"({"type": 2, "chn_id": 6, "acto_ptz_channel": 4, "acto_ptz_type": 1,
            "acto_ptz_preset": 7})";
        ASSERT_EQ(post("/6160", entry).out, kText + "OK");
    }

    // With the store refusing writes: each setter answers its error form and
    // nothing changes; `run_all` runs the table and hands back the replies.
    void expect_refused(const std::vector<ProcessResult> &replies, const std::string &before,
                        const std::vector<Setter> &table = setters()) {
        ASSERT_EQ(replies.size(), table.size());
        for (size_t i = 0; i < replies.size(); i++)
            EXPECT_EQ(replies[i].out, table[i].refused) << table[i].path << "\n" << replies[i].err;
        EXPECT_EQ(dump(store_file), before);
        for (const JournalEntry &e : core.journal())
            ADD_FAILURE() << "the core service was told " << e.code;
        EXPECT_TRUE(core.oplog().empty());
    }

    // The same requests once the store takes writes: none is refused, and
    // each changes the store (so the refusal above was a test of something).
    void expect_taken_afterwards(const std::vector<Setter> &table = setters()) {
        for (const Setter &s : table) {
            const std::string before = dump(store_file);
            ProcessResult r = post(s.path, s.body);
            EXPECT_NE(r.out, s.refused) << s.path;
            EXPECT_NE(r.out.find("Content-type:"), std::string::npos) << s.path << ": " << r.out;
            EXPECT_NE(dump(store_file), before) << s.path << " changed nothing";
        }
    }
};

// The store's folder on a tmpfs of its own, filled to the last byte, in a
// private mount namespace of this test process (the webcgi it starts sees
// it; the machine does not). A connection of the test keeps the store's log
// and shared-memory files open, so the store stays readable.
class FullFolder {
public:
    explicit FullFolder(const std::string &dir) : dir_(dir) {}
    ~FullFolder() {
        sqlite3_close(holder_);
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    // Empty when the folder is full, else why it could not be done.
    std::string fill(const std::string &store_file) {
        // Everything in the main file: the log checkpointed away.
        sqlite3 *db = nullptr;
        if (sqlite3_open(store_file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return "checkpoint";
        }
        sqlite3_close(db);
        std::map<std::string, std::string> files;
        size_t total = 0;
        if (DIR *d = ::opendir(dir_.c_str())) {
            while (dirent *e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                std::ifstream in(dir_ + "/" + name, std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                total += s.str().size();
                files[name] = s.str();
            }
            ::closedir(d);
        }
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts not private: ") + std::strerror(errno);
        const std::string options = "size=" + std::to_string(total + (1 << 20));
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("no tmpfs: ") + std::strerror(errno);
        mounted_ = true;
        for (const auto &[name, data] : files) {
            std::ofstream out(dir_ + "/" + name, std::ios::binary);
            out << data;
            if (!out)
                return "copy " + name;
        }
        if (sqlite3_open(store_file.c_str(), &holder_) != SQLITE_OK ||
            sqlite3_exec(holder_, "SELECT count(*) FROM params", nullptr, nullptr, nullptr) != SQLITE_OK)
            return "holder";
        const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return "filler";
        static const char block[4096] = {};
        for (size_t size : {sizeof block, size_t(1)})
            while (::write(fd, block, size) == ssize_t(size)) {
            }
        ::close(fd);
        return "";
    }

private:
    std::string dir_;
    sqlite3 *holder_ = nullptr;
    bool mounted_ = false;
};

// The store takes the writes of a request's first n - 1 records or settings
// and refuses the n-th and any after it (every row of one record kind and
// key counts as one record, each setting as one), through triggers a
// connection of the test installs. refuse_from(0) refuses nothing and only
// counts what a request writes.
#define REFUSE                                                                                                     \
    " SELECT RAISE(ABORT, 'refused') WHERE (SELECT n FROM refusal_from) > 0 AND"                                   \
    " (SELECT count(*) FROM refusal_seen) >= (SELECT n FROM refusal_from);"
class RefuseNth {
public:
    explicit RefuseNth(const std::string &store_file) {
        EXPECT_EQ(sqlite3_open(store_file.c_str(), &db_), SQLITE_OK);
        static const char *const kTriggers =
            "CREATE TABLE refusal_seen(what TEXT PRIMARY KEY);"
            "CREATE TABLE refusal_from(n INTEGER NOT NULL); INSERT INTO refusal_from VALUES(0);"
            "CREATE TRIGGER refuse_row BEFORE INSERT ON records BEGIN"
            " INSERT OR IGNORE INTO refusal_seen VALUES('row ' || NEW.kind || '/' || NEW.key);" REFUSE " END;"
            "CREATE TRIGGER refuse_row_delete BEFORE DELETE ON records BEGIN"
            " INSERT OR IGNORE INTO refusal_seen VALUES('row ' || OLD.kind || '/' || OLD.key);" REFUSE " END;"
            "CREATE TRIGGER refuse_param BEFORE UPDATE ON params BEGIN"
            " INSERT OR IGNORE INTO refusal_seen VALUES('param ' || NEW.name);" REFUSE " END;"
            "CREATE TRIGGER refuse_param_add BEFORE INSERT ON params BEGIN"
            " INSERT OR IGNORE INTO refusal_seen VALUES('param ' || NEW.name);" REFUSE " END;";
        EXPECT_EQ(sqlite3_exec(db_, kTriggers, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~RefuseNth() {
        sqlite3_exec(db_,
                     "DROP TRIGGER refuse_row; DROP TRIGGER refuse_row_delete; DROP TRIGGER refuse_param;"
                     " DROP TRIGGER refuse_param_add; DROP TABLE refusal_seen; DROP TABLE refusal_from;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    void refuse_from(int n) {
        const std::string sql = "DELETE FROM refusal_seen; UPDATE refusal_from SET n = " + std::to_string(n);
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    // The records and settings written since refuse_from (and kept).
    std::vector<std::string> seen() {
        std::vector<std::string> out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT what FROM refusal_seen ORDER BY what", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};
#undef REFUSE

// A connection of the test's own that makes the store refuse to write one
// row as `row` shows it in dump() ("kind|key|id|hex of its data"), and take
// every other.
class RefuseRowState {
public:
    RefuseRowState(const std::string &store_file, const std::string &row) {
        EXPECT_EQ(sqlite3_open(store_file.c_str(), &db_), SQLITE_OK);
        std::vector<std::string> part;
        std::istringstream in(row);
        for (std::string p; std::getline(in, p, '|');)
            part.push_back(p);
        EXPECT_EQ(part.size(), 4u) << row;
        part.resize(4);
        const std::string sql = "CREATE TRIGGER refuse_state BEFORE INSERT ON records WHEN NEW.kind = '" + part[0] +
                                "' AND NEW.key = '" + part[1] + "' AND NEW.id = " + part[2] + " AND hex(NEW.data) = '" +
                                part[3] + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~RefuseRowState() {
        sqlite3_exec(db_, "DROP TRIGGER refuse_state", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3 *db_ = nullptr;
};

// The one line of dump() `after` that `before` does not hold ("" when none
// or several).
std::string new_line(const std::string &before, const std::string &after) {
    std::istringstream in(after);
    std::string found;
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (before.find(line + "\n") == std::string::npos) {
            found = line;
            ++count;
        }
    return count == 1 ? found : "";
}

// A batch delete of two entries of which the store refuses one, the first
// listed or the second: the error form, both entries kept, and the core
// service hears nothing. The store refuses the table as that delete would
// leave it (found by deleting the entries one at a time first).
TEST_F(RefusedStore, ABatchDeleteWithOneRefusedDeleteKeepsBothEntries) {
    const std::string first = R"({"type": 2, "chn_id": 6, "acto_ptz_channel": 4, "acto_ptz_type": 1,
        "acto_ptz_preset": 7})";
    const std::string second = R"({"type": 2, "chn_id": 6, "acto_ptz_channel": 5, "acto_ptz_type": 1,
        "acto_ptz_preset": 8})";
    const std::string batch = R"({"type": 2, "chn_id": 6, "ptzChannel": [4, 5]})";
    ASSERT_EQ(post("/6160", second).out, kText + "OK");
    const std::string both = dump(store_file);
    std::vector<std::string> left; // the table after the batch's first delete, then after its second
    for (int channel : {4, 5}) {
        const std::string before = dump(store_file);
        ASSERT_EQ(post("/6162", R"({"type": 2, "chn_id": 6, "acto_ptz_channel": )" + std::to_string(channel) + "}").out,
                  kText + "OK");
        left.push_back(new_line(before, dump(store_file)));
        ASSERT_NE(left.back(), "") << "deleting " << channel << " changed no single row";
    }
    ASSERT_EQ(post("/6160", first).out, kText + "OK");
    ASSERT_EQ(post("/6160", second).out, kText + "OK");
    ASSERT_EQ(dump(store_file), both);

    for (size_t refused : {0, 1}) {
        SCOPED_TRACE(refused == 0 ? "the first delete refused" : "the second delete refused");
        RefuseRowState refusal(store_file, left[refused]);
        core.clear_journal();
        const size_t logged = core.oplog().size();
        ProcessResult r = post("/6164", batch);
        EXPECT_EQ(r.out, kTextError) << r.err;
        EXPECT_EQ(dump(store_file), both);
        for (const JournalEntry &e : core.journal())
            ADD_FAILURE() << "the core service was told " << e.code;
        EXPECT_EQ(core.oplog().size(), logged);
    }
    EXPECT_EQ(post("/6164", batch).out, kText + "OK");
    EXPECT_EQ(new_line(both, dump(store_file)), left[1]) << "both deleted once nothing is refused";
}

TEST_F(RefusedStore, AFullStoreFailsEverySetter) {
    const std::string before = dump(store_file);
    std::vector<ProcessResult> replies;
    {
        FullFolder full(root.path("/mnt/nand/app"));
        if (std::string why = full.fill(store_file); !why.empty())
            GTEST_SKIP() << why;
        for (const Setter &s : setters())
            replies.push_back(post(s.path, s.body));
        expect_refused(replies, before);
    }
    expect_taken_afterwards();
}

// Another writer holds the store past the busy time-out: the requests run at
// once, so the test waits one time-out, not one per setter.
TEST_F(RefusedStore, AStoreHeldByAnotherWriterFailsEverySetter) {
    const std::string before = dump(store_file);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(store_file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::vector<Setter> &table = held_store_setters();
    std::vector<ProcessResult> replies(table.size());
    {
        std::vector<std::thread> requests;
        for (size_t i = 0; i < table.size(); i++)
            requests.emplace_back([&, i] { replies[i] = post(table[i].path, table[i].body); });
        for (std::thread &t : requests)
            t.join();
    }
    expect_refused(replies, before, table);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    expect_taken_afterwards(table);
}

// The second record or setting a setter writes is refused: the first is
// not kept, the core service hears nothing and the answer is the error form.
// The same request, nothing refused, writes both (so each case refuses a
// write the setter really makes).
TEST_F(RefusedStore, ASetterWhoseSecondWriteIsRefusedKeepsNoneOfIt) {
    RefuseNth refusal(store_file);
    for (const Setter &s : multi_record_setters()) {
        SCOPED_TRACE(s.path);
        const std::string before = dump(store_file);
        const size_t logged = core.oplog().size();
        core.clear_journal();
        refusal.refuse_from(2);
        ProcessResult r = post(s.path, s.body);
        EXPECT_EQ(r.out, s.refused) << r.err;
        EXPECT_EQ(dump(store_file), before);
        for (const JournalEntry &e : core.journal())
            ADD_FAILURE() << "the core service was told " << e.code;
        EXPECT_EQ(core.oplog().size(), logged);
        EXPECT_TRUE(refusal.seen().empty()) << "a refused request's writes were kept";

        refusal.refuse_from(0);
        r = post(s.path, s.body);
        EXPECT_NE(r.out, s.refused) << r.err;
        EXPECT_NE(dump(store_file), before);
        EXPECT_GE(refusal.seen().size(), 2u) << "writes one record only";
    }
}

} // namespace
