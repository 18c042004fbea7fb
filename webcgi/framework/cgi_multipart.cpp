/*
 * Parses a multipart/form-data body into the global form-entry list, reading it through a small
 * push-back ring over the body reader. mpParseBody skips to the first boundary, then handles each
 * part in turn. It reads the part's header lines and splits Content-Disposition and Content-Type
 * into a main value and parameters. It then copies the content up to the next boundary into a heap
 * block, or into a temporary file when a filename is given. Each temporary file is named after its
 * owner's process id and start time, and its creator keeps a duplicate descriptor in a
 * process-wide list until that descriptor is taken or released.
 */
#include "cgi_multipart.h"

#include "cgi_body.h"
#include "cgi_env.h"
#include "cgi_form.h"
#include "nvr_path.h"
#include "request_files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The temporary files this process created, each with a descriptor held
// open since its creation.
struct HeldTemp {
    // The host path exactly as cgi_open_temp_file wrote it to path_out; cgi_temp_file_take matches
    // on this string.
    std::string path;
    // A close-on-exec duplicate numbered 3 or above, made only when the caller asked for a FILE.
    int fd;
};
// A function-local static, so the list exists on first use whatever order globals are set up in.
std::vector<HeldTemp> &held_temps() {
    static std::vector<HeldTemp> temps;
    return temps;
}

// Where a part's content goes: a file, a growing heap block, or nowhere.
struct Sink {
    // A file, when set, takes every byte; the heap block is used only when memory is set and there
    // is no file.
    FILE *file = nullptr;
    bool memory = false;
    char *block = nullptr;
    size_t size = 0, cap = 0;
    // Counts every byte, also those dropped when there is neither file nor memory, so a skipped
    // part still has a length.
    long long length = 0;

    int put(unsigned char c) {
        ++length;
        if (file)
            return fputc(c, file) == EOF ? MP_IO : MP_OK;
        if (!memory)
            return MP_OK;
        // Growing at size + 1 keeps one spare byte for the closing NUL added later. With cap 256,
        // the 256th byte (size 255) doubles cap to 512.
        if (size + 1 >= cap) {
            size_t ncap = cap ? cap * 2 : 256;
            char *n = static_cast<char *>(realloc(block, ncap));
            // On failure the old block stays in the sink and is freed by the caller's fail path.
            if (!n)
                return MP_NO_MEMORY;
            block = n;
            cap = ncap;
        }
        block[size++] = char(c);
        return MP_OK;
    }
};

// Reads exactly n bytes unless the input ends; the count delivered.
int read_full(mpStream *s, unsigned char *out, int n) {
    // Loops because mpRead may deliver fewer bytes than asked once the ring is empty.
    int got = 0;
    while (got < n) {
        int r = mpRead(s, out + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// Keeps the last byte of room for the NUL; excess characters are dropped, and with room 0 nothing
// is written.
void put_limited(char *out, int room, int &n, char c) {
    if (n < room - 1)
        out[n++] = c;
}

void skip_space(const char *&p) {
    while (*p && isspace((unsigned char)*p))
        ++p;
}

// A value, quoted (to its closing quote) or plain (to the next ';').
void copy_value(const char *&p, char *out, int room) {
    int n = 0;
    // After a closing quote, anything up to ';' is skipped. For `"a b"x;`, the output is `a b` and
    // p stops at ';'.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            put_limited(out, room, n, *p++);
        if (*p == '"')
            ++p;
        while (*p && *p != ';')
            ++p;
    } else {
        while (*p && *p != ';')
            put_limited(out, room, n, *p++);
    }
    if (room > 0)
        out[n] = '\0';
}

// A null pointer is copied as an empty string; the result is null only when strdup fails.
char *dup_text(const char *t) { return strdup(t ? t : ""); }

// Digits at p up to `stop`, as an unsigned number: false when there are
// none, the stop does not follow or the number does not fit.
bool read_number(const char *&p, char stop, unsigned long long &out) {
    // Requiring a digit first rejects the sign or leading space that strtoull would accept, so
    // "-1." fails.
    if (!isdigit((unsigned char)*p))
        return false;
    char *end = nullptr;
    errno = 0;
    out = strtoull(p, &end, 10);
    // errno catches overflow, and the stop check rejects input such as "12x".
    if (errno || *end != stop)
        return false;
    p = end + 1;
    return true;
}

// This process's start, read once.
unsigned long long own_start() {
    // Initialised on the first call, so the start is looked up once per process.
    static const unsigned long long start = request_process_start(int(getpid()));
    return start;
}

// The temporary files of requests that no longer run, in the folder of
// this process's own: those a request killed by SIGKILL left. Once a
// process, before its first: one read of the folder, a probe of each
// file's owner.
void remove_orphan_temps(const std::string &folder) {
    // Set before the folder is opened, so a folder that cannot be read is not retried.
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    // O_NOFOLLOW refuses a folder whose last component is a symbolic link.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        // The descriptor is still ours only when fdopendir failed; on success, closedir closes it.
        if (fd >= 0)
            close(fd);
        return;
    }
    const int self = int(getpid());
    while (const dirent *e = readdir(d)) {
        int pid;
        unsigned long long start;
        // Names outside the temporary pattern are skipped, and so are this process's own files.
        // Both the id and the start time must match, because a reused process id with another
        // start time is a different process.
        if (!cgi_temp_name_owner(e->d_name, &pid, &start) || (pid == self && start == own_start()))
            continue;
        if (request_owner_gone(pid, start))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Walks to the end on every append, so entries keep body order.
void append_entry(cgiFormField *e) {
    cgiFormField **tail = &cgiFormEntryFirst;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
}
} // namespace

void mpClear(mpStream *s) {
    s->readPos = s->writePos = 0;
    s->offset = 0;
    cgi_body_begin(cgiContentLength); // a new body: its time starts now
}

// Bytes held in the ring come first, then the body; the body is never read past cgiContentLength.
// The result is -1 only when nothing at all was left.
int mpRead(mpStream *s, void *buffer, int n) {
    if (n <= 0)
        return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    int got = 0;
    while (got < n && s->readPos != s->writePos)
        out[got++] = s->ring[s->readPos++ % MP_RING_SIZE];
    if (got < n) {
        // Once the ring is empty, offset + got equals what has been taken from the body reader, so
        // room is what the body still holds. For example, with length 10, offset 8 and a request
        // for 5 bytes, room is 2 and two bytes are read.
        long long room = (long long)cgiContentLength - s->offset - got;
        if (room <= 0) {
            if (got == 0)
                return -1;
        } else if (cgiIn) {
            size_t want = size_t(n - got) < size_t(room) ? size_t(n - got) : size_t(room);
            for (size_t r; want > 0 && (r = cgi_body_read(out + got, want)) > 0; want -= r)
                got += int(r);
        }
    }
    s->offset += got;
    return got;
}

int mpPutBack(mpStream *s, const void *bytes, int n) {
    if (n <= 0)
        return 0;
    // MP_RING_SIZE divides 2^32, so unsigned wraparound of readPos and writePos keeps ring indices
    // and this count consistent.
    unsigned held = s->writePos - s->readPos;
    if (unsigned(n) > MP_RING_SIZE - held)
        return -1;
    // Stepping readPos back puts the pushed bytes ahead of anything already held.
    s->readPos -= unsigned(n);
    const auto *in = static_cast<const unsigned char *>(bytes);
    for (int i = 0; i < n; ++i)
        s->ring[(s->readPos + unsigned(i)) % MP_RING_SIZE] = in[i];
    // offset keeps counting only the bytes handed out and not given back.
    s->offset -= n;
    return 0;
}

// Matches the boundary byte by byte. On a mismatch after a partial match, it emits only the first
// matched byte and pushes the rest plus the current byte back for rescanning. With boundary
// "\r\n--ab" and data "\r\n\r\n--ab", the content becomes "\r\n" and the boundary is still found.
int mpReadUntilBoundary(mpStream *s, FILE *file, char **value_out, int *length_out, int first) {
    std::string line = std::string("\r\n--") + (cgiMultipartBoundary ? cgiMultipartBoundary : "");
    // The body's first boundary has no CRLF before it, so matching starts at "--".
    const char *b = line.c_str() + (first ? 2 : 0);
    int blen = int(strlen(b));
    // Keeps every push-back below, at most blen - 1 bytes, within the back buffer.
    if (blen > MP_RING_SIZE)
        return MP_IO;
    Sink sink;
    sink.file = file;
    sink.memory = !file && value_out;
    // Frees only the heap block; the file belongs to the caller.
    auto fail = [&](int rc) {
        free(sink.block);
        return rc;
    };

    int matched = 0;
    while (matched < blen) {
        unsigned char c;
        // Input that ends before a boundary gives MP_IO.
        if (mpRead(s, &c, 1) <= 0)
            return fail(MP_IO);
        if (c == (unsigned char)b[matched]) {
            ++matched;
            continue;
        }
        if (matched == 0) {
            if (int rc = sink.put(c))
                return fail(rc);
            continue;
        }
        // Emit the first matched byte; matching resumes at the one after it.
        if (int rc = sink.put((unsigned char)b[0]))
            return fail(rc);
        unsigned char back[MP_RING_SIZE];
        memcpy(back, b + 1, size_t(matched - 1));
        back[matched - 1] = c;
        if (mpPutBack(s, back, matched) != 0)
            return fail(MP_IO);
        matched = 0;
    }
    unsigned char tail[2];
    // The final boundary's "--" is pushed back for mpParseBody to see. Any other two bytes,
    // normally the CRLF ending the boundary line, are consumed.
    if (read_full(s, tail, 2) == 2 && tail[0] == '-' && tail[1] == '-')
        mpPutBack(s, tail, 2);

    if (sink.memory) {
        // Empty content still yields an allocated empty string.
        if (!sink.block && !(sink.block = static_cast<char *>(malloc(1))))
            return fail(MP_NO_MEMORY);
        sink.block[sink.size] = '\0';
        // If shrinking fails, the larger block is kept and stays valid.
        if (char *shrunk = static_cast<char *>(realloc(sink.block, sink.size + 1)))
            sink.block = shrunk;
        *value_out = sink.block;
    }
    if (length_out)
        *length_out = int(sink.length);
    return MP_OK;
}

// Reads one line ended by LF, CR or CRLF. Whitespace is dropped from the name and after each colon
// in the value, and later colons themselves are dropped. The result is true only when both name
// and value are non-empty, so the blank line ending a part's headers gives false. "Content-Type:
// text/plain" yields "Content-Type" and "text/plain".
int mpReadHeaderLine(mpStream *s, char *attribute, int attribute_room, char *value, int value_room) {
    int an = 0, vn = 0;
    bool in_value = false, skipping = false;
    for (;;) {
        unsigned char c;
        if (mpRead(s, &c, 1) <= 0)
            break;
        if (c == '\n')
            break;
        if (c == '\r') {
            unsigned char d;
            // A lone CR ends the line, and the byte after it is kept for the next read.
            if (mpRead(s, &d, 1) > 0 && d != '\n')
                mpPutBack(s, &d, 1);
            break;
        }
        if (!in_value) {
            if (c == ':')
                in_value = skipping = true;
            else if (!isspace(c))
                put_limited(attribute, attribute_room, an, char(c));
            continue;
        }
        if (skipping && isspace(c))
            continue;
        skipping = false;
        if (c == ':')
            skipping = true;
        else
            put_limited(value, value_room, vn, char(c));
    }
    if (attribute_room > 0)
        attribute[an] = '\0';
    if (value_room > 0)
        value[vn] = '\0';
    return an > 0 && vn > 0;
}

// Clears all outputs first, so a missing parameter reads as empty. The main value runs to the
// first ';', then name=value pairs follow, and names are compared without case. `form-data;
// name="f"; filename="a.txt"` gives "form-data", "f" and "a.txt".
void mpSplitHeaderValue(const char *text, char *main_out, int main_room, const char *const *parameter_names,
                        char **parameter_outs, int parameter_room) {
    if (main_out && main_room > 0)
        main_out[0] = '\0';
    for (int i = 0; parameter_names && parameter_names[i]; ++i)
        if (parameter_room > 0)
            parameter_outs[i][0] = '\0';
    if (!text || !main_out)
        return;
    const char *p = text;
    skip_space(p);
    copy_value(p, main_out, main_room);
    while (*p == ';') {
        ++p;
        skip_space(p);
        char name[MP_FIELD_SIZE];
        int nn = 0;
        while (*p && isalnum((unsigned char)*p))
            put_limited(name, sizeof name, nn, *p++);
        name[nn] = '\0';
        skip_space(p);
        // A parameter without '=' ends parsing; "filename*=..." stops at the '*'.
        if (*p != '=')
            return;
        ++p;
        skip_space(p);
        int slot = -1;
        for (int i = 0; parameter_names && parameter_names[i]; ++i)
            if (cgiEqualNoCase(name, parameter_names[i])) {
                slot = i;
                break;
            }
        // With room 1 nothing is stored, but p still moves past the unknown parameter's value.
        char skipped[1];
        if (slot >= 0)
            copy_value(p, parameter_outs[slot], parameter_room);
        else
            copy_value(p, skipped, sizeof skipped);
    }
}

// Accepts only the prefix, then digits and '.', digits and '.', then exactly six letters or
// digits. "cgic123.456.aB3xYz" gives process id 123 and start 456. A process id of 0 or one beyond
// INT_MAX is refused, so the id fits an int.
bool cgi_temp_name_owner(const char *base, int *pid_out, unsigned long long *start_out) {
    const size_t prefix = strlen(CGI_TEMP_PREFIX);
    if (!base || strncmp(base, CGI_TEMP_PREFIX, prefix) != 0)
        return false;
    const char *p = base + prefix;
    unsigned long long pid = 0, start = 0;
    if (!read_number(p, '.', pid) || !read_number(p, '.', start) || pid == 0 || pid > INT_MAX)
        return false;
    // A NUL fails isalnum, so p[6] is read only after six characters.
    for (int i = 0; i < 6; ++i)
        if (!isalnum((unsigned char)p[i]))
            return false;
    if (p[6])
        return false;
    if (pid_out)
        *pid_out = int(pid);
    if (start_out)
        *start_out = start;
    return true;
}

int cgi_open_temp_file(char *path_out, size_t room, FILE **file_out) {
    if (!path_out || room == 0)
        return MP_IO;
    path_out[0] = '\0';
    const std::string folder = nvr_path(CGI_TEMP_DIR);
    remove_orphan_temps(folder);
    const std::string tmpl = folder + "/" CGI_TEMP_PREFIX + std::to_string(getpid()) + "." +
                             std::to_string(own_start()) + ".XXXXXX";
    // The template plus its NUL must fit in path_out.
    if (tmpl.size() >= room)
        return MP_IO;
    memcpy(path_out, tmpl.c_str(), tmpl.size() + 1);
    // The request owns the file from its creation: an end by the web
    // server's signal removes it at any point after this.
    const int fd = request_file_mkstemp(path_out, 0);
    if (fd < 0) {
        path_out[0] = '\0';
        return MP_IO;
    }
    FILE *f = nullptr;
    int held = -1;
    // The held copy is numbered 3 or above, so it never takes a standard stream's slot. It is made
    // only when a FILE is wanted; cgiMakeTempFile keeps no descriptor.
    if (fchmod(fd, 0600) != 0 || (file_out && (held = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) ||
        (file_out && !(f = fdopen(fd, "w+b")))) {
        // Closing both descriptors and removing the file leaves nothing behind, and path_out is
        // cleared as on every failure.
        if (held >= 0)
            close(held);
        close(fd);
        request_file_remove(path_out);
        path_out[0] = '\0';
        return MP_IO;
    }
    if (file_out)
        held_temps().push_back({path_out, held});
    if (file_out)
        *file_out = f;
    else
        close(fd);
    return MP_OK;
}

// The list entry is erased, so the descriptor passes to the caller and a second take gives -1.
int cgi_temp_file_take(const char *path) {
    if (!path || !*path)
        return -1;
    auto &temps = held_temps();
    for (auto it = temps.begin(); it != temps.end(); ++it)
        if (it->path == path) {
            const int fd = it->fd;
            temps.erase(it);
            return fd;
        }
    return -1;
}

void cgi_temp_file_release(const char *path) {
    const int fd = cgi_temp_file_take(path);
    if (fd >= 0)
        close(fd);
}

int cgiMakeTempFile(char *path_out, size_t room) { return cgi_open_temp_file(path_out, room, nullptr); }

// The stream lives on the stack for one call, and an empty body gives no entries. Entries appended
// before a failure stay in the list.
int mpParseBody() {
    mpStream stream;
    mpStream *s = &stream;
    mpClear(s);
    if (cgiContentLength <= 0)
        return MP_OK;
    // Discards any preamble before the first boundary.
    int rc = mpReadUntilBoundary(s, nullptr, nullptr, nullptr, 1);
    if (rc == MP_IO)
        return MP_OK; // no boundary at all: no entries
    if (rc != MP_OK)
        return rc;

    for (;;) {
        unsigned char two[2];
        // The "--" pushed back after the final boundary, or an input shorter than two bytes, ends
        // the body.
        if (read_full(s, two, 2) < 2 || (two[0] == '-' && two[1] == '-'))
            return MP_OK;
        mpPutBack(s, two, 2);

        char attr[MP_FIELD_SIZE], value[MP_FIELD_SIZE];
        char disposition[MP_FIELD_SIZE] = "", name[MP_FIELD_SIZE] = "", file_name[MP_FIELD_SIZE] = "";
        char content_type[MP_FIELD_SIZE] = "";
        // Stops at the first line missing a name or value, normally the blank line before the
        // content.
        while (mpReadHeaderLine(s, attr, sizeof attr, value, sizeof value)) {
            if (cgiEqualNoCase(attr, "Content-Disposition")) {
                static const char *const names[] = {"name", "filename", nullptr};
                char *outs[] = {name, file_name};
                mpSplitHeaderValue(value, disposition, sizeof disposition, names, outs, MP_FIELD_SIZE);
            } else if (cgiEqualNoCase(attr, "Content-Type")) {
                mpSplitHeaderValue(value, content_type, sizeof content_type, nullptr, nullptr, 0);
            }
        }
        if (!cgiEqualNoCase(disposition, "form-data")) {
            // Skipped whole, so its content is never taken for headers.
            if ((rc = mpReadUntilBoundary(s, nullptr, nullptr, nullptr, 0)) != MP_OK)
                return rc;
            continue;
        }

        // Stays empty for parts without a filename, so the release and removal below do nothing
        // for them.
        char temp[4096] = "";
        FILE *out = nullptr;
        if (*file_name && cgi_open_temp_file(temp, sizeof temp, &out) != MP_OK)
            return MP_IO;
        char *block = nullptr;
        int length = 0;
        rc = mpReadUntilBoundary(s, out, out ? nullptr : &block, &length, 0);
        // fclose flushes the stream; the held duplicate descriptor stays open.
        if (out && fclose(out) != 0 && rc == MP_OK)
            rc = MP_IO; // the file does not hold what was sent
        if (rc != MP_OK) {
            cgi_temp_file_release(temp);
            if (*temp)
                request_file_remove(temp);
            free(block);
            return rc;
        }

        // calloc leaves every pointer null, so the cleanup below may free fields that were never
        // set.
        auto *e = static_cast<cgiFormField *>(calloc(1, sizeof(cgiFormField)));
        if (e) {
            e->name = dup_text(name);
            // A file part has no block, so its value is an empty string, while valueLength holds
            // the file's byte count.
            e->value = block ? block : dup_text("");
            e->valueLength = length;
            e->clientFileName = dup_text(file_name);
            e->contentType = dup_text(content_type);
            e->tempFileName = dup_text(temp);
        }
        if (!e || !e->name || !e->value || !e->clientFileName || !e->contentType || !e->tempFileName) {
            cgi_temp_file_release(temp);
            if (*temp)
                request_file_remove(temp);
            if (e) {
                free(e->name);
                free(e->clientFileName);
                free(e->contentType);
                free(e->tempFileName);
                // When a block exists, it is the entry's value and is freed once, by free(block)
                // below.
                if (!block)
                    free(e->value);
                free(e);
            }
            free(block);
            return MP_NO_MEMORY;
        }
        // The temporary file stays, named by tempFileName, with its descriptor still in the held
        // list.
        append_entry(e);
    }
}
