/*
 * Captures the CGI request environment once into process-wide globals, so that later code reads
 * them without calling getenv. Every string global starts as "" and is replaced by its variable's
 * value, or by "" when the variable is unset, so readers never see null. The content type is
 * copied into a fixed buffer and cut at its parameters, and the multipart boundary points into the
 * same buffer. cgiIn and cgiOut stay null until cgi_capture_environment sets them to stdin and
 * stdout.
 */
#include "cgi_env.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

const char *cgiServerSoftware = "";
const char *cgiServerName = "";
const char *cgiGatewayInterface = "";
const char *cgiServerProtocol = "";
const char *cgiServerPort = "";
const char *cgiRequestMethod = "";
const char *cgiPathInfo = "";
const char *cgiPathTranslated = "";
const char *cgiScriptName = "";
const char *cgiQueryString = "";
const char *cgiRemoteHost = "";
const char *cgiRemoteAddr = "";
const char *cgiAuthType = "";
const char *cgiRemoteUser = "";
const char *cgiRemoteIdent = "";
const char *cgiServerAddr = "";
const char *cgiAccept = "";
const char *cgiUserAgent = "";
const char *cgiReferrer = "";
const char *cgiCookie = "";

// A longer CONTENT_TYPE is truncated to 1023 characters when it is copied here.
char cgiContentTypeData[1024];
char *cgiContentType = cgiContentTypeData;
// Before capture this points at the buffer's last zero byte, so the boundary reads as an empty
// string.
char *cgiMultipartBoundary = cgiContentTypeData + sizeof cgiContentTypeData - 1;
int cgiContentLength;
bool cgiContentLengthSet;
FILE *cgiIn;
FILE *cgiOut;

void cgiEnvOrEmpty(const char **global, const char *name) {
    const char *v = getenv(name);
    *global = v ? v : "";
}

// A null argument gives 0. Otherwise the strings are equal only when both end at the same
// position, ignoring case.
int cgiEqualNoCase(const char *a, const char *b) {
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
            return 0;
    return *a == *b;
}

// An empty prefix matches any text that is not null.
int cgiStartsNoCase(const char *text, const char *prefix) {
    if (!text || !prefix)
        return 0;
    for (; *prefix; ++text, ++prefix)
        if (!*text || tolower((unsigned char)*text) != tolower((unsigned char)*prefix))
            return 0;
    return 1;
}

// dst must have room for the whole result; for example, "a.b" with "." replaced by "::" needs 5
// bytes. An empty `from` copies src unchanged.
char *strrpl(char *dst, const char *src, const char *from, const char *to) {
    size_t flen = strlen(from), tlen = strlen(to);
    char *out = dst;
    while (*src) {
        if (flen && strncmp(src, from, flen) == 0) {
            memcpy(out, to, tlen);
            out += tlen;
            src += flen;
        } else {
            *out++ = *src++;
        }
    }
    *out = '\0';
    return dst;
}

namespace {
void parse_content_type() {
    const char *ct = getenv("CONTENT_TYPE");
    snprintf(cgiContentTypeData, sizeof cgiContentTypeData, "%s", ct ? ct : "");
    cgiContentType = cgiContentTypeData;
    // A static empty string, so the boundary stays "" when the type has no boundary parameter.
    static char empty[1] = "";
    cgiMultipartBoundary = empty;

    // Each ';' is overwritten with a NUL, so "multipart/form-data; boundary=XyZ" leaves
    // cgiContentType as "multipart/form-data" and the boundary as "XyZ".
    char *sat = strchr(cgiContentTypeData, ';');
    while (sat) {
        *sat++ = '\0';
        while (isspace((unsigned char)*sat))
            ++sat;
        if (cgiStartsNoCase(sat, "boundary=")) {
            char *b = sat + strlen("boundary=");
            cgiMultipartBoundary = b;
            // The boundary ends at the first whitespace character.
            while (*b && !isspace((unsigned char)*b))
                ++b;
            *b = '\0';
            break;
        }
        sat = strchr(sat, ';');
    }
}

// "12" sets the length to 12 with the flag true, "12a" gives 12 with the flag false, and an empty
// value gives 0 with the flag false.
void parse_content_length() {
    const char *cl = getenv("CONTENT_LENGTH");
    cgiContentLength = cl ? atoi(cl) : 0;
    cgiContentLengthSet = false;
    if (cl && *cl) {
        const char *p = cl;
        while (isdigit((unsigned char)*p))
            ++p;
        cgiContentLengthSet = *p == '\0' && cgiContentLength >= 0;
    }
}
} // namespace

void cgi_capture_environment() {
    cgiEnvOrEmpty(&cgiServerSoftware, "SERVER_SOFTWARE");
    cgiEnvOrEmpty(&cgiServerName, "SERVER_NAME");
    cgiEnvOrEmpty(&cgiGatewayInterface, "GATEWAY_INTERFACE");
    cgiEnvOrEmpty(&cgiServerProtocol, "SERVER_PROTOCOL");
    cgiEnvOrEmpty(&cgiServerPort, "SERVER_PORT");
    cgiEnvOrEmpty(&cgiRequestMethod, "REQUEST_METHOD");
    cgiEnvOrEmpty(&cgiPathInfo, "PATH_INFO");
    cgiEnvOrEmpty(&cgiPathTranslated, "PATH_TRANSLATED");
    cgiEnvOrEmpty(&cgiScriptName, "SCRIPT_NAME");
    cgiEnvOrEmpty(&cgiQueryString, "QUERY_STRING");
    cgiEnvOrEmpty(&cgiRemoteHost, "REMOTE_HOST");
    cgiEnvOrEmpty(&cgiRemoteAddr, "REMOTE_ADDR");
    cgiEnvOrEmpty(&cgiAuthType, "AUTH_TYPE");
    cgiEnvOrEmpty(&cgiRemoteUser, "REMOTE_USER");
    cgiEnvOrEmpty(&cgiRemoteIdent, "REMOTE_IDENT");
    // cgiServerAddr is filled from HTTP_HOST, the request's Host header.
    cgiEnvOrEmpty(&cgiServerAddr, "HTTP_HOST");
    parse_content_type();
    parse_content_length();
    cgiEnvOrEmpty(&cgiAccept, "HTTP_ACCEPT");
    cgiEnvOrEmpty(&cgiUserAgent, "HTTP_USER_AGENT");
    cgiEnvOrEmpty(&cgiReferrer, "HTTP_REFERER");
    cgiEnvOrEmpty(&cgiCookie, "HTTP_COOKIE");
    // The streams are set only here, so before capture the body readers find cgiIn null and return
    // nothing.
    cgiIn = stdin;
    cgiOut = stdout;
}
