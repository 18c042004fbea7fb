// A fresh root with a store made by the store tools and a running coresvc,
// and what one request to the real webcgi changed: the store rows it wrote
// (seen by triggers, so that a write of the value a row already held counts
// too) and the requests it sent to the core service.
#pragma once
#include "coresvc_fixture.h"
#include "vodaved.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

class StoreEffect : public WebcgiCoreTest {
protected:
    void SetUp() override {
        EnvMap env{{"NVR_ROOT", root.dir()}, {"PATH", "/usr/bin:/bin"}};
        auto r = run_process(built_program("platform/vodaved/nvr-store"), {"create"}, env, "");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(sqlite3_open(root.path(VODAVED_DB).c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 10000);
        const char *sql = "CREATE TABLE writes(what TEXT);"
                          "CREATE TRIGGER r_ins AFTER INSERT ON records BEGIN"
                          " INSERT INTO writes VALUES(NEW.kind || ' ' || NEW.key || ' ' || NEW.id); END;"
                          "CREATE TRIGGER r_upd AFTER UPDATE ON records BEGIN"
                          " INSERT INTO writes VALUES(NEW.kind || ' ' || NEW.key || ' ' || NEW.id); END;"
                          "CREATE TRIGGER r_del AFTER DELETE ON records BEGIN"
                          " INSERT INTO writes VALUES('delete ' || OLD.kind || ' ' || OLD.id); END;"
                          "CREATE TRIGGER p_ins AFTER INSERT ON params BEGIN"
                          " INSERT INTO writes VALUES('param ' || NEW.name); END;"
                          "CREATE TRIGGER p_upd AFTER UPDATE ON params BEGIN"
                          " INSERT INTO writes VALUES('param ' || NEW.name); END;"
                          "CREATE TRIGGER p_del AFTER DELETE ON params BEGIN"
                          " INSERT INTO writes VALUES('delete param ' || OLD.name); END;";
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    void TearDown() override { sqlite3_close(db_); }

    // What one request wrote to the store and sent to the core service.
    struct Effect {
        std::vector<std::string> writes;   // "kind key id" or "param name"
        std::vector<std::string> requests; // "code:payload in hex"
        std::string reply;                 // not compared: it may hold times
        bool operator==(const Effect &o) const { return writes == o.writes && requests == o.requests; }
        friend void PrintTo(const Effect &e, std::ostream *os) {
            *os << "writes {";
            for (const std::string &w : e.writes)
                *os << " " << w << ";";
            *os << " } requests {";
            for (const std::string &r : e.requests)
                *os << " " << r.substr(0, 80) << (r.size() > 80 ? "..." : "") << ";";
            *os << " } reply " << ::testing::PrintToString(e.reply.substr(0, 200));
        }
    };

    // A POST of `body`, in a fresh session each time: a route may end the one
    // it was given.
    Effect effect_of(const std::string &path, const std::string &body) {
        return effect_of({.method = "POST", .path = path, .body = body, .content_type = "application/json",
                          .cookie = login_cookie()});
    }

    Effect effect_of(const CgiRequest &req) {
        sqlite3_exec(db_, "DELETE FROM writes", nullptr, nullptr, nullptr);
        core.clear_journal();
        Effect e;
        e.reply = run(req).out;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT what FROM writes ORDER BY rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            e.writes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const JournalEntry &j : core.journal()) {
            std::string text = std::to_string(j.code) + ":";
            for (unsigned char c : j.data)
                text += "0123456789abcdef"[c >> 4], text += "0123456789abcdef"[c & 15];
            e.requests.push_back(text);
        }
        return e;
    }

    sqlite3 *db_ = nullptr;
};

