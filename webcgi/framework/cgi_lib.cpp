/*
 * Serves the form and cookie readers of the request, writes headers and escaped text, and saves or
 * restores the whole request in a file. Form readers walk the list at cgiFormEntryFirst, and the
 * single-value readers take the first entry of a name. Output goes to cgiOut, or to stdout when it
 * is null, and only after cgi_reply_begin succeeds. cgiWriteEnvironment and cgiReadEnvironment
 * share one binary layout, fixed by text_globals. Texts restored from that file stay in restored()
 * until cgi_release_restored_environment, which cgiReleaseAll calls after freeing the entries.
 */
#include "cgi_lib.h"

#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_multipart.h"
#include "cgi_reply.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Searches in body order and returns the first match. A null name matches nothing.
cgiFormField *first_entry(const char *name) {
    for (cgiFormField *e = cgiFormEntryFirst; name && e; e = e->next)
        if (e->name && !strcmp(e->name, name))
            return e;
    return nullptr;
}

// Copies text into out (room - 1 characters at most); 1 when cut.
int copy_cut(const char *text, size_t len, char *out, int room) {
    // With no buffer, any text at all counts as cut.
    if (!out || room <= 0)
        return len ? cgiFormTruncated : cgiFormSuccess;
    // For example, len 10 with room 4 copies 3 bytes and returns cgiFormTruncated. len 3 with room
    // 4 copies all 3 and returns cgiFormSuccess.
    size_t n = len < size_t(room) ? len : size_t(room) - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return n == len ? cgiFormSuccess : cgiFormTruncated;
}

// Every run of CR and LF becomes max(CRs, LFs) LFs; or nothing.
std::string convert_newlines(const char *v, bool keep) {
    std::string out;
    // "a\r\nb" has one CR and one LF, so it becomes "a\nb". "\r\n\r\n" becomes two LFs. With keep
    // false, "a\r\nb" becomes "ab", with nothing put in place of the run.
    for (const char *p = v; *p;) {
        if (*p != '\r' && *p != '\n') {
            out += *p++;
            continue;
        }
        size_t cr = 0, lf = 0;
        for (; *p == '\r' || *p == '\n'; ++p)
            (*p == '\r' ? cr : lf)++;
        if (keep)
            out.append(cr > lf ? cr : lf, '\n');
    }
    return out;
}

int form_string(const char *name, char *out, int room, bool keep) {
    // out is cleared first, so a caller sees "" on every failure result.
    if (out && room > 0)
        out[0] = '\0';
    cgiFormField *e = first_entry(name);
    if (!e)
        return cgiFormNotFound;
    // An empty value is reported before any conversion. A value that was only line breaks, read
    // with keep false, still returns success with "".
    if (!e->value || !*e->value)
        return cgiFormEmpty;
    std::string v = convert_newlines(e->value, keep);
    return copy_cut(v.data(), v.size(), out, room);
}

// A new string list of the texts, or null when out of memory.
char **make_list(const std::vector<std::string> &texts) {
    // One slot more than the texts leaves a null terminator. cgiStringArrayFree stops at it, and
    // the zeroed slots let it free a half-built list.
    auto **list = static_cast<char **>(calloc(texts.size() + 1, sizeof(char *)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < texts.size(); ++i)
        if (!(list[i] = strdup(texts[i].c_str()))) {
            cgiStringArrayFree(list);
            return nullptr;
        }
    return list;
}

// The value of the first entry, with the checks shared by the number readers.
int number_text(const char *name, const char *starts, const char **text) {
    cgiFormField *e = first_entry(name);
    if (!e)
        return cgiFormNotFound;
    if (!e->value || !*e->value)
        return cgiFormEmpty;
    const char *p = e->value;
    // Leading white space is skipped. The first other character must be a digit or one of
    // `starts`, so " 42" gives "42" and "abc" gives cgiFormBadType.
    while (isspace((unsigned char)*p))
        ++p;
    if (!*p || (!strchr(starts, *p) && !isdigit((unsigned char)*p)))
        return cgiFormBadType;
    *text = p;
    return cgiFormSuccess;
}

// strtol's long can be wider than int, so out-of-range values are saturated, not wrapped.
int clamp_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

FILE *out_stream() { return cgiOut ? cgiOut : stdout; }

int write_escaped(const char *text, int n, bool html) {
    // Fails before writing anything when the reply cannot begin. Once writing starts, the first
    // failed character stops it, and the characters before it stay written.
    if (!text || n < 0 || !cgi_reply_begin())
        return cgiFormIO;
    FILE *out = out_stream();
    for (int i = 0; i < n; ++i) {
        const char *w = nullptr;
        char c = text[i];
        if (html)
            w = c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '>' ? "&gt;" : nullptr;
        else if (c == '"')
            w = "&#34;";
        if (w ? fputs(w, out) == EOF : fputc(c, out) == EOF)
            return cgiFormIO;
    }
    return cgiFormSuccess;
}

// Cookie pairs of cgiCookie: calls f(name, value) until it returns true.
template <class F> void each_cookie(F f) {
    // "a=1; b=2" gives ("a","1") and then ("b","2"). A pair with no '=' is skipped, and the value
    // is taken as it stands.
    const char *p = cgiCookie ? cgiCookie : "";
    while (*p) {
        while (*p == ';' || isspace((unsigned char)*p))
            ++p;
        if (!*p)
            break;
        size_t len = strcspn(p, ";");
        std::string_view pair(p, len);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && f(pair.substr(0, eq), pair.substr(eq + 1)))
            return;
        p += len;
    }
}

// The environment file: little-endian 4-byte integers, texts as length + bytes.
bool put_int(FILE *f, int v) {
    // For example, 258 is written as the bytes 02 01 00 00.
    unsigned u = unsigned(v);
    unsigned char b[4] = {(unsigned char)u, (unsigned char)(u >> 8), (unsigned char)(u >> 16),
                          (unsigned char)(u >> 24)};
    return fwrite(b, 1, 4, f) == 4;
}
bool put_text(FILE *f, const char *t, size_t n) {
    // The length is stored as a 4-byte int, so a longer text is refused.
    return n <= INT_MAX && put_int(f, int(n)) && (n == 0 || fwrite(t, 1, n, f) == n);
}
// A null text is written as an empty one, so it comes back as "", not null.
bool put_text(FILE *f, const char *t) { return put_text(f, t ? t : "", t ? strlen(t) : 0); }

struct Reader {
    FILE *f;
    long long size;
    // The bytes still unread. Lengths are checked against it before anything is allocated.
    long long left() const { return size - (long long)ftell(f); }
    bool get_int(int &v) {
        unsigned char b[4];
        if (fread(b, 1, 4, f) != 4)
            return false;
        v = int(unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24);
        return true;
    }
    // 1 read, 0 cannot be read, -1 out of memory
    int get_text(char *&out, int &len) {
        out = nullptr;
        // A corrupt length larger than the rest of the file fails here, before any allocation.
        if (!get_int(len) || len < 0 || len > left())
            return 0;
        out = static_cast<char *>(malloc(size_t(len) + 1));
        if (!out)
            return -1;
        if (len && fread(out, 1, size_t(len), f) != size_t(len)) {
            free(out);
            out = nullptr;
            return 0;
        }
        out[len] = '\0';
        return 1;
    }
};

// Built on first use: nothing runs for it when the program starts.
std::vector<char *> &restored() {
    static std::vector<char *> texts;
    return texts;
}

// The order fixes the file layout. The null slot holds cgiContentType's place: that text lives in
// the cgiContentTypeData array, so writer and reader treat it on their own.
const char **const text_globals[] = {
    &cgiServerSoftware, &cgiServerName,   &cgiGatewayInterface, &cgiServerProtocol, &cgiServerPort,
    &cgiRequestMethod,  &cgiPathInfo,     &cgiPathTranslated,   &cgiScriptName,     &cgiQueryString,
    &cgiRemoteHost,     &cgiRemoteAddr,   &cgiAuthType,         &cgiRemoteUser,     &cgiRemoteIdent,
    nullptr /* cgiContentType */,         &cgiAccept,           &cgiUserAgent,      &cgiReferrer,
    &cgiCookie,
};

bool copy_file_bytes(FILE *in, FILE *out, long long n) {
    char block[1024];
    while (n > 0) {
        size_t want = n < (long long)sizeof block ? size_t(n) : sizeof block;
        // A short read or write fails the whole copy. n of zero or less copies nothing and
        // succeeds.
        if (fread(block, 1, want, in) != want || fwrite(block, 1, want, out) != want)
            return false;
        n -= (long long)want;
    }
    return true;
}
// A number read with `rc` brought into [min, max]: cgiFormConstrained when
// it had to be moved.
template <class T> int clamp_to_bounds(int rc, T &v, T min, T max) {
    // Only a successful read is clamped, so a default value stays as given. For example, 15 read
    // with bounds 1..10 becomes 10 and returns cgiFormConstrained.
    if (rc != cgiFormSuccess || (v >= min && v <= max))
        return rc;
    v = v < min ? min : max;
    return cgiFormConstrained;
}
} // namespace

int cgiFormString(const char *name, char *out, int room) { return form_string(name, out, room, true); }

int cgiFormStringNoNewlines(const char *name, char *out, int room) { return form_string(name, out, room, false); }

// A list is built even when no entry matches: it holds only the terminator and must still be
// freed. Each value gets the same line-break conversion as cgiFormString.
int cgiFormStringMultiple(const char *name, char ***list_out) {
    if (!list_out)
        return cgiFormMemory;
    std::vector<std::string> values;
    for (cgiFormField *e = cgiFormEntryFirst; name && e; e = e->next)
        if (e->name && !strcmp(e->name, name))
            values.push_back(convert_newlines(e->value ? e->value : "", true));
    if (!(*list_out = make_list(values)))
        return cgiFormMemory;
    return values.empty() ? cgiFormNotFound : cgiFormSuccess;
}

int cgiFormStringSpaceNeeded(const char *name, int *out) {
    cgiFormField *e = first_entry(name);
    if (out)
        *out = e && e->value ? int(strlen(e->value)) + 1 : 1;
    return e ? cgiFormSuccess : cgiFormNotFound;
}

int cgiFormInteger(const char *name, int *out, int default_value) {
    const char *t = nullptr;
    int rc = number_text(name, "-+", &t);
    if (out)
        *out = rc == cgiFormSuccess ? clamp_int(strtol(t, nullptr, 10)) : default_value;
    return rc;
}

int cgiFormIntegerBounded(const char *name, int *out, int min, int max, int default_value) {
    int v;
    // cgiFormInteger always sets v, to the default on failure, so the clamp never reads it unset.
    int rc = clamp_to_bounds(cgiFormInteger(name, &v, default_value), v, min, max);
    if (out)
        *out = v;
    return rc;
}

int cgiFormDouble(const char *name, double *out, double default_value) {
    const char *t = nullptr;
    int rc = number_text(name, ".-+", &t);
    if (out)
        *out = rc == cgiFormSuccess ? strtod(t, nullptr) : default_value;
    return rc;
}

int cgiFormDoubleBounded(const char *name, double *out, double min, double max, double default_value) {
    double v;
    int rc = clamp_to_bounds(cgiFormDouble(name, &v, default_value), v, min, max);
    if (out)
        *out = v;
    return rc;
}

int cgiFormSelectSingle(const char *name, const char *const *choices, int count, int *out, int default_value) {
    cgiFormField *e = first_entry(name);
    if (out)
        *out = default_value;
    if (!e)
        return cgiFormNotFound;
    // The match is exact and case-sensitive. The first matching choice's index is the result.
    for (int i = 0; choices && i < count; ++i)
        if (choices[i] && e->value && !strcmp(choices[i], e->value)) {
            if (out)
                *out = i;
            return cgiFormSuccess;
        }
    return cgiFormNoSuchChoice;
}

int cgiFormSelectMultiple(const char *name, const char *const *choices, int count, int *flags, int *invalid_out) {
    for (int i = 0; flags && i < count; ++i)
        flags[i] = 0;
    int invalid = 0, hits = 0;
    // Each entry of the name counts once, as a hit or as invalid. The result is cgiFormNotFound
    // when nothing matched, even if invalid entries were seen.
    for (cgiFormField *e = cgiFormEntryFirst; name && e; e = e->next) {
        if (!e->name || strcmp(e->name, name))
            continue;
        bool matched = false;
        for (int i = 0; choices && i < count; ++i)
            if (choices[i] && e->value && !strcmp(choices[i], e->value)) {
                if (flags)
                    flags[i] = 1;
                matched = true;
            }
        matched ? ++hits : ++invalid;
    }
    if (invalid_out)
        *invalid_out = invalid;
    return hits ? cgiFormSuccess : cgiFormNotFound;
}

int cgiFormCheckboxSingle(const char *name) { return first_entry(name) ? cgiFormSuccess : cgiFormNotFound; }

int cgiFormCheckboxMultiple(const char *name, const char *const *choices, int count, int *flags, int *invalid_out) {
    return cgiFormSelectMultiple(name, choices, count, flags, invalid_out);
}

int cgiFormRadio(const char *name, const char *const *choices, int count, int *out, int default_value) {
    return cgiFormSelectSingle(name, choices, count, out, default_value);
}

int cgiFormFileContentType(const char *name, char *out, int room) {
    if (out && room > 0)
        out[0] = '\0';
    cgiFormField *e = first_entry(name);
    if (!e)
        return cgiFormNotFound;
    if (!e->contentType || !*e->contentType)
        return cgiFormNoContentType;
    return copy_cut(e->contentType, strlen(e->contentType), out, room);
}

int cgiFormFileSize(const char *name, int *out) {
    cgiFormField *e = first_entry(name);
    // An entry counts as a file only when it names a non-empty temporary file. Entries without a
    // file hold "" there.
    bool file = e && e->tempFileName && *e->tempFileName;
    if (out)
        *out = file ? e->valueLength : 0;
    return !e ? cgiFormNotFound : file ? cgiFormSuccess : cgiFormNotAFile;
}

int cgiFormFileOpen(const char *name, cgiFilePtr *handle_out) {
    if (handle_out)
        *handle_out = nullptr;
    cgiFormField *e = first_entry(name);
    if (!e)
        return cgiFormNotFound;
    if (!e->tempFileName || !*e->tempFileName)
        return cgiFormNotAFile;
    // With a null handle_out the file is opened and closed at once, and success is still returned.
    auto *h = static_cast<cgiFilePtr>(malloc(sizeof(cgiFormFileStruct)));
    if (!h)
        return cgiFormMemory;
    if (!(h->in = fopen(e->tempFileName, "rb"))) {
        free(h);
        return cgiFormIO;
    }
    if (handle_out)
        *handle_out = h;
    else
        cgiFormFileClose(h);
    return cgiFormSuccess;
}

int cgiFormFileRead(cgiFilePtr handle, char *buffer, int room, int *got_out) {
    if (got_out)
        *got_out = 0;
    if (!handle)
        return cgiFormOpenFailed;
    // A null buffer, no room, end of file and a read error all return cgiFormEOF.
    size_t got = buffer && room > 0 ? fread(buffer, 1, size_t(room), handle->in) : 0;
    if (got == 0)
        return cgiFormEOF;
    if (got_out)
        *got_out = int(got);
    return cgiFormSuccess;
}

int cgiFormFileClose(cgiFilePtr handle) {
    if (!handle)
        return cgiFormOpenFailed;
    fclose(handle->in);
    free(handle);
    return cgiFormSuccess;
}

int cgiCookieString(const char *name, char *out, int room) {
    if (out && room > 0)
        out[0] = '\0';
    int rc = cgiFormNotFound;
    each_cookie([&](std::string_view n, std::string_view v) {
        if (!name || n != name)
            return false;
        rc = copy_cut(v.data(), v.size(), out, room);
        return true;
    });
    return rc;
}

int cgiCookieInteger(const char *name, int *out, int default_value) {
    char text[256];
    // A value of 256 bytes or more is cut. That is not a success, so the default is used.
    int rc = cgiCookieString(name, text, sizeof text);
    if (out)
        *out = rc == cgiFormSuccess ? clamp_int(strtol(text, nullptr, 10)) : default_value;
    return rc;
}

int cgiCookies(char ***list_out) {
    if (!list_out)
        return cgiFormMemory;
    std::vector<std::string> names;
    // Every pair is kept, duplicates included, in cookie order.
    each_cookie([&](std::string_view n, std::string_view) {
        names.emplace_back(n);
        return false;
    });
    return (*list_out = make_list(names)) ? cgiFormSuccess : cgiFormMemory;
}

int cgiFormEntries(char ***list_out) {
    if (!list_out)
        return cgiFormMemory;
    std::vector<std::string> names;
    // Names are kept once, in the order they first appear. A null name counts as "".
    for (cgiFormField *e = cgiFormEntryFirst; e; e = e->next) {
        std::string n = e->name ? e->name : "";
        bool seen = false;
        for (auto &s : names)
            seen = seen || s == n;
        if (!seen)
            names.push_back(n);
    }
    return (*list_out = make_list(names)) ? cgiFormSuccess : cgiFormMemory;
}

void cgiStringArrayFree(char **list) {
    if (!list)
        return;
    for (char **p = list; *p; ++p)
        free(*p);
    free(list);
}

int cgiHeaderCookieSetInteger(const char *name, int value, int seconds_to_live, const char *path, const char *domain) {
    char text[16];
    // 16 bytes hold any 32-bit int, as "-2147483648" is 11 characters and the terminator.
    snprintf(text, sizeof text, "%d", value);
    return cgiHeaderCookieSetString(name, text, seconds_to_live, path, domain);
}

int cgiHeaderStatus(int code, const char *text) {
    if (!cgi_reply_begin())
        return cgiFormIO;
    // The blank line ends the header block, so anything written after it belongs to the body.
    return fprintf(out_stream(), "Status: %d %s\r\n\r\n", code, text ? text : "") < 0 ? cgiFormIO : cgiFormSuccess;
}

int cgiHeaderContentType(const char *type) {
    if (!cgi_reply_begin())
        return cgiFormIO;
    return fprintf(out_stream(), "Content-type: %s\r\n\r\n", type ? type : "") < 0 ? cgiFormIO : cgiFormSuccess;
}

int cgiHtmlEscapeData(const char *text, int n) { return write_escaped(text, n, true); }
int cgiHtmlEscape(const char *text) { return write_escaped(text, text ? int(strlen(text)) : 0, true); }
int cgiValueEscapeData(const char *text, int n) { return write_escaped(text, n, false); }
int cgiValueEscape(const char *text) { return write_escaped(text, text ? int(strlen(text)) : 0, false); }

// Layout: the "CGIC2.0" text, then the texts in text_globals order, the content length and the
// server address. After that come the entries, each with name, value, client file name, content
// type, value length, file flag and, for files, the bytes. There is no end marker: the reader
// stops where no further name can be read.
int cgiWriteEnvironment(const char *path) {
    if (!path)
        return cgiEnvironmentIO;
    FILE *f = fopen(path, "wb");
    if (!f)
        return cgiEnvironmentIO;
    bool ok = put_text(f, "CGIC2.0");
    for (const char **g : text_globals)
        ok = ok && put_text(f, g ? *g : cgiContentType);
    ok = ok && put_int(f, cgiContentLength) && put_text(f, cgiServerAddr);
    for (cgiFormField *e = cgiFormEntryFirst; ok && e; e = e->next) {
        bool file = e->tempFileName && *e->tempFileName;
        ok = put_text(f, e->name) && put_text(f, e->value) && put_text(f, e->clientFileName) &&
             put_text(f, e->contentType) && put_int(f, e->valueLength) && put_int(f, file ? 1 : 0);
        if (ok && file) {
            FILE *in = fopen(e->tempFileName, "rb");
            // Exactly valueLength bytes are copied, so a temporary file shorter than that fails
            // the whole write.
            ok = in && copy_file_bytes(in, f, e->valueLength);
            if (in)
                fclose(in);
        }
    }
    if (fclose(f) != 0)
        ok = false;
    if (!ok) {
        // A partly written file is removed, so no truncated copy is left for cgiReadEnvironment.
        unlink(path);
        return cgiEnvironmentIO;
    }
    return cgiEnvironmentSuccess;
}

void cgi_release_restored_environment() {
    // Only globals set by a restore are reset. The reset comes before the free, so no global
    // points at freed text. cgiContentType is left as is, since it points into cgiContentTypeData.
    if (restored().empty())
        return;
    for (const char **g : text_globals)
        if (g)
            *g = "";
    cgiServerAddr = "";
    for (char *t : restored())
        free(t);
    restored().clear();
}

void cgiReleaseAll() {
    for (cgiFormField *e = cgiFormEntryFirst, *next; e; e = next) {
        // The link is read before the entry is freed.
        next = e->next;
        cgi_free_form_field(e);
    }
    cgiFormEntryFirst = nullptr;
    cgi_release_restored_environment();
}

int cgiReadEnvironment(const char *path) {
    if (!path)
        return cgiEnvironmentIO;
    FILE *f = fopen(path, "rb");
    if (!f)
        return cgiEnvironmentIO;
    struct stat st {};
    // When fstat fails the size is 0, so the first length check fails and the result is
    // cgiEnvironmentIO.
    Reader r{f, fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0};
    auto done = [&](int rc) {
        fclose(f);
        return rc;
    };
    char *text;
    int len;
    int got = r.get_text(text, len);
    if (got < 0)
        return done(cgiEnvironmentMemory);
    // The header is checked before anything is released, so a wrong or unreadable file leaves the
    // current request as it was.
    bool header = got > 0 && !strcmp(text, "CGIC2.0");
    free(text);
    if (!header)
        return done(got > 0 ? cgiEnvironmentWrongVersion : cgiEnvironmentIO);

    // From here on, a failure returns with the globals and entries read so far left in place.
    cgiReleaseAll();
    // Keeps a restored text until the end of the process; false when unread.
    auto restore = [&](const char *&global, int &rc) {
        char *t;
        int n;
        int g = r.get_text(t, n);
        if (g <= 0) {
            rc = g < 0 ? cgiEnvironmentMemory : cgiEnvironmentIO;
            return false;
        }
        restored().push_back(t);
        global = t;
        return true;
    };
    int rc = cgiEnvironmentSuccess;
    for (const char **g : text_globals) {
        const char *value;
        if (!restore(value, rc))
            return done(rc);
        if (g) {
            *g = value;
        } else {
            // The content type is cut to fit the fixed array, and no boundary is restored.
            snprintf(cgiContentTypeData, sizeof cgiContentTypeData, "%s", value);
            cgiContentType = cgiContentTypeData;
            static char no_boundary[1] = "";
            cgiMultipartBoundary = no_boundary;
        }
    }
    if (!r.get_int(cgiContentLength) || !restore(cgiServerAddr, rc))
        return done(rc == cgiEnvironmentSuccess ? cgiEnvironmentIO : rc);

    cgiFormField **tail = &cgiFormEntryFirst;
    for (;;) {
        auto *e = static_cast<cgiFormField *>(calloc(1, sizeof(cgiFormField)));
        if (!e)
            return done(cgiEnvironmentMemory);
        int n;
        int g = r.get_text(e->name, n);
        // An unreadable name where an entry would start is the normal end of the list.
        if (g == 0) {
            free(e);
            return done(cgiEnvironmentSuccess); // end of the entries
        }
        int value_len = 0, has_file = 0;
        int gv = 0, gf = 0, gt = 0;
        // The reads stop at the first failure. gv, gf and gt keep an out-of-memory result apart
        // from an unreadable one.
        bool ok = g > 0 && (gv = r.get_text(e->value, value_len)) > 0 && (gf = r.get_text(e->clientFileName, n)) > 0 &&
                  (gt = r.get_text(e->contentType, n)) > 0 && r.get_int(e->valueLength) &&
                  r.get_int(has_file) && e->valueLength >= 0;
        bool memory = g < 0 || gv < 0 || gf < 0 || gt < 0;
        if (ok && has_file) {
            char temp[4096];
            FILE *out = nullptr;
            // The bytes must fit in what is left of the file before a temporary file is made for
            // them.
            ok = e->valueLength <= r.left() && cgi_open_temp_file(temp, sizeof temp, &out) == MP_OK;
            if (ok) {
                ok = copy_file_bytes(f, out, e->valueLength);
                ok = fclose(out) == 0 && ok;
                e->tempFileName = strdup(temp);
                if (!e->tempFileName) {
                    // Without a copy of the name the new temporary file could not be freed later,
                    // so it is removed now.
                    cgi_temp_file_release(temp);
                    unlink(temp);
                    ok = false;
                    memory = true;
                }
            }
        } else if (ok) {
            // Never claim more bytes than the value holds.
            if (e->valueLength > value_len)
                e->valueLength = value_len;
            // "" marks the entry as not a file, which is the test the form readers and the writer
            // use.
            if (!(e->tempFileName = strdup("")))
                ok = !(memory = true);
        }
        if (!ok) {
            cgi_free_form_field(e);
            return done(memory ? cgiEnvironmentMemory : cgiEnvironmentIO);
        }
        *tail = e;
        tail = &e->next;
    }
}
