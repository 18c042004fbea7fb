// The multipart reader: splits a multipart/form-data body read from cgiIn
// into form entries, file parts straight into temporary files.
#pragma once
#include <cstddef>
#include <cstdio>

#define MP_RING_SIZE 1024
#define MP_FIELD_SIZE 1024
// A temporary file is "/tmp/cgic<pid>.<start>.XXXXXX": its owner's process
// id and start time (request_process_start), so that a later request can
// tell the file of one that no longer runs (killed by SIGKILL, which no
// handler sees) from a running one's.
#define CGI_TEMP_DIR "/tmp"
#define CGI_TEMP_PREFIX "cgic"

// Parser results.
#define MP_OK 0
#define MP_NO_MEMORY 1
#define MP_IO 2 // input ended early, or a temporary file failed

struct mpStream {
    unsigned char ring[MP_RING_SIZE];
    unsigned readPos;  // free-running; the ring index is the value mod MP_RING_SIZE
    unsigned writePos; // readPos == writePos: nothing held
    int offset;        // body bytes consumed so far
};

void mpClear(mpStream *s);
int mpRead(mpStream *s, void *buffer, int n);
// Pushed-back bytes are read again before anything else, in their order.
// -1 (nothing pushed) when they would not fit in the ring.
int mpPutBack(mpStream *s, const void *bytes, int n);
int mpReadUntilBoundary(mpStream *s, FILE *file, char **value_out, int *length_out, int first);
int mpReadHeaderLine(mpStream *s, char *attribute, int attribute_room, char *value, int value_room);
// parameter_names ends with a null pointer; parameter_outs has one buffer of
// parameter_room bytes per name.
void mpSplitHeaderValue(const char *text, char *main_out, int main_room, const char *const *parameter_names,
                        char **parameter_outs, int parameter_room);
int mpParseBody();

// Creates an empty temporary file (mode 0600) in CGI_TEMP_DIR under the
// root; its host path goes to path_out. 0, or 2 (nothing left behind). The
// first one a process makes removes those of requests that no longer run
// (one read of the folder, a probe of each such file's owner).
int cgiMakeTempFile(char *path_out, size_t room);
// True when `base` is a temporary file's name, "cgic<pid>.<start>.XXXXXX"
// (six letters or digits); its owner's id and start go to the outputs that
// are given.
bool cgi_temp_name_owner(const char *base, int *pid_out, unsigned long long *start_out);
// As cgiMakeTempFile, but keeps the file open for writing ("w+b"). The
// process also holds a descriptor of the file it created, so that what is
// read later is what was written there, whatever the name comes to hold.
int cgi_open_temp_file(char *path_out, size_t room, FILE **file_out);
// The held descriptor of a temporary file that cgi_open_temp_file created
// under this host path, handed over to the caller (who closes it); -1 when
// there is none.
int cgi_temp_file_take(const char *path);
// Closes the held descriptor of that temporary file, if any.
void cgi_temp_file_release(const char *path);
