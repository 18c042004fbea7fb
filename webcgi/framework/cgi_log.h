// The debug log on NAND: one line per call, "/mnt/nand/cgi_log.txt".
#pragma once

#define CGI_LOG_PATH "/mnt/nand/cgi_log.txt"
// Past this size the log is rotated to one old copy (CGI_LOG_PATH ".1").
#define CGI_LOG_MAX_BYTES (1024 * 1024)

int cgi_log(const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#define CGI_LOG(...) cgi_log(__FILE__, __LINE__, __func__, __VA_ARGS__)
