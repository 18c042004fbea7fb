// The "/vb.htm" options end to end: the exact response bytes, the settings
// they write, the chip program's record and the OEM reset's effects.
#include "misc_fixture.h"
#include "vodaved.h"

#include <sys/stat.h>

#include <set>
#include <string>

namespace {
// The chip program is a shell stub that reads and writes /chip.txt in the root; vb() returns the
// output of a GET on "/vb.htm", and param() reads one stored setting.
class VbOptions : public MiscTest {
protected:
    void SetUp() override {
        MiscTest::SetUp();
        // The chip program: "-r 32" prints the record, a record argument stores it.
        root.write("/chip.txt", "KXN000001H01E0000001S00000000001");
        // With "-r", the stub prints a version line and then "Read old:" followed by the record;
        // any other first argument overwrites the record without a newline.
        root.fake_program("kxchip_update", "#!/bin/sh\nd=$(dirname \"$0\")/..\n"
                                           "if [ \"$1\" = -r ]; then echo \"chip v1\"; echo \"Read old:$(cat $d/chip.txt)\";"
                                           " else printf %s \"$1\" > $d/chip.txt; fi\n");
    }
    std::string vb(const std::string &query) { return get("/vb.htm", query).out; }
    std::string param(const char *key) {
        ScopedRootEnv env(root.dir());
        char v[256];
        int r = get_param_value(VODAVED_DB, key, v, sizeof v, "<none>");
        vdb_close_all();
        return r == 0 ? v : "<none>";
    }
};

std::string text(const std::string &t) { return kTextHeader + t; }

// Options run left to right, each adding its own header and reply; the first unknown option ends
// the run, so "nosuch=1&decode=3" leaves decode at 2.
TEST_F(VbOptions, RepliesFollowEachOtherInOneResponse) {
    struct Case {
        std::string query, expect;
    } cases[] = {
        {"softversion", text("7x.7.0.9")},
        {"debug", text("ERROR")},
        {"decode=1&hotplug=0", text("OK") + text("OK")},
        {"decode=2&nosuch=2", text("OK") + text("ERROR")},
        {"nosuch=1&decode=3", text("ERROR")},
        {"decode=4&hotplug=" + std::string(54, '7'), text("PARAM ERROR")}, // 70 characters
        {"noequals", text("PARAM ERROR")},
        {"paratest=other", text("Param ERROR")},
        {"paratest=chipinfo", text("OK chipinfo=KXN000001H01E0000001S00000000001\n\n")}, // the line end kept,
        {"setdefault=1", ""},
        {"setlang=3", text("OK")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vb(c.query), c.expect) << c.query;
    EXPECT_EQ(param("decode"), "2");
    EXPECT_EQ(param("hdmihotplug"), "0");
    // Only "setlang=3" reaches the core, as message 4000 whose first word is 3.
    auto j = core.journal(4000);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(le_at(j[0].data, 0, 4), 3);
}

// Cases run in order, each starting from the record the one before left; an NG reply leaves the
// file unchanged, and a short accepted record is padded with zeros to 32 characters.
TEST_F(VbOptions, ChipRecordRewrites) {
    struct Case {
        std::string query, reply, record;
    } cases[] = {
        {"chipupdate=KXN1234567890123456789", "OK chipupdate", "KXN12345678901234567890000000000"},
        {"modelupdate=H2", "OK modelupdate", "KXN123456H2001234567890000000000"},
        {"modelupdate=N12", "OK modelupdate", "KXN120000H2001234567890000000000"},
        {"chipupdate=E77", "OK chipupdate", "KXN120000H2007700000890000000000"},
        {"modelupdate=H1234", "NG modelupdate", ""},
        {"chipupdate=X1", "NG chipupdate", ""},
        {"chipupdate=KXN" + std::string(30, '1'), "NG chipupdate", ""},
        {"chipupdate=KXNabcdefghijklmnopqrstuv", "OK chipupdate", "KXNabcdefghijklmnopqrstuv0000000"}, // 25 characters
    };
    std::string record = root.read("/chip.txt");
    for (const auto &c : cases) {
        EXPECT_EQ(vb(c.query), text(c.reply)) << c.query;
        if (!c.record.empty())
            record = c.record;
        EXPECT_EQ(root.read("/chip.txt"), record) << c.query;
    }
}

// A full clean copies each _bk backup into /opt/app/bin, removes the backups and oem.db, keeps
// subfolders and dot files, unpacks the web archive into www, creates three erase markers and sets
// oem_type to 0.
TEST_F(VbOptions, OemCleanRestoresTheMakersFiles) {
    root.write("/mnt/nand2/logo.jpg_bk", "LOGO");
    root.write("/mnt/nand2/gui.rcc_bk", "GUI");
    root.write("/mnt/nand2/oem.db", "DB");
    root.write("/mnt/nand2/keep/inner", "IN");
    root.write("/mnt/nand2/.hidden", "DOT"); // "*" leaves it out
    root.write("/opt/app/bin/logo.jpg", "OEMLOGO");
    // A web archive made with the host's tar.
    root.write("/src/index.html", "PAGE");
    ASSERT_EQ(system(("tar -zcf " + root.path("/opt/app/www/web.tar.gz") + " -C " + root.path("/src") +
                      " index.html")
                         .c_str()),
              0);
    // The handler runs tar and gzip from inside the root, so the host's programs are linked there.
    root.link_program("/bin/tar", "tar");
    root.link_program("/bin/gzip", "gzip");
    EXPECT_EQ(vb("oemclean"), text("OK"));
    EXPECT_EQ(root.read("/opt/app/bin/logo.jpg"), "LOGO");
    EXPECT_EQ(root.read("/opt/app/bin/gui.rcc"), "GUI");
    EXPECT_FALSE(root.exists("/mnt/nand2/oem.db"));
    EXPECT_FALSE(root.exists("/mnt/nand2/logo.jpg_bk"));
    EXPECT_EQ(root.read("/mnt/nand2/keep/inner"), "IN");
    EXPECT_EQ(root.read("/mnt/nand2/.hidden"), "DOT");
    EXPECT_EQ(root.read("/opt/app/www/index.html"), "PAGE");
    for (const char *m : {"/mnt/nand/app/eraseip", "/mnt/nand/app/eraseuser", "/mnt/nand/app/eraseall"})
        EXPECT_TRUE(root.exists(m)) << m;
    EXPECT_EQ(param("oem_type"), "0");
}

// A backup that cannot be put back (a folder stands at its place) is kept,
// with the rest of the maker's files, and the option answers ERROR.
TEST_F(VbOptions, OemCleanKeepsABackupItCouldNotPutBack) {
    // A folder stands where gui.rcc must go, so that copy fails while logo.jpg is still restored.
    root.write("/mnt/nand2/logo.jpg_bk", "LOGO");
    root.write("/mnt/nand2/gui.rcc_bk", "GUI");
    root.write("/mnt/nand2/oem.db", "DB");
    root.write("/opt/app/bin/gui.rcc/inner", "IN");
    EXPECT_EQ(vb("oemclean"), text("ERROR"));
    EXPECT_EQ(root.read("/mnt/nand2/gui.rcc_bk"), "GUI");
    EXPECT_EQ(root.read("/mnt/nand2/logo.jpg_bk"), "LOGO");
    EXPECT_EQ(root.read("/mnt/nand2/oem.db"), "DB");
    EXPECT_EQ(names_below(root.path("/opt/app/bin")),
              (std::set<std::string>{root.path("/opt/app/bin/logo.jpg"), root.path("/opt/app/bin/gui.rcc"),
                                     root.path("/opt/app/bin/gui.rcc/inner")}));
    // After a failed restore, no backup, not oem.db, and no erase marker is removed or created.
    EXPECT_FALSE(root.exists("/mnt/nand/app/eraseall"));
}
} // namespace
