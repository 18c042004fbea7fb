/*
 * Answers the diagnosis export by writing a one-line file, named after the process id and a call
 * counter, in the folder the payload names under NVR_ROOT, and replying with the path as the
 * payload gave it.
 */
#include "coresvc.h"
#include "nvr_path.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

bool coresvc_diagnosis_answer(const unsigned char *data, size_t size, std::vector<unsigned char> &reply) {
    static int exports = 0;
    if (size < 1 || !data)
        return false;
    std::string dir(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (dir.empty() || dir[0] != '/')
        return false;
    char path[256];
    snprintf(path, sizeof path, "%s/diagnosis-%d-%d.tar.gz", dir.c_str(), int(getpid()), ++exports);
    FILE *f = fopen(nvr_path(path).c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "diagnosis of coresvc %d\n", int(getpid()));
    fclose(f);
    // The reply is 8 zero bytes and then a 256-byte path field.
    reply.assign(8 + sizeof path, 0);
    memcpy(reply.data() + 8, path, strlen(path) + 1);
    return true;
}
