/* The floor of a CGI request: fork, exec, a fixed reply. With a number of
   milliseconds as its query string it first stays busy that long without a
   system call (the clock is read through the vDSO): the ruler that shows
   what a millisecond of a CGI's own work costs in requests per second
   through the server. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(void) {
    const char *q = getenv("QUERY_STRING");
    double spend = q ? atof(q) : 0;
    if (spend > 0) {
        double start = now_ms();
        while (now_ms() - start < spend) {
        }
    }
    fputs("Content-type: text/plain\r\n\r\nOK", stdout);
    return 0;
}
