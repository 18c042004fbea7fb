// A camera's alarm input and audio alarm (stored targets, relayed parameters,
// log rows) and its motion map.
#include "camdet_test.h"
#include "camdet_records.h"
#include "log_record.h"

#include <cstring>

namespace {

class CamdetIo : public CamdetTest {
protected:
    // Returns the i-th REQUEST_WRITE_LOG message as a log_info. When there are too few messages it
    // fails the test and returns a zeroed record, and a message of another size is also left
    // zeroed.
    log_info logged(size_t i = 0) {
        log_info e{};
        auto j = core.journal(REQUEST_WRITE_LOG);
        EXPECT_GT(j.size(), i);
        if (j.size() > i && j[i].data.size() == sizeof e)
            std::memcpy(&e, j[i].data.data(), sizeof e);
        return e;
    }
};

// Copies at most sizeof(T) bytes, so a string of the wrong size cannot overrun rec, and flags any
// size mismatch.
template <class T> T record_of(const std::string &bytes) {
    T rec{};
    EXPECT_EQ(bytes.size(), sizeof rec);
    std::memcpy(&rec, bytes.data(), std::min(bytes.size(), sizeof rec));
    return rec;
}

TEST_F(CamdetIo, GettersAnswerTheCameraRecord) {
    ipc_cameraio_info io{};
    io.camId = 3;
    io.enable = 1;
    io.type = 2;
    io.triActions = 5;
    std::memset(io.triChannels, '1', 64); // no terminating NUL before the record's padding
    ipc_volumedetect_info vd{};
    vd.camId = 4;
    vd.enable = 1;
    vd.type = 1;
    vd.volume = 60;
    vd.duration = 7;
    vd.onEvent = 1;
    vd.offEvent = 0;
    vd.ongoingEvent = 1;
    vd.triActions = 9;
    std::strcpy(vd.triChannels, "0101");
    core.script(REQUEST_GET_IPC_CAMERAIO, "data=" + hex_of(io));
    core.script(REQUEST_GET_IPC_VOLUMEDETECT, "data=" + hex_of(vd));
    // All 64 '1' characters come back, so the text is read up to the end of the field rather than
    // up to a NUL.
    EXPECT_EQ(post("/6090", "3").out, kJson +
                                          R"({ "camId": 3, "enable": 1, "type": 2, "triActions": 5, "triChannels": ")" +
                                          std::string(64, '1') + R"(" })");
    EXPECT_EQ(post("/6092", "4").out,
              kJson + R"({ "camId": 4, "enable": 1, "type": 1, "volume": 60, "duration": 7, "onEvent": 1, )"
                      R"("offEvent": 0, "ongoingEvent": 1, "triActions": 9, "triChannels": "0101" })");
    // Each getter sends only the channel number taken from the bare-number body.
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_CAMERAIO).at(0).data, le32(3));
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_VOLUMEDETECT).at(0).data, le32(4));

    // No answer, or less than one record: the JSON error after the wait.
    for (const char *script : {"none", "short=1"}) {
        core.script(REQUEST_GET_IPC_CAMERAIO, script);
        core.script(REQUEST_GET_IPC_VOLUMEDETECT, script);
        EXPECT_EQ(post_unanswered("/6090", "3").out, kJsonError) << script;
        EXPECT_EQ(post_unanswered("/6092", "3").out, kJsonError) << script;
    }
    // A body naming no channel 0..63 gets nothing and asks nothing.
    core.clear_journal();
    // Out-of-range, non-numeric, empty and overflowing bodies all get an empty reply.
    for (const char *body : {"64", "-1", "x", "", "99999999999999999999"}) {
        EXPECT_EQ(post("/6090", body).out, "") << body;
        EXPECT_EQ(post("/6092", body).out, "") << body;
    }
    EXPECT_TRUE(core.journal().empty());
}

TEST_F(CamdetIo, CameraioSetStoresNotifiesAndLogs) {
    const std::string chn = chn_text({0, 2, 31, 40, 63});
    ASSERT_EQ(
        post("/6091", R"({"camId": 5, "enable": 1, "type": 3, "triActions": 6, "triChannels": ")" + chn + "\"}").out,
        kText + "OK");
    // After the store write come exactly two messages to the core: the camera notice, then the log
    // entry.
    EXPECT_EQ(codes(), (std::vector<int32_t>{REQUEST_SET_IPC_CAMERAIO, REQUEST_WRITE_LOG}));
    // The notice carries only camId, enable and type.
    const cameraio_notice n{5, 1, 3};
    EXPECT_EQ(hex_of(core.journal(REQUEST_SET_IPC_CAMERAIO).at(0).data), hex_of(n));
    const cameraio rec = stored(read_cameraio, 5);
    EXPECT_EQ(rec.camId, 5);
    EXPECT_EQ(rec.enable, 1);
    EXPECT_EQ(rec.triActions, 6);
    EXPECT_EQ(std::string(rec.triChannels), chn); // all 64 characters
    // The mask holds only channels 0 to 31: 1 | 4 | 0x80000000 gives 0x80000005, and channels 40
    // and 63 appear only in the text.
    EXPECT_EQ(rec.tri_channels_mask, (1u << 0) | (1u << 2) | (1u << 31));
    const log_info e = logged();
    EXPECT_EQ(e.subType, 204);
    EXPECT_EQ(e.parameter, CAMERAIO_LOG_PARAMETER);
    // The log's chanNo is camId plus one, so 5 gives 6.
    EXPECT_EQ(e.chanNo, 6);
}

TEST_F(CamdetIo, VolumedetectSetStoresNotifiesAndLogs) {
    ASSERT_EQ(post("/6093", R"({"camId": 2, "enable": 0, "type": 1, "volume": 50, "duration": 4, "onEvent": 1,
                                "offEvent": 2, "ongoingEvent": 3, "triActions": 8, "triChannels": "0011"})")
                  .out,
              kText + "OK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{REQUEST_SET_IPC_VOLUMEDETECT, REQUEST_WRITE_LOG}));
    // The notice carries every field except triActions and triChannels.
    const volumedetect_notice n{2, 0, 1, 50, 4, 1, 2, 3};
    EXPECT_EQ(hex_of(core.journal(REQUEST_SET_IPC_VOLUMEDETECT).at(0).data), hex_of(n));
    // The stored record keeps camId, triActions, the channel text and its mask, and leaves enable
    // and the other fields zero; "0011" sets channels 2 and 3, so the mask is 4 + 8 = 0xC.
    volumedetect want{};
    want.camId = 2;
    want.triActions = 8;
    want.tri_channels_mask = 0xC;
    std::strcpy(want.triChannels, "0011");
    EXPECT_EQ(hex_of(stored(read_volumedetect, 2)), hex_of(want));
    const log_info e = logged();
    EXPECT_EQ(e.parameter, VOLUMEDETECT_LOG_PARAMETER);
    // chanNo is again camId plus one, so 2 gives 3.
    EXPECT_EQ(e.chanNo, 3);
}

TEST_F(CamdetIo, SettersRefuseBadBodiesWithoutAReply) {
    const std::string io = R"({"camId": 1, "enable": 1, "type": 0, "triActions": 0, "triChannels": "1"})";
    const std::string vd = R"({"camId": 1, "enable": 1, "type": 0, "volume": 1, "duration": 1, "onEvent": 1,
                               "offEvent": 1, "ongoingEvent": 1, "triActions": 0, "triChannels": "1"})";
    // Replaces the first occurrence of from in a copy of body, so each case differs from a good
    // body by one edit.
    auto edit = [](std::string body, const std::string &from, const std::string &to) {
        return body.replace(body.find(from), from.size(), to);
    };
    // A bad value (enable 2 or -1, type -1, camId 64, volume -1), a missing field or an unreadable
    // body each gets an empty reply.
    struct Case {
        const char *path;
        std::string body;
    } cases[] = {
        {"/6091", edit(io, R"("enable": 1)", R"("enable": 2)")},
        {"/6091", edit(io, R"("type": 0)", R"("type": -1)")},
        {"/6091", edit(io, R"("camId": 1)", R"("camId": 64)")},
        {"/6091", edit(io, R"("triActions": 0, )", "")},
        {"/6091", edit(io, R"(, "triChannels": "1")", "")},
        {"/6091", "not json"},
        {"/6093", edit(vd, R"(, "ongoingEvent": 1)", "")},
        {"/6093", edit(vd, R"("volume": 1)", R"("volume": -1)")},
        {"/6093", edit(vd, R"("enable": 1)", R"("enable": -1)")},
        {"/6093", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(post(c.path, c.body).out, "") << c.path << " " << c.body;
    }
    // No message is sent for any refused body.
    EXPECT_TRUE(core.journal().empty());
    // Nothing stored: channel 1 reads as the empty record.
    EXPECT_EQ(stored(read_cameraio, 1).triChannels[0], '\0');
    EXPECT_EQ(stored(read_volumedetect, 1).triChannels[0], '\0');
    // The good bodies pass.
    EXPECT_EQ(post("/6091", io).out, kText + "OK");
    EXPECT_EQ(post("/6093", vd).out, kText + "OK");
}

TEST_F(CamdetIo, MotionMap) {
    ipc_motion_map_info m{};
    m.enable = 1;
    std::memset(m.map, 'f', sizeof m.map); // a whole map carries no NUL
    m.sensitivity = 6;
    m.chnid = 9;
    m.result = 0;
    m.modelType = 2;
    m.fishdisplay = 3;
    m.fishtransfer = 4;
    m.fishinstall = 5;
    core.script(REQUEST_GET_IPC_MOTION_MAP, "data=" + hex_of(m));
    // All 300 'f' come back, read to the end of the field.
    EXPECT_EQ(post("/6098", R"({"id": 9})").out,
              kJson + R"({ "map": ")" + std::string(300, 'f') +
                  R"(", "sensitivity": 6, "result": 0, "enable": 1, "modelType": 2, "fishdisplay": 3, )"
                  R"("fishtransfer": 4, "fishinstall": 5 })");
    EXPECT_EQ(core.journal(REQUEST_GET_IPC_MOTION_MAP).at(0).data, le32(9));
    // Unlike the camera io getters, the motion map answers the text error when the core sends no
    // reply or a short one.
    for (const char *script : {"none", "short=331"}) {
        core.script(REQUEST_GET_IPC_MOTION_MAP, script);
        EXPECT_EQ(post_unanswered("/6098", R"({"id": 9})").out, kTextError) << script;
    }
    core.clear_journal();
    // An id outside 0..63, a missing id or a non-JSON body gets an empty reply and sends nothing.
    for (const char *body : {R"({"id": 64})", R"({"id": -1})", "{}", "x"})
        EXPECT_EQ(post("/6098", body).out, "") << body;
    EXPECT_TRUE(core.journal().empty());
}

} // namespace
