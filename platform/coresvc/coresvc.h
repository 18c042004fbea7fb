// coresvc: the core-service stand-in, a test and demo peer of webcgi.
//
// It listens on /var/run/kxsocket under NVR_ROOT and answers requests in
// the socket library's wire format (kx_wire.h). All its files lie under the
// root:
//
// Journal, /var/run/coresvc/journal: one line per request, in the order
// received, appended before the request is answered:
//     <code> <size> <data>\n
// code and size in decimal, data the payload as lower-case hex digits, or
// "-" when the payload is empty. Example: "3485 672 04000000...".
//
// Reply scripts, /var/run/coresvc/replies/<code>: how requests of that code
// are answered, read anew for every request. Each line is one reply, sent in
// order; empty lines and lines starting with '#' are skipped. A line holds
// words separated by blanks:
//     data=HEX   the reply's data bytes (an even count of hex digits)
//     zero=N     N zero bytes
//     short=N    the code's known reply record less N bytes, zero-filled
//     null       no data (size 0: the dispatcher gets a null pointer)
//     code=N     the reply code (default: request code + 5000)
//     delay=MS   sent MS milliseconds after the previous reply of this
//                request (after the request itself for the first one)
//     none       no reply (a script of only "none" sends nothing)
//     frames=NAME chunk=N end=-1|-2|none
//                a recording download: streams the frame file
//                /var/run/coresvc/frames/NAME (records of a backup_frame
//                header and its data) as download chunks of at most N data
//                bytes each (a 96-byte head: the frame's header, the
//                chunk's offset in the frame and its length, then the
//                bytes), then a chunk whose length is the end marker, unless
//                "none". Chunks are made as the peer's socket drains, while
//                other connections are served.
// A line without data, zero, short or null sends no data. A script that
// cannot be read or parsed sends nothing and says why on standard error.
//
// Without a script: a zero-filled record for a code whose reply record size
// is known (coresvc_reply_sizes.cpp), otherwise no reply; a download
// request (1173) gets one end chunk (length -1). The e-mail-link check (3504)
// is refused by default (first word 1): a demo reachable on its port hands
// out no viewer session unless a script accepts the link.
//
// Log requests 3495, 3494 and 3488 are answered from the operation log
// (coresvc_oplog_answer) unless a script is present.
//
// Operation log: requests 3485 (672 bytes) and 3509 (680 bytes) are kept in
// the SQLite database /mnt/nand/coresvc/oplog.db, table oplog (see
// coresvc_oplog.cpp), with the entry time set on arrival.
//
// Request code 0 with no payload is a sync: it is not journaled and is
// answered (code 5000, no data) once no connection has unread input, so a
// peer that sees the answer sees every request sent before it in the journal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define CORESVC_SOCKET "/var/run/kxsocket"
#define CORESVC_DIR "/var/run/coresvc"
#define CORESVC_JOURNAL CORESVC_DIR "/journal"
#define CORESVC_REPLIES CORESVC_DIR "/replies"
#define CORESVC_OPLOG_DB "/mnt/nand/coresvc/oplog.db"
#define CORESVC_FRAMES CORESVC_DIR "/frames"
#define CORESVC_SYNC_CODE 0
#define CORESVC_DOWNLOAD_CODE 1173
#define CORESVC_DOWNLOAD_HEAD 96     // backup_frame, offset, length
#define CORESVC_DOWNLOAD_CHUNK 614400 // the largest chunk
#define CORESVC_NO_END 0             // frames=... end=none

struct ScriptedReply {
    int32_t code = 0;
    std::vector<unsigned char> data;
    int delay_ms = 0;
    std::string frames; // a download stream of this frame file, when set
    int chunk = 0;
    int end = -1;       // end marker, or CORESVC_NO_END
};

// Reply record size of a request code's reply, or -1 when not known.
int coresvc_reply_size(int32_t request_code);
// The record answered without a script: zero-filled, save a first word that
// some codes set (a refusal, where zero would grant something).
std::vector<unsigned char> coresvc_default_reply(int32_t request_code);

// Parses a reply script for request `code`. false (with a message in
// `error`) when a line cannot be understood.
bool coresvc_parse_script(const std::string &text, int32_t code, std::vector<ScriptedReply> &out, std::string &error);

// The operation-log store.
bool coresvc_oplog_open(const std::string &path, std::string &error);
void coresvc_oplog_store(int32_t code, const unsigned char *data, size_t size);
void coresvc_oplog_close();
// Answers the log requests from the table: 3495 with the page of matching
// entries, 3494 by writing an export data file under "/tmp" and answering
// its path, 3488 with the detail text of the entry. false for other codes
// and malformed requests (no reply then).
bool coresvc_oplog_answer(int32_t code, const unsigned char *data, size_t size, std::vector<unsigned char> &reply);

// Diagnosis export (3528): without a script, writes a small diagnosis file in
// the folder the payload names (64-byte NUL-terminated text) and answers
// {0, status 0, its path from byte 8}. false when the payload is no folder.
#define CORESVC_DIAGNOSIS_CODE 3528
bool coresvc_diagnosis_answer(const unsigned char *data, size_t size, std::vector<unsigned char> &reply);
