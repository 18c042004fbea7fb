// Alarm sounds end to end: uploads, names in URL-safe Base64, the requests
// to the core service and the log entries of answered changes.
#include "bytes_text.h"
#include "misc_fixture.h"
#include "text_codec.h"

#include <cstring>
#include <utility>

namespace {
std::string enc(const std::string &plain) {
    char out[256];
    // On a non-positive result "" is returned, so a failed encoding shows up as a mismatched name;
    // the 256-byte buffer caps the size of the output.
    return base64EncodeUrl(out, sizeof out, plain.data(), int(plain.size())) > 0 ? out : "";
}

std::string sound_record(int id, int enable, const std::string &name) {
    // 136 bytes: id at offset 0, enable at offset 4 and the name from offset 8, cut to 127 bytes
    // so that at least one zero byte always ends it.
    std::string r(136, '\0');
    std::memcpy(&r[0], &id, 4);
    std::memcpy(&r[4], &enable, 4);
    std::memcpy(&r[8], name.data(), std::min<size_t>(name.size(), 127));
    return r;
}

using Audio = MiscTest;

// An accepted upload must reply with its encoded name and leave the content at "/tmp/" plus that
// name; a refused one replies with an error and creates no such file. In neither case does a file
// appear under the name that was sent.
TEST_F(Audio, UploadKeepsWavFilesUnderTheirEncodedName) {
    struct Case {
        std::string file_name;
        bool ok;
        std::string query = "";
    } cases[] = {{"bell.wav", true},
                 {"SIREN.WAV", true},
                 {"song.mp3", false},
                 {"door & bell.wav", true}, // the upload road's separator in the name
                 {"chime.wav", true, "param:abc"},
                 {"horn & x.wav", true, "param:abc"},
                 // Encodes to "cgicLndhdg", a name of the upload road's temporary files.
                 {std::string("\x72\x08\x9c.wav"), false}};
    for (const auto &c : cases) {
        // Every case sends the same content; the query text, when given, does not change whether
        // the upload is accepted.
        auto r = upload("/6321", c.file_name, "RIFF....WAVE", c.query);
        const std::string e = enc(c.file_name);
        if (c.ok) {
            EXPECT_EQ(r.out, kTextHeader + "CGI OK status:[0], data:[" + e + "]") << c.file_name;
            EXPECT_EQ(root.read("/tmp/" + e), "RIFF....WAVE") << c.file_name;
        } else {
            EXPECT_EQ(r.out, kTextHeader + "CGI ERROR status:[-1], data:[]") << c.file_name;
            EXPECT_FALSE(root.exists("/tmp/" + e)) << c.file_name;
        }
        EXPECT_FALSE(root.exists("/tmp/" + c.file_name)) << c.file_name;
    }
}

TEST_F(Audio, UploadRouteNeverTouchesAFileItDidNotPlace) {
    root.write("/tmp/other.wav", "KEEP");
    // The body names an existing file, but the route only keeps uploads, so it refuses the request
    // and the file stays as it was.
    auto r = post("/6321", "/tmp/other.wav");
    EXPECT_EQ(r.out, kTextHeader + "CGI ERROR status:[-1], data:[]");
    EXPECT_EQ(root.read("/tmp/other.wav"), "KEEP");
    EXPECT_FALSE(root.exists("/tmp/" + enc("other.wav")));
}

// "/tmp" is RAM: of the sounds uploaded and never added at most four wait
// there, and an upload above 8 MiB is refused before it is read.
TEST_F(Audio, UploadsThatAreNeverAddedGo) {
    auto sent = [&](const std::string &name) {
        auto r = upload("/6321", name, "RIFF" + name);
        EXPECT_EQ(r.out, kTextHeader + "CGI OK status:[0], data:[" + enc(name) + "]") << name;
    };
    auto waiting = [&](std::initializer_list<const char *> names) {
        std::string have;
        for (const char *n : names)
            have += root.exists("/tmp/" + enc(n)) ? std::string(n) + " " : "";
        return have;
    };
    // With four uploads waiting, the fifth removes the oldest, so "1.wav" goes.
    for (const char *n : {"1.wav", "2.wav", "3.wav", "4.wav"})
        sent(n);
    sent("5.wav");
    EXPECT_EQ(waiting({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}), "2.wav 3.wav 4.wav 5.wav ");
    // Sending "3.wav" again keeps four waiting, but it is now the newest, so "6.wav" removes
    // "2.wav" instead.
    sent("3.wav"); // sent again: the newest now
    sent("6.wav");
    EXPECT_EQ(waiting({"2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}), "3.wav 4.wav 5.wav 6.wav ");

    // An added sound is the core service's, and leaves room for one more.
    auto a = post("/6322", "{\"uploadName\":\"" + enc("5.wav") + "\",\"name\":\"Door\"}");
    EXPECT_EQ(a.out, kJsonHeader + "{ \"status\": 0 }");
    sent("7.wav");
    sent("8.wav");
    EXPECT_EQ(waiting({"3.wav", "5.wav", "6.wav", "7.wav", "8.wav"}), "3.wav 6.wav 7.wav 8.wav ");
    sent("9.wav");
    EXPECT_EQ(waiting({"3.wav", "6.wav", "7.wav", "8.wav", "9.wav"}), "6.wav 7.wav 8.wav 9.wav ");
    // The added sound keeps its content under the encoded display name, and no later upload
    // removed it.
    EXPECT_EQ(root.read("/tmp/" + enc("Door")), "RIFF5.wav");

    // (8 << 20) + 1 is 8388609 bytes, one byte over 8 MiB, so the upload is refused with 413; no
    // file appears and the four waiting uploads stay.
    auto big = upload("/6321", "big.wav", std::string((8 << 20) + 1, 'w'));
    EXPECT_EQ(big.out, "Status: 413 Payload Too Large\r\n" + kTextHeader + "upload too large\n");
    EXPECT_FALSE(root.exists("/tmp/big.wav"));
    EXPECT_FALSE(root.exists("/tmp/" + enc("big.wav")));
    EXPECT_EQ(waiting({"6.wav", "7.wav", "8.wav", "9.wav"}), "6.wav 7.wav 8.wav 9.wav ");
}

TEST_F(Audio, AddRenamesTheUploadAndAsksTheCoreService) {
    const std::string up = enc("bell.wav");
    root.write("/tmp/" + up, "WAV");
    // The add must rename the upload to the encoded display name, send one 128-byte request for
    // 4013 beginning with that name, and leave exactly one logged(204, 925) entry.
    auto r = post("/6322", "{\"uploadName\":\"" + up + "\",\"name\":\"Door bell\"}");
    EXPECT_EQ(r.out, kJsonHeader + "{ \"status\": 0 }");
    EXPECT_EQ(root.read("/tmp/" + enc("Door bell")), "WAV");
    auto j = core.journal(4013);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].size, 128u);
    EXPECT_EQ(std::string(j[0].data.c_str()), enc("Door bell"));
    EXPECT_EQ(logged(204, 925), 1);
}

TEST_F(Audio, AddRefusesBadNamesAndMovesNothing) {
    root.write("/tmp/" + enc("a.wav"), "A");
    root.write("/tmp/websession", "S");
    root.write("/tmp/a.wav", "W");
    // Refused bodies: a name with a slash, "..", a file that enc did not produce, a name with no
    // upload, a 100-character display name, and text that is not JSON.
    const std::string cases[] = {
        "{\"uploadName\":\"x/" + enc("a.wav") + "\",\"name\":\"n\"}",
        "{\"uploadName\":\"..\",\"name\":\"n\"}",
        "{\"uploadName\":\"websession\",\"name\":\"n\"}", // the system's own file
        "{\"uploadName\":\"a.wav\",\"name\":\"n\"}",      // not an encoded name
        "{\"uploadName\":\"" + enc("gone.wav") + "\",\"name\":\"n\"}",
        "{\"uploadName\":\"" + enc("a.wav") + "\",\"name\":\"" + std::string(100, 'x') + "\"}", // too long
        "not json",
    };
    // Each body gets kJsonError, the files placed above stay as they were, and there is no 4013
    // request and no log entry.
    for (const auto &body : cases)
        EXPECT_EQ(post("/6322", body).out, kJsonError) << body;
    EXPECT_EQ(root.read("/tmp/" + enc("a.wav")), "A");
    EXPECT_EQ(root.read("/tmp/websession"), "S");
    EXPECT_TRUE(core.journal(4013).empty());
    EXPECT_EQ(logged(204, 925), 0);
}

TEST_F(Audio, DeleteSendsOnlyMasksNamingAFile) {
    // 1024 sets only bit 10 and names none of ids 0 to 9, so it is refused; 1025 also sets bit 0
    // and is sent on whole as four bytes.
    EXPECT_EQ(post("/6323", "{\"idMask\":1024}").out, kJsonError);
    EXPECT_TRUE(core.journal(4014).empty());
    EXPECT_EQ(post("/6323", "{\"idMask\":1025}").out, kJsonHeader + "{ \"status\": 0 }");
    auto j = core.journal(4014);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(le_at(j[0].data, 0, 4), 1025);
    EXPECT_EQ(logged(204, 925), 1);
}

TEST_F(Audio, RenameAndPlay) {
    // The core service is scripted to answer 4015 with -2, and the route must pass that value on
    // as its status.
    core.script(4015, "data=" + le32_hex(uint32_t(-2)));
    EXPECT_EQ(post("/6324", "{\"id\":3,\"name\":\"Gong\"}").out, kJsonHeader + "{ \"status\": -2 }");
    auto j = core.journal(4015);
    ASSERT_EQ(j.size(), 1u);
    // The rename must send a full record holding id 3, enable 1 and the encoded new name.
    EXPECT_EQ(j[0].data, sound_record(3, 1, enc("Gong")));
    EXPECT_EQ(post("/6325", "{\"id\":4}").out, kJsonHeader + "{ \"status\": 0 }");
    ASSERT_EQ(core.journal(4016).size(), 1u);
    EXPECT_EQ(le_at(core.journal(4016)[0].data, 0, 4), 4);
    EXPECT_EQ(logged(204, 925), 1); // the rename only: playing logs nothing
}

TEST_F(Audio, RenameAndPlayRefuseIdsOutsideTheTenFiles) {
    // Ids 10, -1 and the lowest int all lie outside 0 to 9; none of them may reach the core
    // service or be logged.
    const std::pair<const char *, const char *> cases[] = {
        {"/6324", "{\"id\":10,\"name\":\"Gong\"}"}, {"/6324", "{\"id\":-1,\"name\":\"Gong\"}"},
        {"/6325", "{\"id\":10}"},                    {"/6325", "{\"id\":-2147483648}"},
    };
    for (const auto &[path, body] : cases)
        EXPECT_EQ(post(path, body).out, kJsonError) << path << " " << body;
    EXPECT_TRUE(core.journal(4015).empty());
    EXPECT_TRUE(core.journal(4016).empty());
    EXPECT_EQ(logged(204, 925), 0);
    // The last file is still one.
    EXPECT_EQ(post("/6325", "{\"id\":9}").out, kJsonHeader + "{ \"status\": 0 }");
    EXPECT_EQ(core.journal(4016).size(), 1u);
}

TEST_F(Audio, ListShowsEnabledSlotsWithDecodedNames) {
    std::string data;
    for (int i = 0; i < 10; ++i) {
        // Only slots 1, 4 and 7 are enabled, so only they are listed.
        const int enable = (i == 1 || i == 4 || i == 7) ? 1 : 0;
        // The name of slot 4 is not valid Base64, so its list entry carries no "name" at all.
        data += sound_record(i, enable, i == 4 ? "*not base64*" : enc("sound " + std::to_string(i)));
    }
    core.script(4012, "data=" + hex(data));
    auto r = post("/6320", "");
    EXPECT_EQ(r.out, kJsonHeader + "{ \"audioFileList\": [ { \"id\": 1, \"enable\": 1, \"name\": \"sound 1\" }, "
                                   "{ \"id\": 4, \"enable\": 1 }, { \"id\": 7, \"enable\": 1, \"name\": \"sound 7\" } ], "
                                   "\"status\": 0 }");
}
} // namespace
