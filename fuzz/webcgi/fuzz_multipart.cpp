// Input: one byte n, a boundary of n % 80 bytes (cut at a NUL), the body.
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_lib.h"
#include "cgi_multipart.h"
#include "fuzz_support.h"

#include <cstring>

// Splits the input into boundary and body, gives the parser the body as its request stream, then
// looks up field "file" three ways before cgiReleaseAll frees what was parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_use_private_root();
    if (size < 1)
        return 0;
    // The boundary is capped by the bytes left: with size 5 and data[0] 79, n becomes 4 and the
    // body is empty.
    size_t n = data[0] % 80;
    if (n > size - 1)
        n = size - 1;
    static char boundary[1024];
    memcpy(boundary, data + 1, n);
    boundary[n] = '\0';
    cgiMultipartBoundary = boundary;
    const uint8_t *body = data + 1 + n;
    size_t body_size = size - 1 - n;
    cgiIn = fuzz_stream(body, body_size);
    cgiContentLength = int(body_size);
    mpParseBody();
    char out[64];
    cgiFormString("file", out, sizeof out);
    cgiFormFileName("file", out, sizeof out);
    int len;
    cgiFormFileSize("file", &len);
    cgiReleaseAll();
    fclose(cgiIn);
    return 0;
}
