// End-to-end fixture of the storage module's routes: the real webcgi with a
// session, a running coresvc, and the test root's store.
#pragma once
#include "coresvc_fixture.h"
#include "disk_module.h"
#include "json_ptr.h"
#include "kxfs.h"
#include "log_record.h"
#include "module_test.h"
#include "store_records.h"
#include "vodaved.h"

#include <json-c/json.h>

#include <string>
#include <vector>

class DiskTest : public ModuleTest {
protected:
    disk stored_disk(int port) { return stored(read_disk, port); }
    void put_disk(const disk &d) { store(write_disk, d); }
    int param(const char *key) {
        return in_store([&] { return get_param_int(VODAVED_DB, key, -99); });
    }

    // The requests since the last call, the operation log's entries left out.
    std::vector<JournalEntry> sent() {
        std::vector<JournalEntry> out;
        for (auto &e : core.journal())
            if (e.code != REQUEST_WRITE_LOG)
                out.push_back(e);
        core.clear_journal();
        return out;
    }
    std::vector<int32_t> codes(const std::vector<JournalEntry> &entries) {
        std::vector<int32_t> out;
        for (const auto &e : entries)
            out.push_back(e.code);
        return out;
    }
    // Operation-log rows added since the last call.
    std::vector<OplogRow> logged() {
        auto rows = core.oplog();
        std::vector<OplogRow> out(rows.begin() + std::min(rows.size(), seen_log_), rows.end());
        seen_log_ = rows.size();
        return out;
    }

private:
    size_t seen_log_ = 0;
};

// A network-disk row as /6201 stores it.
inline disk nas_row(int port, int type, const std::string &address, const std::string &directory,
                    const std::string &user = "", const std::string &password = "") {
    disk d{};
    d.port = port;
    d.enable = 1;
    d.type = type;
    d.property = 1;
    set_text(d.vendor, "share");
    set_text(d.address, address);
    set_text(d.directory, directory);
    set_text(d.userName, user);
    set_text(d.password, password);
    return d;
}

// A packed operation-log detail as the log keeps it.
template <class T> std::string detail_of(int type, const T &rec) {
    return le32(type) + le32(int32_t(sizeof rec)) + bytes_of(rec);
}

inline nas_log_detail nas_detail(const std::string &kind, const std::string &address, const std::string &directory) {
    nas_log_detail d{};
    set_text(d.kind, kind);
    set_text(d.address, address);
    set_text(d.directory, directory);
    return d;
}

inline std::string script_of(const std::string &bytes) { return "data=" + hex_of(bytes); }
template <class T> std::string script_rec(const T &rec) { return "data=" + hex_of(rec); }

// The reply's JSON after its header; null when the reply is not JSON.
inline json_ptr json_reply(const std::string &out) {
    if (out.rfind(kJson, 0) != 0)
        return nullptr;
    return json_ptr(json_tokener_parse(out.c_str() + kJson.size()));
}

inline int int_at(json_object *o, const char *key) { return json_object_get_int(json_member(o, key)); }
inline std::string text_at(json_object *o, const char *key) { return json_text_or_empty(json_member(o, key)); }
