// The request body read from cgiIn against the body's time: webcgi waits
// for a body's bytes CGI_BODY_FIRST_SECONDS in all, and one second more for
// every CGI_BODY_BYTES_PER_SECOND bytes received (both times NVR_TIME_SCALE).
// The web server starts webcgi as soon as a request's headers are in, so a
// client that sends its body one byte at a time would otherwise hold this
// process for as long as it likes. A body that falls behind is answered
// "Status: 408 Request Timeout", and nothing acts on what came of it. A body
// whose input ends (or fails) before its announced length is in is cut
// short: its road answers it as a body it cannot read, and nothing acts on
// what came of it either.
#pragma once
#include <cstddef>

// 20 s, then 500 bytes a second on average: a firmware image of 256 MiB at
// 1 Mbit/s (about 125 000 bytes a second) has 250 times the pace it needs.
#define CGI_BODY_FIRST_SECONDS 20
#define CGI_BODY_BYTES_PER_SECOND 500
// The whole body of a route open without a session (a login): a page sends
// it in one packet, so 2 s (NVR_TIME_SCALE) is far more than it needs, and
// a client without an account holds this process no longer than that.
#define CGI_BODY_NO_SESSION_SECONDS 2

// Starts a body's time and count (each road, before its first read), of
// `length` bytes when it is known (-1: up to the input's end): nothing past
// it is taken from the input. A read before any start starts one of
// unknown length.
void cgi_body_begin(long long length);
// Bounds the body begun last to `seconds` of waiting in all (NVR_TIME_SCALE),
// whatever its pace would earn.
void cgi_body_within(double seconds);
// The next byte, or EOF at the body's end or once its time is up.
int cgi_body_getc();
// Up to n bytes, at least one unless the body has ended or its time is up
// (0 then): what has arrived is returned without waiting for the rest.
size_t cgi_body_read(void *out, size_t n);
// The length CONTENT_LENGTH announces, read whole (cgiContentLength is an
// int): -1 when none is announced, LLONG_MAX past what a long long holds.
long long cgi_body_announced();
// True once the body's time ran out: the request is answered (408) and its
// road must act on nothing.
bool cgi_body_timed_out();
// True once the input ended or failed before the body begun last had all
// the bytes its length announced: its road must act on nothing.
bool cgi_body_cut();
// Takes what is left of the body begun last up to its length, and drops it
// (a multipart body's bytes past its closing boundary): true when the body
// came whole within its time, false when it was cut short or fell behind
// (answered 408). A body of unknown length is taken as whole, unread.
bool cgi_body_whole();
// At the request's end: what the input still holds of an announced body is
// read and dropped, within the body's time (and within `most_seconds` of
// waiting when it is above 0), and nothing is answered for it. The web
// server's gateway (fcgiwrap) passes a program's reply on only once it has
// handed over the whole body, so a request answered without its body (a
// refusal, the firmware route) would otherwise lose its reply.
void cgi_body_drain(double most_seconds);
