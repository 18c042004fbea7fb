// Account calls over the store's user family. A name is looked up by
// comparing the stored records, so no request text ever becomes part of a
// query.
#include "user_accounts.h"
#include "system_store.h"

#include <cstring>
#include <vector>

const char *const user_local_right_keys[USER_RIGHT_COUNT] = {
    "localLiveView", "localPlayback", "localRetrieve", "localSmartAnalysis", "localEvent",
    "localCamera",   "localStorage",  "localSettings", "localStatus",        "localShutdown"};
const char *const user_remote_right_keys[USER_RIGHT_COUNT] = {
    "remoteLiveView", "remotePlayback", "remoteRetrieve", "remoteSmartAnalysis", "remoteEvent",
    "remoteCamera",   "remoteStorage",  "remoteSettings", "remoteStatus",        "remoteShutdown"};

uint32_t user_remote_right_bits(const user &u) {
    uint32_t bits = 0;
    for (int i = 0; i < USER_RIGHT_COUNT; ++i)
        if (u.remote_rights[i])
            bits |= 1u << i;
    return bits;
}

uint32_t user_chn_mask(const char *text) {
    uint32_t mask = 0;
    for (size_t i = 0; text && text[i] && i < 32; ++i)
        if (text[i] == '1')
            mask |= 1u << i;
    return mask;
}

int read_user_count(const char *database, int *count) {
    std::vector<user> records(USER_MAX_COUNT);
    int n = 0;
    if (!count || read_users(database, records.data(), &n) != 0)
        return -1;
    int enabled = 0;
    for (int i = 0; i < n; ++i)
        enabled += records[i].enable != 0;
    *count = enabled;
    return 0;
}

int read_user_by_name(const char *database, user *record, const char *name) {
    if (!database || !record || !name)
        return -1;
    std::vector<user> records(USER_MAX_COUNT);
    int n = 0;
    if (read_users(database, records.data(), &n) != 0)
        return -1;
    for (int i = 0; i < n; ++i)
        if (records[i].enable && strncmp(records[i].name, name, USER_NAME_SIZE) == 0) {
            *record = records[i];
            return 0;
        }
    return -1;
}

int add_user(const char *database, user *record) {
    if (!database || !record)
        return -1;
    // The free slot is picked and taken in one store transaction, so two
    // processes adding at once never take the same slot or store one name twice.
    return edit_users(database, [record](user *all, int n) {
        bool taken[USER_MAX_COUNT] = {};
        for (int i = 0; i < n && i < USER_MAX_COUNT; ++i) {
            taken[i] = all[i].enable != 0; // row i holds slot i, whatever its id field says
            if (taken[i] && strncmp(all[i].name, record->name, USER_NAME_SIZE) == 0)
                return USER_ADD_SAME_NAME;
        }
        for (int id = 0; id < n && id < USER_MAX_COUNT; ++id)
            if (!taken[id]) {
                record->id = id;
                all[id] = *record;
                return 0;
            }
        return USER_ADD_FULL;
    });
}
