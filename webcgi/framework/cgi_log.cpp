/*
 * Appends one timestamped debug line per call to the NAND log. The line carries the time, source
 * position and function name, and the message is cut to fit a 2048-byte buffer. Once the file
 * reaches the size limit, it is moved to a single older copy.
 */
#include "cgi_log.h"

#include "nvr_path.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>

int cgi_log(const char *file, int line, const char *function, const char *format, ...) {
    time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    char when[20];
    snprintf(when, sizeof when, "%4d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
             lt.tm_hour, lt.tm_min, lt.tm_sec);

    char msg[2048];
    va_list ap;
    va_start(ap, format);
    if (format)
        vsnprintf(msg, sizeof msg, format, ap);
    else
        msg[0] = '\0';
    va_end(ap);

    char text[2048];
    snprintf(text, sizeof text, "[tolvar debug] %s  %s:%d in %s: %s\n", when, file ? file : "", line,
             function ? function : "", msg);

    // A log at or past the limit is renamed over any older ".1" copy, so at most one previous log
    // survives, and the append below starts a new file.
    std::string path = nvr_path(CGI_LOG_PATH);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size >= CGI_LOG_MAX_BYTES)
        rename(path.c_str(), (path + ".1").c_str());

    FILE *fp = fopen(path.c_str(), "a+");
    if (!fp)
        return -1;
    fputs(text, fp);
    fflush(fp);
    fclose(fp);
    return 0;
}
