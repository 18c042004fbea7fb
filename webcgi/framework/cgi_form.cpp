#include "cgi_form.h"
#include "cgi_multipart.h"

#include <cstdlib>
#include <unistd.h>

cgiFormField *cgiFormEntryFirst;

void cgi_free_form_field(cgiFormField *e) {
    if (!e)
        return;
    cgi_temp_file_release(e->tempFileName);
    if (e->tempFileName && *e->tempFileName)
        unlink(e->tempFileName);
    free(e->name);
    free(e->value);
    free(e->clientFileName);
    free(e->contentType);
    free(e->tempFileName);
    free(e);
}
