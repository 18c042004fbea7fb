// Reply writers. A process writes exactly one reply: the first writer takes
// the reply latch; every later writer (a late reply builder after a time-out,
// a handler's error reply after a builder answered) is silenced.
#pragma once
#include "callback_flag.h"

#include <cstddef>

#define CGI_REPLY_TEXT 0
#define CGI_REPLY_JSON 1

#define CGI_HEADER_TEXT "Content-type: text/plain\r\n\r\n"
#define CGI_HEADER_JSON "Content-type: application/json\r\n\r\n"
#define CGI_ERROR_TEXT "CGI ERROR"
#define CGI_ERROR_JSON "{status:\"CGI ERROR\"}"

// The process-wide reply flag shared by the reply side and the waiting handler.
extern cgi_callback_flag g_callback_done;

// The latch. cgi_reply_begin() is true for the first caller and for later
// calls on the same thread while that reply is still open (a handler writing
// its own header lines, then its body); cgi_reply_end() closes the reply.
bool cgi_reply_begin();
void cgi_reply_end();
bool cgi_reply_written();
// Writes raw bytes to standard output as part of the open reply: 0, or -1
// when there is no open reply or the output has failed.
int cgi_reply_write(const void *data, size_t n);
// Copies the open file `fd` from where it stands to its end into the open
// reply and flushes it, stopping at the first failed read or write (the
// reader went away, or any other error of the output): 0 or -1. SIGPIPE is
// ignored meanwhile, so a reader that is gone fails the write instead of
// ending the process before the handler has cleaned up.
int cgi_reply_copy(int fd);

int cgi_writeback_webserver(int kind, const char *text);
int cgi_error_to_webserver(int kind);
int on_cgi_common_json_cb(int count, const void *data);
int on_cgi_common_text_cb(int count, int status, const char *data_text);
int cgiHeaderCookieSetString(const char *name, const char *value, int seconds_to_live, const char *path,
                             const char *domain);
int cgiHeaderLocation(const char *url);

// A whole reply with a status line: "Status: <status>", a text/plain header
// and a short text. Used for refused requests.
int cgi_status_reply(const char *status, const char *text);

// For tests of the writers in one process: reopen the latch.
void cgi_reply_reset_for_test();
