// The URL text coding on arbitrary text: a decode never grows the text nor
// leaves it unterminated, an encode never writes past its buffer, and
// decoding an encoded text gives the text back.
#include "kxstd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<char> buf(text.c_str(), text.c_str() + text.size() + 1);
    const size_t before = strlen(buf.data());
    const int n = get_url_decode(buf.data());
    if (n < 0 || size_t(n) > before || buf[size_t(n)] != '\0')
        abort();

    const int length = int(strnlen(text.c_str(), text.size()));
    std::vector<char> out(size_t(length) * 3 + 1);
    if (get_url_encode(text.c_str(), length, out.data(), int(out.size())) != int(strlen(out.data())))
        abort();
    if (get_url_decode(out.data()) != length || memcmp(out.data(), text.c_str(), size_t(length)) != 0)
        abort();
    char small[8];
    if (get_url_encode(text.c_str(), length, small, sizeof small) > 7)
        abort();
    return 0;
}
