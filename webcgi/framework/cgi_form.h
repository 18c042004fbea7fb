// Form entries of a multipart body and the upload road.
#pragma once

struct cgiFormField {
    char *name;
    char *value;
    int valueLength;
    char *clientFileName;
    char *contentType;
    char *tempFileName;
    cgiFormField *next;
};

// The process-wide form-entry list, in body order.
extern cgiFormField *cgiFormEntryFirst;

// Frees every entry and deletes the temporary files still named by them.
void cgiReleaseAll();

// The multipart road: parse the body (except for "/1010"), then place the
// upload and dispatch. Result: the process exit status (-1 when the body
// could not be parsed).
int cgi_multipart_road();
