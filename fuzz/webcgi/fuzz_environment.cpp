// cgiReadEnvironment on arbitrary file contents, then writing it back.
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_lib.h"
#include "fuzz_support.h"
#include "nvr_path.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_use_private_root();
    static const std::string in = nvr_path("/tmp/env.in"), out = nvr_path("/tmp/env.out");
    FILE *f = fopen(in.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (cgiReadEnvironment(in.c_str()) == 2) {
        char value[32];
        cgiFormString("file", value, sizeof value);
        cgiWriteEnvironment(out.c_str());
    }
    cgiReleaseAll();
    return 0;
}
