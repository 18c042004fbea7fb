// The cookie readers on an arbitrary Cookie header.
#include "cgi_env.h"
#include "cgi_lib.h"
#include "session.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    cgiCookie = text.c_str();
    char out[16];
    for (const char *name : {"sessionId", "userName", "a", ""}) {
        cgiCookieString(name, out, sizeof out);
        if (strlen(out) >= sizeof out)
            abort();
        cgi_cookie_value(cgiCookie, name, out, sizeof out);
        int v;
        cgiCookieInteger(name, &v, 0);
    }
    char **list = nullptr;
    if (cgiCookies(&list) == 0)
        cgiStringArrayFree(list);
    cgiCookie = "";
    return 0;
}
