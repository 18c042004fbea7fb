/*
 * Keeps the head of the process-wide form-entry list and frees one entry, with the temporary file
 * it names.
 */
#include "cgi_form.h"
#include "cgi_multipart.h"
#include "request_files.h"

#include <cstdlib>

cgiFormField *cgiFormEntryFirst;

void cgi_free_form_field(cgiFormField *e) {
    if (!e)
        return;
    cgi_temp_file_release(e->tempFileName);
    if (e->tempFileName && *e->tempFileName)
        request_file_remove(e->tempFileName);
    free(e->name);
    free(e->value);
    free(e->clientFileName);
    free(e->contentType);
    free(e->tempFileName);
    free(e);
}
