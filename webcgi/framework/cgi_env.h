// The CGI environment of the request, captured once at start.
#pragma once
#include <cstdio>

extern const char *cgiServerSoftware;
extern const char *cgiServerName;
extern const char *cgiGatewayInterface;
extern const char *cgiServerProtocol;
extern const char *cgiServerPort;
extern const char *cgiRequestMethod;
extern const char *cgiPathInfo;
extern const char *cgiPathTranslated;
extern const char *cgiScriptName;
extern const char *cgiQueryString;
extern const char *cgiRemoteHost;
extern const char *cgiRemoteAddr;
extern const char *cgiAuthType;
extern const char *cgiRemoteUser;
extern const char *cgiRemoteIdent;
extern const char *cgiServerAddr;
extern const char *cgiAccept;
extern const char *cgiUserAgent;
extern const char *cgiReferrer;
extern const char *cgiCookie;

extern char cgiContentTypeData[1024];
extern char *cgiContentType;
extern char *cgiMultipartBoundary;
extern int cgiContentLength;
// True when CONTENT_LENGTH was set to a decimal number: the body readers
// then read no more than that many bytes.
extern bool cgiContentLengthSet;
extern FILE *cgiIn;
extern FILE *cgiOut;

#define CGI_PATH_SIZE 128
#define CGI_QUERY_SIZE 1024
#define CGI_POST_SIZE 30720
#define CGI_POST_MAX_LINES 128

void cgiEnvOrEmpty(const char **global, const char *name);
int cgiEqualNoCase(const char *a, const char *b);
int cgiStartsNoCase(const char *text, const char *prefix);
char *strrpl(char *dst, const char *src, const char *from, const char *to);

// Fills the globals above from the environment (start of main).
void cgi_capture_environment();

int cgiDealGet();
int cgiDealPost();
void cgiReleaseAll();

// The whole request: environment, origin and session checks, road, release.
// Result: the process exit status.
int cgi_main_run();
