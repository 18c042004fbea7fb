// nvr-store-user: the account subcommand of the store tool. Creates the
// first administrator of a fresh store; there is no built-in account.
//   nvr-store-user add-admin NAME PASSWORD   (PASSWORD "-": one line from standard input)
#include "user_accounts.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int usage() {
    std::fputs("usage: nvr-store-user add-admin NAME PASSWORD\n", stderr);
    return 2;
}

// The stored form of a password: its MD5 digest in lower-case hexadecimal,
// as the browser sends it at login.
bool md5_hex(const std::string &text, char out[USER_DIGEST_LEN + 1]) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) || len != 16)
        return false;
    for (unsigned i = 0; i < len; ++i)
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return true;
}

int add_admin(const char *name, std::string password) {
    if (password == "-") {
        char line[256] = "";
        if (!fgets(line, sizeof line, stdin))
            return usage();
        password = line;
        while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
            password.pop_back();
    }
    if (!*name || strlen(name) > USER_NAME_MATCH_LEN || password.empty()) {
        std::fputs("nvr-store-user: name (1..31 characters) and password must not be empty\n", stderr);
        return 2;
    }
    int count = 0;
    if (vdb_create(VODAVED_DB) != 0 || read_user_count(VODAVED_DB, &count) != 0) {
        std::fputs("nvr-store-user: cannot open the store\n", stderr);
        return 1;
    }
    if (count > 0) {
        std::fputs("nvr-store-user: the store has accounts already\n", stderr);
        return 1;
    }
    user u;
    memset(&u, 0, sizeof u);
    u.enable = 1;
    snprintf(u.name, sizeof u.name, "%s", name);
    if (!md5_hex(password, u.password))
        return 1;
    u.type = USER_TYPE_ADMIN;
    u.permission = -1;
    u.remotePermission = -1;
    for (char *text : {u.localliveview, u.localplayback, u.remoteliveview, u.remoteplayback})
        memset(text, '1', 64);
    u.localliveview_mask = u.localplayback_mask = u.remoteliveview_mask = u.remoteplayback_mask = 0xffffffffu;
    for (int i = 0; i < USER_RIGHT_COUNT; ++i)
        u.local_rights[i] = u.remote_rights[i] = 1;
    snprintf(u.added_mark, sizeof u.added_mark, "0");
    if (add_user(VODAVED_DB, &u) != 0) {
        std::fputs("nvr-store-user: cannot store the account\n", stderr);
        return 1;
    }
    std::printf("id=%d\n", u.id);
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && !strcmp(argv[1], "add-admin"))
        return add_admin(argv[2], argv[3]);
    return usage();
}
