/* Runs a program and writes its resource use to a file:
 *   bench_rusage OUT PROGRAM [ARG...]
 * OUT gets "exit-status max-rss-KiB user-us system-us". A program forked
 * from a large benchmark would count the benchmark's resident pages as its
 * own peak; forked from this small one, its peak is its own. Standard
 * input, output and the environment pass through. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execve(argv[2], argv + 2, environ);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid)
        return 1;
    FILE *out = fopen(argv[1], "w");
    if (!out)
        return 1;
    fprintf(out, "%d %ld %lld %lld\n", status, ru.ru_maxrss,
            (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec,
            (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec);
    return fclose(out) == 0 ? 0 : 1;
}
