// mpSplitHeaderValue: one byte for the rooms, then the header value.
#include "cgi_multipart.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    int room = 1 + data[0] % 64;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // Exactly the rooms given, so an overrun is seen.
    char *main = static_cast<char *>(malloc(size_t(room)));
    char *a = static_cast<char *>(malloc(size_t(room)));
    char *b = static_cast<char *>(malloc(size_t(room)));
    static const char *const names[] = {"name", "filename", nullptr};
    char *outs[] = {a, b};
    mpSplitHeaderValue(text.c_str(), main, room, names, outs, room);
    if (strlen(main) >= size_t(room) || strlen(a) >= size_t(room) || strlen(b) >= size_t(room))
        abort();
    free(main);
    free(a);
    free(b);
    return 0;
}
