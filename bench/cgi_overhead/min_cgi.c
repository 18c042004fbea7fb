/* The floor of a CGI request: fork, exec, a fixed reply. */
#include <stdio.h>

int main(void) {
    fputs("Content-type: text/plain\r\n\r\nOK", stdout);
    return 0;
}
