#include "cgi_env.h"
#include "request_files.h"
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

// A request's process ends here: the files it still owns removed, as an end
// by the web server's signal removes them, its reply flushed, its store
// connections closed (the last one of a store folds the log back), then gone
// at once.
// What exit() would add are destructors of globals and libraries that only
// give back memory. Under the sanitizers the program ends the ordinary way,
// so that their leak check runs.
int main() {
    request_files_start();
    const int status = cgi_main_run();
    request_files_sweep();
#ifdef CGI_EXIT_CHECKED
    return status;
#else
    fflush(nullptr);
    vdb_close_all();
    _exit(status);
#endif
}
