#include "cgi_env.h"

int main() { return cgi_main_run(); }
