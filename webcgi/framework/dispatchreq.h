// The route registry: the entry dispatches the request path to its handler.
#pragma once
#include <cstddef>

typedef int (*WebResHandler)(const char *body);

struct WebRes {
    char path[8];
    WebResHandler handler;
};
static_assert(offsetof(WebRes, path) == 0);
static_assert(offsetof(WebRes, handler) == 8);

#define MAX_WEBREQ_COUNT 512

// The program's own routes: one constant table, sorted by path at compile
// time (webcgi/program_routes.cpp), found by binary search. Nothing is copied
// or registered when a request's process starts. A program that links no such
// table (the tests' programs) has only the rows it registers.
struct WebResTable {
    const WebRes *rows;
    int count;
};
extern const WebResTable webres_program_table __attribute__((weak));

// Rows registered at run time come after the program's table.
int WebResRegister(const WebRes *table, int n);
int WebResUnregister(const WebRes *table, int n);
void DispatchWebReq(const char *path, const char *body);
const WebRes *FindWebRes(const char *path);
int WebResCount();

// A module's table for WebResRegister, as name_web_res_register(): the
// program dispatches through its constant table and does not call it.
#define WEBRES_MODULE_TABLE(name, table)                                                                    \
    int name##_web_res_register();                                                                          \
    int name##_web_res_register() { return WebResRegister(table, int(sizeof(table) / sizeof((table)[0]))); }

// Registers `table` before main (test programs' own routes). Nothing is
// unregistered at exit.
#define WEBRES_MODULE(name, table)                                                                          \
    __attribute__((constructor)) static void name##_web_res_register() {                                    \
        WebResRegister(table, int(sizeof(table) / sizeof((table)[0])));                                     \
    }
