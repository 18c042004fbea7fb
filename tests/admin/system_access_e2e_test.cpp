// UPnP, automatic reboot, access filter, the two flags and the diagnosis
// file end to end.
#include "misc_fixture.h"
#include "store_records.h"
#include "system_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
class Access : public MiscTest {
protected:
    // Reads one record with the given reader into a zero-filled struct; the reader's return code
    // is not checked, so a failed read shows up as zero fields. Each helper here closes the
    // store's connections before returning, so none stays open while a request runs.
    template <class T> T stored(int (*read)(const char *, T *)) {
        ScopedRootEnv env(root.dir());
        T rec{};
        read(VODAVED_DB, &rec);
        vdb_close_all();
        return rec;
    }
    // The test's default goes through to get_param_int; the tests pass -1 so that a key left unset
    // can be told apart from one cleared to 0.
    int param(const char *key, int def) {
        ScopedRootEnv env(root.dir());
        int v = get_param_int(VODAVED_DB, key, def);
        vdb_close_all();
        return v;
    }
    // When setting fails, the key is added instead, with v as decimal text: 1 becomes "1".
    void set_param(const char *key, int v) {
        ScopedRootEnv env(root.dir());
        if (set_param_int(VODAVED_DB, key, v) != 0) {
            ASSERT_EQ(add_param_value(VODAVED_DB, key, std::to_string(v).c_str()), 0);
        }
        vdb_close_all();
    }
};

// "/1030" reports the stored records. "/1031" sends one 152-byte message to core command 3720 and
// does not write the store.
TEST_F(Access, UpnpIsSentWithTheUnreadBytesKept) {
    {
        ScopedRootEnv env(root.dir());
        upnp u{};
        u.type = 5;
        u.external_http_port = 8080;
        u.http_status = 2;
        // Filling the reserved bytes with 'r' lets the test see that the message carries the
        // stored bytes unchanged at offsets 8 to 135.
        std::memset(u.reserved, 'r', sizeof u.reserved);
        ASSERT_EQ(write_upnp(VODAVED_DB, &u), 0);
        port p{};
        p.httpPort = 80;
        p.rtspPort = 554;
        ASSERT_EQ(write_port(VODAVED_DB, &p), 0);
        vdb_close_all();
    }
    EXPECT_EQ(post("/1030", "").out, kJsonHeader + "{ \"enable\": 0, \"type\": 5, \"external_http_port\": 8080, "
                                                   "\"http_status\": 2, \"external_rtsp_port\": 0, \"rtsp_status\": 0, "
                                                   "\"http_port\": 80, \"rtsp_port\": 554 }");
    EXPECT_EQ(post("/1031", "{\"enable\":1}").out, kTextHeader + "OK");
    auto j = core.journal(3720);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].size, 152u);
    // In the message, enable 1 sits at offset 0, the reserved bytes after offset 8, and
    // http_status 2 at offset 140.
    EXPECT_EQ(le_at(j[0].data, 0, 4), 1);
    EXPECT_EQ(le_at(j[0].data, 4, 4), 0);
    EXPECT_EQ(j[0].data.substr(8, 128), std::string(128, 'r'));
    EXPECT_EQ(le_at(j[0].data, 136, 4), 0);
    EXPECT_EQ(le_at(j[0].data, 140, 4), 2);
    EXPECT_EQ(stored(read_upnp).type, 5); // the store is not written
    // A body that is not JSON gets no answer and sends no second message.
    EXPECT_EQ(post("/1031", "not json").out, "");
    EXPECT_EQ(core.journal(3720).size(), 1u);
}

TEST_F(Access, AutoRebootStoresAbsentKeysAsZero) {
    // Every field is set first, so the next post, which has only "hour", proves that absent keys
    // become zero rather than keep their old values.
    ASSERT_EQ(post("/1033", "{\"enable\":1,\"wday\":2,\"hour\":4,\"minutes\":5,\"seconds\":6}").out, kTextHeader + "OK");
    EXPECT_EQ(post("/1033", "{\"hour\":3}").out, kTextHeader + "OK");
    auto c = stored(read_autoreboot_conf);
    EXPECT_EQ(c.enable, 0);
    EXPECT_EQ(c.wday, 0);
    EXPECT_EQ(c.hour, 3);
    EXPECT_EQ(c.minutes, 0);
    EXPECT_EQ(c.seconds, 0);
    // Each accepted post sends one message to command 1718.
    EXPECT_EQ(core.journal(1718).size(), 2u);
    EXPECT_EQ(post("/1032", "").out,
              kJsonHeader + "{ \"enable\": 0, \"wday\": 0, \"hour\": 3, \"minutes\": 0, \"seconds\": 0 }");
    EXPECT_EQ(post("/1033", "[").out, "");
}

TEST_F(Access, FilterListIsStoredWholeOrNotAtAll) {
    // The address is 40 characters long, but the answer below shows only 31, so the stored address
    // is cut to 31.
    const std::string forty(40, '1');
    ASSERT_EQ(post("/6301", "{\"filterEnable\":1,\"filterType\":2,\"filterList\":[{\"address_type\":0,\"address\":\"" +
                                forty + "\"},{\"address_type\":1,\"address\":\"10.0.0.1\"}]}")
                  .out,
              kTextHeader + "OK");
    const std::string two = kJsonHeader + "{ \"filterEnable\": 1, \"filterType\": 2, \"filterList\": [ { \"address_type\": 0, "
                                          "\"address\": \"" +
                            std::string(31, '1') + "\" }, { \"address_type\": 1, \"address\": \"10.0.0.1\" } ] }";
    EXPECT_EQ(post("/6300", "").out, two);

    std::string many = "{\"filterEnable\":0,\"filterList\":[";
    // 101 entries are refused, as are a filterList that is not an array and a body that is not
    // JSON. The earlier list stays and no further message is sent.
    for (int i = 0; i < 101; ++i)
        many += std::string(i ? "," : "") + "{\"address\":\"1.1.1.1\"}";
    many += "]}";
    for (const std::string &refused : {many, std::string("{\"filterEnable\":0,\"filterList\":7}"), std::string("x")})
        EXPECT_EQ(post("/6301", refused).out, "") << refused.substr(0, 40);
    EXPECT_EQ(post("/6300", "").out, two);
    EXPECT_EQ(core.journal(1722).size(), 1u);

    EXPECT_EQ(post("/6301", "{\"filterEnable\":0,\"filterType\":1}").out, kTextHeader + "OK"); // list kept
    EXPECT_EQ(param("access_filter_enable", -1), 0);
    EXPECT_NE(post("/6300", "").out.find("10.0.0.1"), std::string::npos);
    // An empty array does clear the list, unlike a post that leaves filterList out.
    EXPECT_EQ(post("/6301", "{\"filterEnable\":1,\"filterType\":1,\"filterList\":[]}").out, kTextHeader + "OK");
    EXPECT_EQ(post("/6300", "").out,
              kJsonHeader + "{ \"filterEnable\": 1, \"filterType\": 1, \"filterList\": [ ] }");
    EXPECT_EQ(core.journal(1722).size(), 3u);
}

TEST_F(Access, FlagsAndPoePasswords) {
    // With both flags set to 1, "/1023" clears only kxfs_dbup and "/1024" clears
    // permission_update.
    set_param("kxfs_dbup", 1);
    set_param("permission_update", 1);
    EXPECT_EQ(post("/1023", "").out, kTextHeader + "OK");
    EXPECT_EQ(param("kxfs_dbup", -1), 0);
    EXPECT_EQ(param("permission_update", -1), 1);
    EXPECT_EQ(post("/1024", "").out, kTextHeader + "OK");
    EXPECT_EQ(param("permission_update", -1), 0);

    // The script answers 3265 with -3 as 32 little-endian bits, and "/6075" prints it back as a
    // signed number.
    core.script(3265, "data=" + le32_hex(uint32_t(-3)));
    EXPECT_EQ(post("/6075", "").out, kTextHeader + "-3");
    EXPECT_EQ(post("/6076", "").out, kTextHeader + "OK");
    EXPECT_EQ(core.journal(3267).size(), 1u);
}

TEST_F(Access, DiagnosisDownloadsOnlyTheExportedFileOnce) {
    // An empty tmp_diagnostic file makes "/6310" fail without asking the core service.
    root.write("/tmp/tmp_diagnostic", "");
    EXPECT_EQ(post("/6310", "").out, kTextHeader + "Failed");
    EXPECT_TRUE(core.journal(3528).empty());
    ::unlink(root.path("/tmp/tmp_diagnostic").c_str());

    // A path with a blank, answered by a script.
    root.write("/tmp/diag file.tgz", "DIAG");
    // The scripted reply is 8 zero bytes, then the NUL-terminated path, hex-encoded for the
    // script.
    std::string reply(8, '\0');
    reply += std::string("/tmp/diag file.tgz") + '\0';
    std::string hex;
    for (unsigned char c : reply) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    core.script(3528, "data=" + hex);
    auto r = post("/6310", "");
    // The path comes back percent-encoded: '/' becomes %2F and the blank becomes %20.
    EXPECT_EQ(r.out, kTextHeader + "OK/%2Ftmp%2Fdiag%20file.tgz\r\n");
    auto j = core.journal(3528);
    ASSERT_EQ(j.size(), 1u);
    // The request to 3528 names the folder "/tmp", padded with NULs to 64 bytes.
    EXPECT_EQ(j[0].data, std::string("/tmp") + std::string(60, '\0'));

    root.write("/tmp/other", "OTHER");
    // Refused: the encoded name of a different file, a path with "..", and a path outside "/tmp".
    // The other file is left as it was.
    for (const char *refused : {"%2Ftmp%2Fother", "/tmp/../tmp/diag%20file.tgz", "/etc/passwd"})
        EXPECT_EQ(post("/6311", refused).out, "") << refused;
    EXPECT_EQ(root.read("/tmp/other"), "OTHER");

    // A download sends the file and removes it. A new file written later under the same name is
    // refused and kept.
    r = post("/6311", "%2Ftmp%2Fdiag%20file.tgz");
    EXPECT_EQ(r.out, "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= diag "
                     "file.tgz\r\n\r\nDIAG");
    EXPECT_FALSE(root.exists("/tmp/diag file.tgz"));
    root.write("/tmp/diag file.tgz", "AGAIN");
    EXPECT_EQ(post("/6311", "%2Ftmp%2Fdiag%20file.tgz").out, ""); // a second download
    EXPECT_EQ(root.read("/tmp/diag file.tgz"), "AGAIN");

    // Without a script the core service writes a real file.
    core.remove_script(3528);
    r = post("/6310", "");
    ASSERT_EQ(r.out.compare(0, kTextHeader.size() + 3, kTextHeader + "OK/"), 0) << r.out;
    // Dropping the header, "OK/" and the trailing "\r\n" leaves the encoded path to ask for.
    std::string enc = r.out.substr(kTextHeader.size() + 3);
    enc = enc.substr(0, enc.size() - 2);
    r = post("/6311", enc);
    EXPECT_NE(r.out.find("diagnosis of coresvc"), std::string::npos) << r.out;
}
// A link planted at the exported file's name is not followed: what it
// names is not sent, and the link and its target stay.
TEST_F(Access, ALinkAtTheDiagnosisFilesNameIsNotFollowed) {
    // The exported name is recorded in webcgi's folder, which is made 0700. A link to a file
    // outside "/tmp" is then planted at that name.
    root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tgz");
    ASSERT_EQ(chmod(root.path("/var/run/webcgi").c_str(), 0700), 0);
    root.write("/mnt/secret", "SECRET");
    ASSERT_EQ(symlink(root.path("/mnt/secret").c_str(), root.path("/tmp/diag.tgz").c_str()), 0);
    const ProcessResult r = post("/6311", "%2Ftmp%2Fdiag.tgz");
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
    EXPECT_EQ(r.out, "");
    struct stat st {};
    EXPECT_TRUE(lstat(root.path("/tmp/diag.tgz").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(root.read("/mnt/secret"), "SECRET");
}
} // namespace
