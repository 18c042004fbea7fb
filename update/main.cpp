#include "upfw_cli.h"

// Passes the arguments to upfw_main and ignores its result, so the process exits with 0 when
// upfw_main returns.
int main(int argc, char *argv[]) { upfw_main(argc, argv); }
