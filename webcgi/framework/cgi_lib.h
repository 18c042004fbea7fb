// The form, cookie and header library over the form-entry list, cgiCookie
// and cgiOut, and saving and restoring a whole request to a file.
#pragma once
#include <cstdio>

enum cgiFormResultType {
    cgiFormSuccess = 0,
    cgiFormTruncated = 1,
    cgiFormBadType = 2,
    cgiFormEmpty = 3,
    cgiFormNotFound = 4,
    cgiFormConstrained = 5,
    cgiFormNoSuchChoice = 6,
    cgiFormMemory = 7,
    cgiFormNoFileName = 8,
    cgiFormNoContentType = 9,
    cgiFormNotAFile = 10,
    cgiFormOpenFailed = 11,
    cgiFormIO = 12,
    cgiFormEOF = 13,
};

// cgiWriteEnvironment / cgiReadEnvironment results.
enum cgiEnvironmentResultType {
    cgiEnvironmentIO = 0,
    cgiEnvironmentMemory = 1,
    cgiEnvironmentSuccess = 2,
    cgiEnvironmentWrongVersion = 3,
};

struct cgiFormFileStruct {
    FILE *in;
};
typedef cgiFormFileStruct *cgiFilePtr;

int cgiFormString(const char *name, char *out, int room);
int cgiFormStringNoNewlines(const char *name, char *out, int room);
int cgiFormStringMultiple(const char *name, char ***list_out);
int cgiFormStringSpaceNeeded(const char *name, int *out);
int cgiFormInteger(const char *name, int *out, int default_value);
int cgiFormIntegerBounded(const char *name, int *out, int min, int max, int default_value);
int cgiFormDouble(const char *name, double *out, double default_value);
int cgiFormDoubleBounded(const char *name, double *out, double min, double max, double default_value);
int cgiFormSelectSingle(const char *name, const char *const *choices, int count, int *out, int default_value);
int cgiFormSelectMultiple(const char *name, const char *const *choices, int count, int *flags, int *invalid_out);
int cgiFormCheckboxSingle(const char *name);
int cgiFormCheckboxMultiple(const char *name, const char *const *choices, int count, int *flags, int *invalid_out);
int cgiFormRadio(const char *name, const char *const *choices, int count, int *out, int default_value);
int cgiFormFileContentType(const char *name, char *out, int room);
int cgiFormFileSize(const char *name, int *out);
int cgiFormFileOpen(const char *name, cgiFilePtr *handle_out);
int cgiFormFileRead(cgiFilePtr handle, char *buffer, int room, int *got_out);
int cgiFormFileClose(cgiFilePtr handle);

int cgiCookieString(const char *name, char *out, int room);
int cgiCookieInteger(const char *name, int *out, int default_value);
int cgiCookies(char ***list_out);
int cgiFormEntries(char ***list_out);
void cgiStringArrayFree(char **list);

int cgiHeaderCookieSetInteger(const char *name, int value, int seconds_to_live, const char *path, const char *domain);
int cgiHeaderStatus(int code, const char *text);
int cgiHeaderContentType(const char *type);
int cgiHtmlEscapeData(const char *text, int n);
int cgiHtmlEscape(const char *text);
int cgiValueEscapeData(const char *text, int n);
int cgiValueEscape(const char *text);

// The path is a host path (callers pass nvr_path() of a recorder path).
int cgiWriteEnvironment(const char *path);
int cgiReadEnvironment(const char *path);

// Frees every form entry, deleting the temporary files still named by them,
// and what cgiReadEnvironment restored.
void cgiReleaseAll();
// Frees what cgiReadEnvironment restored (called by cgiReleaseAll).
void cgi_release_restored_environment();
