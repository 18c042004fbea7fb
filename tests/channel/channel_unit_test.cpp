/*
 * Checks pieces of the channel library that need no running core service. It covers the poll count
 * each request code waits, cgi_start_ipc given no callback and cgi_init_log_info given no entry.
 * It also checks how kxfs_log_pack_detail packs a detail record into a log entry.
 */
#include "cgi_ipc.h"
#include "kxfs.h"
#include "log_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Each row lists the codes expected to wait that many polls. Unlisted codes, including 0, -5 and
// 99999, get the default of 1000.
TEST(WaitCount, EveryListedCodeAndTheDefault) {
    struct Row {
        int polls;
        std::vector<int> codes;
    } rows[] = {
        {1000, {0, 1, 1213, 3101, 3199, 3206, 3403, 3485, 3701, 99999, -5}},
        {1500, {3700, 3702}},
        {3000, {1153, 1171, 3102, 3104, 3223, 3259, 3263, 3360, 3365, 3401, 3535}},
        {6000, {1701, 1713, 1716, 3200, 3201, 3202, 3203, 3204, 3205, 3227, 3402, 3409, 3420, 3440, 3528}},
        {15000, {3230, 3350, 3434, 3494, 3495}},
        {30000, {3379}},
    };
    for (const auto &row : rows)
        for (int code : row.codes)
            EXPECT_EQ(get_ipc_wait_count(code), row.polls) << code;
}

void never_called(void *, const ipc_msg_header *, const void *) { ADD_FAILURE() << "delivered"; }

TEST(StartIpc, NullCallbackSendsNothingAndLeavesTheFlag) {
    // Setting the flag to a non-zero value first shows whether the refused call touched it. It is
    // reset to 0 afterwards so later tests start clear.
    g_callback_done.store(5);
    EXPECT_EQ(cgi_start_ipc(nullptr, 1001, 0, nullptr, 0), -1);
    EXPECT_EQ(g_callback_done.load(), 5);
    g_callback_done.store(0);
    (void)never_called;
}

TEST(LogInfo, NullEntry) { EXPECT_EQ(cgi_init_log_info(nullptr), -1); }

TEST(KxfsDetail, PacksTheKnownTypesAndRefusesTheRest) {
    struct Case {
        int type, size;
        bool ok;
    } cases[] = {
        {111, 176, true}, {101, 208, true}, {110, 208, true}, {102, 72, true}, {107, 20, true},
        {111, 175, false}, {102, 208, false}, {999, 20, false}, {0, 0, false},
    };
    std::vector<unsigned char> record(208);
    // Each byte gets a distinct value, so a shifted or partial copy shows up.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<unsigned char>(0xa0 + i);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        log_info entry;
        // Filling the entry with 0x5a makes any write visible. A refused pack must leave every
        // byte as it was.
        memset(&entry, 0x5a, sizeof entry);
        log_info before = entry;
        int rc = kxfs_log_pack_detail(&entry, c.type, record.data(), c.size);
        if (!c.ok) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(memcmp(&entry, &before, sizeof entry), 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // A packed detail is the type and the size as two int32s, followed by the record. Type 111
        // with 176 bytes therefore gives size 184, and the rest of detail must be zero.
        EXPECT_EQ(entry.size, 8 + c.size);
        int32_t head[2];
        memcpy(head, entry.detail, sizeof head);
        EXPECT_EQ(head[0], c.type);
        EXPECT_EQ(head[1], c.size);
        EXPECT_EQ(memcmp(entry.detail + 8, record.data(), size_t(c.size)), 0);
        for (size_t i = 8 + size_t(c.size); i < LOG_DETAIL_SIZE; ++i)
            ASSERT_EQ(entry.detail[i], 0) << i;
        // nothing outside size and detail changes
        EXPECT_EQ(memcmp(&entry, &before, offsetof(log_info, size)), 0);
        EXPECT_EQ(memcmp(entry.reserved3, before.reserved3, sizeof entry.reserved3), 0);
    }
    // A null entry or a null record is refused as well.
    EXPECT_EQ(kxfs_log_pack_detail(nullptr, 111, record.data(), 176), -1);
    log_info entry{};
    EXPECT_EQ(kxfs_log_pack_detail(&entry, 111, nullptr, 176), -1);
}
} // namespace
