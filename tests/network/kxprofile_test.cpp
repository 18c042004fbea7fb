// The configuration tool stand-in: an export imports back whole; anything
// else is refused and changes nothing.
#include "network_test.h"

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

} // namespace
