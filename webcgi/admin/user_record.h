// The settings store's user-account record (100 slots, ids 0..99).
#pragma once
#include <cstddef>
#include <cstdint>

// Slot ids run 0..99. add_user treats row i of read_users as slot i and takes the lowest row that
// is not enabled.
#define USER_MAX_COUNT 100
#define USER_NAME_SIZE 64
#define USER_PASSWORD_SIZE 36
// Channel texts hold one character per channel, '1' meaning set. user_chn_mask turns only the
// first 32 of them into bits.
#define USER_CHN_TEXT_SIZE 65
// One flag per right, in the order of user_local_right_keys and user_remote_right_keys.
// user_remote_right_bits makes flag n into bit n, so only bits 0..9 are used.
#define USER_RIGHT_COUNT 10
// Names are compared with at most this many characters.
#define USER_NAME_MATCH_LEN 31
// An MD5 digest is 16 bytes, so its hexadecimal text is 32 characters, which fits the 36-byte
// password field with its terminator.
#define USER_DIGEST_LEN 32

struct user {
    int32_t id;
    int32_t enable;
    char name[USER_NAME_SIZE];
    char password[USER_PASSWORD_SIZE]; // MD5 digest of the password, hexadecimal text
    int32_t type;                      // 0..3; 0 administrator, 3 refused at login
    char localliveview[USER_CHN_TEXT_SIZE];
    char localplayback[USER_CHN_TEXT_SIZE];
    char remoteliveview[USER_CHN_TEXT_SIZE];
    char remoteplayback[USER_CHN_TEXT_SIZE];
    char reserved[33];
    char added_mark[19]; // "0" on an added account
    int32_t local_rights[USER_RIGHT_COUNT];
    int32_t remote_rights[USER_RIGHT_COUNT];
    int32_t permission;
    int32_t remotePermission;
    uint32_t localliveview_mask;
    uint32_t localplayback_mask;
    uint32_t remoteliveview_mask;
    uint32_t remoteplayback_mask;
};
// The asserts pin the stored layout. The 65-byte texts follow each other unpadded (112, 177, 242,
// 307), and reserved plus added_mark (33 + 19 from 372) end at 424, so the int arrays start
// 4-aligned.
static_assert(sizeof(user) == 528);
static_assert(offsetof(user, enable) == 4);
static_assert(offsetof(user, name) == 8);
static_assert(offsetof(user, password) == 72);
static_assert(offsetof(user, type) == 108);
static_assert(offsetof(user, localliveview) == 112);
static_assert(offsetof(user, localplayback) == 177);
static_assert(offsetof(user, remoteliveview) == 242);
static_assert(offsetof(user, remoteplayback) == 307);
static_assert(offsetof(user, reserved) == 372);
static_assert(offsetof(user, added_mark) == 405);
static_assert(offsetof(user, local_rights) == 424);
static_assert(offsetof(user, remote_rights) == 464);
static_assert(offsetof(user, permission) == 504);
static_assert(offsetof(user, remotePermission) == 508);
static_assert(offsetof(user, localliveview_mask) == 512);
static_assert(offsetof(user, remoteplayback_mask) == 524);

