// The POST road: the body with or without a CONTENT_LENGTH (first byte).
#include "cgi_env.h"
#include "dispatchreq.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>

namespace {
int on_body(const char *body) {
    if (strlen(body) >= CGI_POST_SIZE)
        abort();
    return 0;
}
const WebRes fuzz_web_res[] = {{"/fuzz", on_body}};
} // namespace
WEBRES_MODULE(fuzz, fuzz_web_res)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    cgiPathInfo = "/fuzz";
    cgiContentLengthSet = data[0] & 1;
    cgiContentLength = int(data[0] >> 1) * 256;
    cgiIn = fuzz_stream(data + 1, size - 1);
    cgiDealPost();
    fclose(cgiIn);
    return 0;
}
