// The configuration tool stand-in: an export imports back whole; anything
// else is refused and changes nothing.
#include "network_test.h"
#include "syscall_trace.h"

namespace {

class Kxprofile : public NetworkTest {
protected:
    ProcessResult tool(const std::vector<std::string> &args) {
        return run_process(built_program("platform/kxprofile/kxprofile"), args, {{"NVR_ROOT", root.dir()}}, "");
    }
};

TEST_F(Kxprofile, ExportImportsBackAndOtherFilesAreRefused) {
    set_param("max_cameras", "16");
    network n{};
    set_text(n.hostName, "exported");
    in_store([&] { ASSERT_EQ(write_network(VODAVED_DB, &n), 0); });
    ASSERT_EQ(tool({"-e", root.path("/tmp")}).exit_code, 0);
    const std::string note = root.read("/tmp/.export_down_file");
    EXPECT_TRUE(note.size() == std::string("/tmp/config_YYYYmmddHHMMSS.db").size() &&
                note.compare(0, 12, "/tmp/config_") == 0 && note.compare(note.size() - 3, 3, ".db") == 0)
        << note;
    const std::string exported = root.path(note);

    set_param("max_cameras", "8");
    set_text(n.hostName, "changed");
    in_store([&] { ASSERT_EQ(write_network(VODAVED_DB, &n), 0); });
    root.write("/tmp/cert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    std::string truncated = root.read(note).substr(0, 300);
    root.write("/tmp/truncated.bin", truncated);
    for (const char *name : {"/tmp/cert.pem", "/tmp/truncated.bin", "/tmp/missing.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tool({"-i", root.path(name)}).exit_code, 1);
        EXPECT_EQ(param_int("max_cameras"), 8);
    }

    auto r = tool({"-i", exported});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(param_int("max_cameras"), 16);
    EXPECT_STREQ(single(read_network).hostName, "exported");
    EXPECT_EQ(tool({"-x"}).exit_code, 2);
}

// The export's copy in "/tmp", where anyone can plant a name, is a file the
// tool creates new (O_EXCL), and no other file of the folder is created
// for it (a journal beside it): the export arrives at its name by a rename.
TEST_F(Kxprofile, TheExportsCopyIsCreatedNewAndMovedIntoItsName) {
    std::string why;
    const std::string strace = strace_program(why);
    if (strace.empty())
        GTEST_SKIP() << why;
    const std::string trace = root.path("/mnt/export.trace");
    const ProcessResult r =
        run_process(strace, strace_args(trace, "open,openat,creat,rename,renameat,renameat2",
                                        built_program("platform/kxprofile/kxprofile"), {"-e", root.path("/tmp")}),
                    {{"NVR_ROOT", root.dir()}}, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = trace_lines(trace);
    const std::string tmp = "\"" + root.path("/tmp") + "/";
    size_t created = 0;
    for (size_t at = 0; (at = find_call(lines, {tmp, "O_CREAT"}, at)) != std::string::npos; ++at) {
        if (lines[at].find(tmp + ".export_down_file") != std::string::npos)
            continue; // the note, written through a file of its own
        ++created;
        // O_EXCL: a name that stands already, a link too, is not opened.
        EXPECT_NE(lines[at].find("O_EXCL"), std::string::npos) << lines[at];
    }
    EXPECT_GE(created, 1u) << trace_text(lines);
    const std::string note = root.read("/tmp/.export_down_file");
    EXPECT_NE(find_call(lines, {"rename", "\"" + root.path(note) + "\""}), std::string::npos) << trace_text(lines);
}
} // namespace
