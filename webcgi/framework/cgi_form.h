// Form entries of a multipart body and the upload road.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

// Frees one entry (not linked in, or unlinked first) and deletes the
// temporary file it still names.
void cgi_free_form_field(cgiFormField *e);

// The first entry called name, and each following entry of that name; null
// when there is none.
cgiFormField *cgiEntryFirst(const char *name);
cgiFormField *cgiEntryNext();

// The client file name of the first entry called name, cut at room - 1.
// 0 copied whole, 1 cut, 4 no such entry (out empty), 8 no client file name.
int cgiFormFileName(const char *name, char *out, int room);

// 1 for the routes whose handler gets "temp & <query>" ("/1010", "/6082",
// "/2079"), else 0.
int isUploadWithoutFile(const char *path);

// The text after the first occurrence of key, up to '&' or the end, cut at
// room - 1. 0, or -1 (missing argument, empty key, no room, key absent).
int getQueryParam(const char *text, const char *key, char *out, int room);

// 1 when a client file's base name must not become "/tmp/<name>": empty,
// ".", "..", hidden, or a name the system itself keeps in "/tmp".
int cgi_upload_name_refused(const char *base);

// Where "/2079" and "/6082" keep an uploaded camera image (part "file").
#define CGI_UPLOAD_CAMERA_IMAGE "/dev/shm/updateIPCFM.bin"

// Keeps the uploaded temporary file `temp` (a host path) as `dest`: renamed,
// or across file systems copied into a new temporary file beside `dest`,
// synced and renamed over it. A link at `dest` is replaced, never followed.
// A file above 2147483647 bytes is not kept. On failure `dest` is removed,
// so no older file stays in its place. 0 or -1.
int cgi_keep_upload(const char *temp, const char *dest);
// The copy step alone: `src` copied beside `dest` and renamed over it. 0 or -1.
int cgi_copy_over(const char *src, const char *dest);
// The same from an open file, read from its start (pread). 0 or -1.
int cgi_copy_fd_over(int fd, const char *dest);

// The upload road: place the uploaded file and dispatch.
void cgiDealUpload();
// Its first step: places the upload of the form entries for the route and
// builds the handler's body. false when there is nothing to dispatch (no
// file entry, or a refused name, already answered).
bool cgi_upload_place(const char *path, std::string &body);
// The recorder path ("/tmp/<name>") of the file this request's upload placed
// in "/tmp" (for "/oem" and "/1019" the upload's temporary file, left where
// the reader wrote it), or "" when it placed none. A handler that acts on an
// uploaded file acts on this one only, whatever its body names, and reads its
// content through cgi_upload_placed_fd.
const char *cgi_upload_placed_file();
// The placed file (as cgi_upload_placed_file) when `body` names it: the body
// is the placed path alone or followed by " & " and the query's text. The
// client's own name may hold " & ", so the body's start is compared with the
// known path instead of being cut at the first " & ". "" otherwise.
std::string cgi_upload_named_file(const char *body);
// The placed file's content as the upload road received it: a descriptor
// held open since the reader wrote the file, whatever its name in "/tmp"
// holds by now; -1 when nothing was placed. Read it with pread.
int cgi_upload_placed_fd();
// That content whole into out when it is at most limit bytes; false (out
// empty) when nothing was placed, it is larger or it cannot be read.
bool cgi_upload_read(std::string &out, size_t limit);

// A private file "<stem>.<pid>" in CGI_RUN_DIR for a program that takes a
// file by name: created anew (exclusively, mode 0600) in the system's own
// folder, which no other user and no upload reaches; removed with the
// object. path() is its host path, "" when it could not be created.
class RunFile {
public:
    explicit RunFile(const char *stem);
    ~RunFile();
    RunFile(const RunFile &) = delete;
    RunFile &operator=(const RunFile &) = delete;
    const std::string &path() const { return path_; }
    // Writes the whole content once, synced: data, or the placed upload's.
    bool write(std::string_view data);
    bool write_upload();

private:
    bool put(const char *data, size_t n);
    bool finish(bool ok);
    std::string path_;
    int fd_ = -1;
};

// Request bodies of the upload routes that bound them: a firmware image (a
// kernel and a root file system with the boot loaders, logo and tool parts;
// the largest body any route takes, and the web server's
// client_max_body_size in config/nginx.conf.in), an OEM package, an
// alarm sound and a certificate or key (a file of at most 64 KiB and the
// form's own lines).
#define CGI_UPLOAD_LIMIT_FIRMWARE (256LL << 20)
#define CGI_UPLOAD_LIMIT_OEM (64LL << 20)
#define CGI_UPLOAD_LIMIT_SOUND (8LL << 20)
#define CGI_UPLOAD_LIMIT_CERT (72LL << 10)
// The body of a route open without a session ("/1000" login, "/1018" e-mail
// link login): a login is at most about 1.6 KB (a name of 255 bytes, each
// escaped, and the 32-digit digest), a link's text at most 255 bytes. A
// longer body is refused by its length with "413 Payload Too Large".
#define CGI_BODY_LIMIT_NO_SESSION (4LL << 10)

// The largest request body (bytes) the upload road reads for the route, 0
// when the route sets none. A larger one is refused before it is read.
long long cgi_upload_body_limit(const char *path);

// The multipart road: parse the body (except for "/1010"), then place the
// upload and dispatch. Result: the process exit status (-1, with nothing
// dispatched, when the body could not be parsed or did not come whole).
int cgi_multipart_road();
