// getQueryParam: room byte, key up to the first NUL, then the text.
#include "cgi_form.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // room runs from 0 to 39; out gets one extra byte so a string of room bytes still has room for
    // its terminator.
    int room = data[0] % 40;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    // Without a NUL, all of the rest is the text and the key falls back to "param:".
    std::string key = nul == std::string::npos ? "param:" : rest.substr(0, nul);
    std::string text = nul == std::string::npos ? rest : rest.substr(nul + 1);
    char *out = static_cast<char *>(malloc(size_t(room) + 1));
    // A success must leave a string shorter than room.
    if (getQueryParam(text.c_str(), key.c_str(), out, room) == 0 && strlen(out) >= size_t(room))
        abort();
    free(out);
    return 0;
}
