// The route registry: every request module registers one table of routes
// before main runs; the entry dispatches the request path to its handler.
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

int WebResRegister(const WebRes *table, int n);
int WebResUnregister(const WebRes *table, int n);
void DispatchWebReq(const char *path, const char *body);
WebRes *FindWebRes(const char *path);
int WebResCount();

// Registers `table` before main. Nothing is unregistered at exit: the
// process ends with its one request, and removing every module's rows there
// cost more than the request itself.
#define WEBRES_MODULE(name, table)                                                                          \
    __attribute__((constructor)) static void name##_web_res_register() {                                    \
        WebResRegister(table, int(sizeof(table) / sizeof((table)[0])));                                     \
    }
