// nvr-store: creates, seeds, reads and writes the settings store for the demo
// and the tests. Paths are recorder paths, placed under NVR_ROOT.
//   nvr-store create
//   nvr-store get [-d database] key
//   nvr-store set [-d database] key value      (changes an existing key)
//   nvr-store add [-d database] key value      (creates a missing key)
//   nvr-store dump [-d database] kind id [key]  (the record's bytes in hex)
//   nvr-store plates [-d database]              (the plate lists: type<TAB>plate)
#include "vodaved.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ParamDefault {
    const char *database;
    const char *key;
    std::string value;
};

const std::vector<ParamDefault> &defaults() {
    static const std::vector<ParamDefault> list = {
#define STORE_PARAM_INT(db, key, v) {db, key, std::to_string(v)},
#define STORE_PARAM_TEXT(db, key, v) {db, key, v},
#include "param_defaults.def"
#undef STORE_PARAM_INT
#undef STORE_PARAM_TEXT
    };
    return list;
}

int usage() {
    std::fputs("usage: nvr-store create\n"
               "       nvr-store get [-d database] key\n"
               "       nvr-store set [-d database] key value\n"
               "       nvr-store add [-d database] key value\n"
               "       nvr-store dump [-d database] kind id [key]\n"
               "       nvr-store plates [-d database]\n",
               stderr);
    return 2;
}

int create() {
    for (const char *db : {VODAVED_DB, VODAVED_ANPR_DB, VODAVED_OEM_DB})
        if (vdb_create(db) != 0)
            return 1;
    for (const auto &d : defaults())
        if (check_param_key(d.database, d.key) && add_param_value(d.database, d.key, d.value.c_str()) != 0) {
            std::fprintf(stderr, "nvr-store: cannot seed %s\n", d.key);
            return 1;
        }
    // A fresh store describes the device with its default channel count.
    device d;
    if (vdb_read(VODAVED_DB, VODAVED_DEVICE_KIND, "", 0, &d, sizeof d) == 0) {
        std::memset(&d, 0, sizeof d);
        d.max_cameras = get_param_int(VODAVED_DB, "max_cameras", VODAVED_DEVICE_DEFAULT_CHANNELS);
        vdb_row row{0, &d};
        if (vdb_write(VODAVED_DB, VODAVED_DEVICE_KIND, "", &row, 1, sizeof d) != 0) {
            std::fprintf(stderr, "nvr-store: cannot seed the device record\n");
            return 1;
        }
    }
    return 0;
}

int dump(const char *db, const char *kind, const char *id_text, const char *key) {
    char *end = nullptr;
    long long id = std::strtoll(id_text, &end, 10);
    if (end == id_text || *end)
        return usage();
    std::vector<unsigned char> buf(1 << 20);
    int n = vdb_read_blob(db, kind, key, id, buf.data(), buf.size());
    if (n < 0) {
        std::fprintf(stderr, "nvr-store: no record %s/%s/%lld\n", kind, key, id);
        return 1;
    }
    for (int i = 0; i < n; i++)
        std::printf("%02x%s", buf[size_t(i)], (i % 16 == 15 || i == n - 1) ? "\n" : " ");
    return 0;
}

// The plate lists, one "type<TAB>plate" line per entry in plate order.
int plates(const char *db) {
    std::vector<anpr_list> all(10000);
    for (;;) {
        int n = read_anpr_lists(db, all.data(), int(all.size()));
        if (n < 0) {
            std::fprintf(stderr, "nvr-store: cannot read the plate lists of %s\n", db);
            return 1;
        }
        if (size_t(n) == all.size()) {
            all.resize(all.size() * 2);
            continue;
        }
        for (int i = 0; i < n; i++)
            std::printf("%s\t%s\n", all[size_t(i)].type, all[size_t(i)].plate);
        return 0;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    std::vector<const char *> args(argv + 2, argv + argc);
    const char *db = cmd == "plates" ? VODAVED_ANPR_DB : VODAVED_DB;
    if (args.size() >= 2 && std::strcmp(args[0], "-d") == 0) {
        db = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (cmd == "create" && args.empty())
        return create();
    if (cmd == "get" && args.size() == 1) {
        char value[4096];
        if (get_param_value(db, args[0], value, sizeof value, "") != 0) {
            std::fprintf(stderr, "nvr-store: no key %s\n", args[0]);
            return 1;
        }
        std::printf("%s\n", value);
        return 0;
    }
    if (cmd == "set" && args.size() == 2) {
        if (set_param_value(db, args[0], args[1]) != 0) {
            std::fprintf(stderr, "nvr-store: no key %s\n", args[0]);
            return 1;
        }
        return 0;
    }
    if (cmd == "add" && args.size() == 2)
        return add_param_value(db, args[0], args[1]) == 0 ? 0 : 1;
    if (cmd == "dump" && (args.size() == 2 || args.size() == 3))
        return dump(db, args[0], args[1], args.size() == 3 ? args[2] : "");
    if (cmd == "plates" && args.empty())
        return plates(db);
    return usage();
}
