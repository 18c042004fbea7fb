#include "cgi_form.h"

#include "cgi_lib.h"

#include <cstdlib>
#include <unistd.h>

cgiFormField *cgiFormEntryFirst;

void cgi_free_form_field(cgiFormField *e) {
    if (!e)
        return;
    if (e->tempFileName && *e->tempFileName)
        unlink(e->tempFileName);
    free(e->name);
    free(e->value);
    free(e->clientFileName);
    free(e->contentType);
    free(e->tempFileName);
    free(e);
}

void cgiReleaseAll() {
    for (cgiFormField *e = cgiFormEntryFirst, *next; e; e = next) {
        next = e->next;
        cgi_free_form_field(e);
    }
    cgiFormEntryFirst = nullptr;
    cgi_release_restored_environment();
}
