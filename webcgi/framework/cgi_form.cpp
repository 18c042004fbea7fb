#include "cgi_form.h"

#include "cgi_lib.h"

#include <cstdlib>
#include <unistd.h>

cgiFormField *cgiFormEntryFirst;

void cgiReleaseAll() {
    cgiFormField *e = cgiFormEntryFirst;
    while (e) {
        cgiFormField *next = e->next;
        if (e->tempFileName && *e->tempFileName)
            unlink(e->tempFileName);
        free(e->name);
        free(e->value);
        free(e->clientFileName);
        free(e->contentType);
        free(e->tempFileName);
        free(e);
        e = next;
    }
    cgiFormEntryFirst = nullptr;
    cgi_release_restored_environment();
}
