// End-to-end fixture of the record module's routes: a webcgi run with a
// session, a running coresvc, and direct access to the test root's store.
#pragma once
#include "reply_heads.h"
#include "coresvc_fixture.h"
#include "json_ptr.h"
#include "log_record.h"
#include "record_module.h"
#include "store_records.h"
#include "vodaved.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline const std::string kJsonError = kJson + "{status:\"CGI ERROR\"}";

class RecordTest : public WebcgiCoreTest {
protected:
    void SetUp() override { cookie = login_cookie(); }
    void TearDown() override {
        ScopedRootEnv env(root.dir());
        vdb_close_all();
    }

    ProcessResult post(const std::string &path, const std::string &body) {
        return run({.method = "POST", .path = path, .body = body, .content_type = "application/json", .cookie = cookie});
    }

    // Runs `f` against this test's store.
    template <class F> auto in_store(F f) {
        ScopedRootEnv env(root.dir());
        return f();
    }

    record stored_record(int ch) {
        return in_store([&] {
            record r{};
            read_record(VODAVED_DB, &r, ch);
            return r;
        });
    }
    void put_record(const record &r) {
        in_store([&] { return write_record(VODAVED_DB, &r); });
    }

    void put_camera(int ch, int enable, int protocol, int record_stream, int poechannel, int anr) {
        camera c{};
        c.id = ch;
        c.enable = enable;
        c.protocol = protocol;
        c.record_stream = record_stream;
        c.poechannel = poechannel;
        c.anr = anr;
        snprintf(c.password, sizeof c.password, "secret");
        in_store([&] { return write_camera(VODAVED_DB, &c); });
    }
    camera stored_camera(int ch) {
        return in_store([&] {
            camera c{};
            read_camera(VODAVED_DB, &c, ch);
            return c;
        });
    }

    // Journal codes in order, the operation log excluded when asked.
    std::vector<int32_t> journal_codes() {
        std::vector<int32_t> codes;
        for (const auto &e : core.journal())
            codes.push_back(e.code);
        return codes;
    }

    std::string cookie;
};

inline uint64_t mask_of(const JournalEntry &e) { return uint64_t(le_at(e.data, 0, 8)); }

// Parses a JSON reply body (after its header); null when it is no JSON reply.
inline json_object *parse_json_reply(const std::string &out) {
    if (out.rfind(kJson, 0) != 0)
        return nullptr;
    return json_tokener_parse(out.c_str() + kJson.size());
}
