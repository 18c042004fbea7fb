#include "cgi_env.h"
#include "vodaved.h"

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CGI_EXIT_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CGI_EXIT_CHECKED 1
#endif
#endif

// A request's process ends here: its reply flushed, its store connections
// closed (the last one of a store folds the log back), then gone at once.
// What exit() would add are destructors of globals and libraries that only
// give back memory. Under the sanitizers the program ends the ordinary way,
// so that their leak check runs.
int main() {
    const int status = cgi_main_run();
#ifdef CGI_EXIT_CHECKED
    return status;
#else
    fflush(nullptr);
    vdb_close_all();
    _exit(status);
#endif
}
