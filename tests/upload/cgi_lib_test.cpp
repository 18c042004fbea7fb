/*
 * These tests exercise the CGI helper library on form entries that the test builds itself and
 * links into the global cgiFormEntryFirst list, in the order they are added. The string, number,
 * choice, file and cookie getters are checked by their numeric return codes and their output
 * buffers. The escaping writers and header writers are checked through a swapped cgiOut stream.
 * The last test saves the environment and entries to a file and reads it back. TearDown's
 * cgiReleaseAll empties the list, so no test sees another's entries.
 */
#include "bytes_text.h"
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_lib.h"
#include "cgi_multipart.h"
#include "cgi_reply.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Copies a NULL-terminated list and frees it with cgiStringArrayFree, so each list the library
// returns is freed exactly once. A null list gives an empty vector.
std::vector<std::string> to_vector(char **list) {
    std::vector<std::string> out;
    for (char **p = list; p && *p; ++p)
        out.push_back(*p);
    cgiStringArrayFree(list);
    return out;
}

class CgiLib : public ::testing::Test {
protected:
    // root must be declared before env, because members are built in declaration order and env
    // takes root.dir().
    TempRoot root;
    ScopedRootEnv env{root.dir()};

    void TearDown() override { cgiReleaseAll(); }

    // Appends an entry; with a file, its content goes to a temporary file.
    void add(const char *name, const std::string &value, const char *file_name = "", const char *type = "",
             const std::string *file = nullptr) {
        // calloc leaves next null, so the new entry ends the list. The value is copied with its
        // terminating NUL.
        auto *e = static_cast<cgiFormField *>(calloc(1, sizeof(cgiFormField)));
        e->name = strdup(name);
        e->value = static_cast<char *>(malloc(value.size() + 1));
        memcpy(e->value, value.data(), value.size() + 1);
        e->valueLength = int(value.size());
        e->clientFileName = strdup(file_name);
        e->contentType = strdup(type);
        // With no file, temp stays empty, so tempFileName is "".
        char temp[4096] = "";
        if (file) {
            FILE *f = nullptr;
            ASSERT_EQ(cgi_open_temp_file(temp, sizeof temp, &f), 0);
            fwrite(file->data(), 1, file->size(), f);
            fclose(f);
            // A file entry has an empty value, and its valueLength is the file's size, which
            // cgiFormFileSize later reports (3000).
            e->value[0] = '\0';
            e->valueLength = int(file->size());
        }
        e->tempFileName = strdup(temp);
        // Appending at the tail keeps insertion order, which cgiFormEntries and
        // cgiFormStringMultiple expose.
        cgiFormField **tail = &cgiFormEntryFirst;
        while (*tail)
            tail = &(*tail)->next;
        *tail = e;
    }
    // Runs f with cgiOut going to a file; what it wrote.
    template <class F> std::string output(F f) {
        // Reply state is reset before and after the call, and cgiOut is restored, so one capture
        // cannot affect the next.
        cgi_reply_reset_for_test();
        FILE *saved = cgiOut;
        cgiOut = tmpfile();
        f();
        fflush(cgiOut);
        rewind(cgiOut);
        std::string s;
        for (int c; (c = fgetc(cgiOut)) != EOF;)
            s += char(c);
        fclose(cgiOut);
        cgiOut = saved;
        cgi_reply_reset_for_test();
        return s;
    }
};

// CR-LF and a lone CR both become LF: "x\r\r\ny" gives "x\n\ny". The no-newlines form drops them.
// A room of 4 for "abcdef" gives "abc" and 1, and 7 fits six characters plus the NUL. Empty gives
// 3 and missing gives 4, each with an empty output.
TEST_F(CgiLib, FormStrings) {
    add("t", "a\r\n\r\nb");
    add("mixed", "x\r\r\ny\n\n\nz\r");
    add("long", "abcdef");
    add("empty", "");
    struct Case {
        const char *name;
        int room, rc, rc_flat;
        const char *text, *flat;
    } cases[] = {
        {"t", 100, 0, 0, "a\n\nb", "ab"},
        {"mixed", 100, 0, 0, "x\n\ny\n\n\nz\n", "xyz"},
        {"long", 4, 1, 1, "abc", "abc"},
        {"long", 7, 0, 0, "abcdef", "abcdef"},
        {"empty", 10, 3, 3, "", ""},
        {"none", 10, 4, 4, "", ""},
    };
    for (const auto &c : cases) {
        char out[100] = "junk", flat[100] = "junk";
        EXPECT_EQ(cgiFormString(c.name, out, c.room), c.rc) << c.name;
        EXPECT_STREQ(out, c.text) << c.name;
        EXPECT_EQ(cgiFormStringNoNewlines(c.name, flat, c.room), c.rc_flat) << c.name;
        EXPECT_STREQ(flat, c.flat) << c.name;
    }
    int need = 0;
    EXPECT_EQ(cgiFormStringSpaceNeeded("long", &need), 0);
    EXPECT_EQ(need, 7);
    EXPECT_EQ(cgiFormStringSpaceNeeded("none", &need), 4);
    EXPECT_EQ(need, 1);

    // A second "t" entry: cgiFormStringMultiple returns both in order, while cgiFormEntries names
    // "t" only once.
    add("t", "second\r\nline");
    char **list = nullptr;
    EXPECT_EQ(cgiFormStringMultiple("t", &list), 0);
    EXPECT_EQ(to_vector(list), (std::vector<std::string>{"a\n\nb", "second\nline"}));
    EXPECT_EQ(cgiFormStringMultiple("none", &list), 4);
    EXPECT_EQ(to_vector(list), std::vector<std::string>{});
    EXPECT_EQ(cgiFormEntries(&list), 0);
    EXPECT_EQ(to_vector(list), (std::vector<std::string>{"t", "mixed", "long", "empty"}));
}

// A leading number is taken and the rest ignored, as "12abc" gives 12. Leading spaces and a sign
// are accepted. Overflow clamps to INT_MAX. Bounding to 0..10 clamps the value and returns 5, as
// 12 gives 10. No digits gives 2, empty gives 3, and both leave the default -1.
TEST_F(CgiLib, Numbers) {
    struct Case {
        const char *value;
        int rc, v;
        int brc, bv; // bounded to 0..10
    } cases[] = {
        {"12abc", 0, 12, 5, 10}, {"abc", 2, -1, 2, -1}, {"", 3, -1, 3, -1},   {" -7", 0, -7, 5, 0},
        {"+5", 0, 5, 0, 5},      {"  ", 2, -1, 2, -1},  {"99999999999", 0, INT_MAX, 5, 10},
    };
    for (const auto &c : cases) {
        // Releasing first leaves exactly one "n" entry, so each case reads its own value.
        cgiReleaseAll();
        add("n", c.value);
        int v = 0;
        EXPECT_EQ(cgiFormInteger("n", &v, -1), c.rc) << c.value;
        EXPECT_EQ(v, c.v) << c.value;
        EXPECT_EQ(cgiFormIntegerBounded("n", &v, 0, 10, -1), c.brc) << c.value;
        EXPECT_EQ(v, c.bv) << c.value;
    }
    int v = 0;
    EXPECT_EQ(cgiFormInteger("none", &v, 42), 4);
    EXPECT_EQ(v, 42);

    struct DCase {
        const char *value;
        int rc;
        double v;
        int brc;
        double bv; // bounded to 0..1
    } dcases[] = {
        {"0.25x", 0, 0.25, 0, 0.25}, {".5", 0, 0.5, 0, 0.5}, {"-2", 0, -2, 5, 0}, {"x1", 2, 9, 2, 9}, {"", 3, 9, 3, 9},
    };
    // Doubles follow the same codes: "-2" bounded to 0..1 becomes 0 with 5, and "x1" gives 2 with
    // the default 9.
    for (const auto &c : dcases) {
        cgiReleaseAll();
        add("d", c.value);
        double d = 0;
        EXPECT_EQ(cgiFormDouble("d", &d, 9), c.rc) << c.value;
        EXPECT_DOUBLE_EQ(d, c.v) << c.value;
        EXPECT_EQ(cgiFormDoubleBounded("d", &d, 0, 1, 9), c.brc) << c.value;
        EXPECT_DOUBLE_EQ(d, c.bv) << c.value;
    }
}

// cgiFormSelectSingle uses the first "c" entry, "green", which is index 1. "nothing" matches no
// choice and gives 6 with the default. cgiFormSelectMultiple flags green and red but counts "Blue"
// as one invalid entry, because the match is case-sensitive.
TEST_F(CgiLib, Choices) {
    const char *choices[] = {"red", "green", "blue"};
    add("c", "green");
    add("c", "Blue");
    add("c", "red");
    add("x", "nothing");
    int out = 0;
    EXPECT_EQ(cgiFormSelectSingle("c", choices, 3, &out, -1), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(cgiFormRadio("x", choices, 3, &out, -1), 6);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(cgiFormSelectSingle("none", choices, 3, &out, -2), 4);
    EXPECT_EQ(out, -2);

    int flags[3] = {9, 9, 9}, invalid = -1;
    EXPECT_EQ(cgiFormSelectMultiple("c", choices, 3, flags, &invalid), 0);
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(invalid, 1); // "Blue": the case counts
    EXPECT_EQ(cgiFormCheckboxMultiple("x", choices, 3, flags, &invalid), 4);
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(cgiFormCheckboxSingle("x"), 0);
    EXPECT_EQ(cgiFormCheckboxSingle("y"), 4);
}

// The NUL at byte 1500 shows that reading returns all 3000 bytes, not a string cut at the NUL. An
// entry without a file gives 9 for the content type, 10 for size and open, and 8 for the name.
// Truncation returns 1, as a room of 4 gives "ima".
TEST_F(CgiLib, FileEntries) {
    std::string data(3000, 'd');
    data[1500] = '\0';
    add("f", "", "a.bin", "image/png", &data);
    add("plain", "v");
    char type[16];
    EXPECT_EQ(cgiFormFileContentType("f", type, sizeof type), 0);
    EXPECT_STREQ(type, "image/png");
    EXPECT_EQ(cgiFormFileContentType("f", type, 4), 1);
    EXPECT_STREQ(type, "ima");
    EXPECT_EQ(cgiFormFileContentType("plain", type, sizeof type), 9);
    EXPECT_EQ(cgiFormFileContentType("none", type, sizeof type), 4);

    int size = -1;
    EXPECT_EQ(cgiFormFileSize("f", &size), 0);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(cgiFormFileSize("plain", &size), 10);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cgiFormFileSize("none", &size), 4);

    char name[6];
    EXPECT_EQ(cgiFormFileName("f", name, sizeof name), 0);
    EXPECT_STREQ(name, "a.bin");
    EXPECT_EQ(cgiFormFileName("f", name, 3), 1);
    EXPECT_EQ(cgiFormFileName("plain", name, sizeof name), 8);
    EXPECT_EQ(cgiFormFileName("none", name, sizeof name), 4);
    EXPECT_STREQ(name, "");

    cgiFilePtr h = nullptr;
    EXPECT_EQ(cgiFormFileOpen("plain", &h), 10);
    EXPECT_EQ(cgiFormFileOpen("none", &h), 4);
    ASSERT_EQ(cgiFormFileOpen("f", &h), 0);
    std::string read;
    char buf[1024];
    int got = 0, rc;
    // Reads of up to 1024 bytes continue while 0 is returned. The end of the file gives 13, and a
    // null handle gives 11.
    while ((rc = cgiFormFileRead(h, buf, sizeof buf, &got)) == 0)
        read.append(buf, size_t(got));
    EXPECT_EQ(rc, 13);
    EXPECT_EQ(read, data);
    EXPECT_EQ(cgiFormFileClose(h), 0);
    EXPECT_EQ(cgiFormFileRead(nullptr, buf, 1, &got), 11);
    EXPECT_EQ(cgiFormFileClose(nullptr), 11);

    // cgiEntryFirst and cgiEntryNext walk the entries with one name. "f" has only one entry, and
    // the second "plain" is found after the first.
    EXPECT_EQ(cgiEntryFirst("f"), cgiFormEntryFirst);
    EXPECT_EQ(cgiEntryNext(), nullptr);
    add("plain", "w");
    ASSERT_NE(cgiEntryFirst("plain"), nullptr);
    EXPECT_STREQ(cgiEntryNext()->value, "w");
    EXPECT_EQ(cgiEntryNext(), nullptr);
}

// Cookies are split at ";" with leading spaces skipped. The value keeps the trailing space in "42
// ". "flag" has no "=" and is neither found nor listed. Names must match exactly, so "Theme" and
// "the" are not found. The integer parse gives 42 and clamps "big" to INT_MAX.
TEST_F(CgiLib, Cookies) {
    const char *saved = cgiCookie;
    cgiCookie = "language=en; theme=dark;n=42 ; flag; big=99999999999;long=abcdefgh";
    struct Case {
        const char *name;
        int room, rc;
        const char *value;
    } cases[] = {
        {"theme", 64, 0, "dark"}, {"Theme", 64, 4, ""}, {"language", 64, 0, "en"}, {"n", 64, 0, "42 "},
        {"flag", 64, 4, ""},      {"long", 4, 1, "abc"}, {"the", 64, 4, ""},
    };
    for (const auto &c : cases) {
        char out[64] = "junk";
        EXPECT_EQ(cgiCookieString(c.name, out, c.room), c.rc) << c.name;
        EXPECT_STREQ(out, c.value) << c.name;
    }
    int v = 0;
    EXPECT_EQ(cgiCookieInteger("n", &v, -1), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(cgiCookieInteger("big", &v, -1), 0);
    EXPECT_EQ(v, INT_MAX);
    EXPECT_EQ(cgiCookieInteger("none", &v, -1), 4);
    EXPECT_EQ(v, -1);
    char **list = nullptr;
    EXPECT_EQ(cgiCookies(&list), 0);
    EXPECT_EQ(to_vector(list), (std::vector<std::string>{"language", "theme", "n", "big", "long"}));
    cgiCookie = saved;
}

// cgiHtmlEscape escapes <, > and & but leaves quotes. cgiValueEscape escapes only the double
// quote, as &#34;. The Data forms stop at their count. Each header ends with an empty CR-LF line.
TEST_F(CgiLib, Writers) {
    EXPECT_EQ(output([] { cgiHtmlEscape("<a href=\"x\">&</a>"); }), "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(output([] { cgiHtmlEscapeData("<b>cut", 3); }), "&lt;b&gt;");
    EXPECT_EQ(output([] { cgiValueEscape("say \"hi\" <b>"); }), "say &#34;hi&#34; <b>");
    EXPECT_EQ(output([] { cgiValueEscapeData("\"\"", 1); }), "&#34;");
    EXPECT_EQ(output([] { cgiHeaderStatus(404, "Not Found"); }), "Status: 404 Not Found\r\n\r\n");
    EXPECT_EQ(output([] { cgiHeaderContentType("text/html"); }), "Content-type: text/html\r\n\r\n");
}

// The file opens with a 4-byte count, 07 00 00 00, then the seven characters of "CGIC2.0". A file
// whose tag reads "CGIC1.0" gives 3 and keeps the current entries. A missing file gives 0.
TEST_F(CgiLib, EnvironmentFileRoundTrip) {
    const char *saved_path = cgiPathInfo, *saved_cookie = cgiCookie, *saved_query = cgiQueryString;
    cgiPathInfo = "/2058";
    cgiCookie = "sessionId=1";
    cgiQueryString = "a=%22b%22";
    snprintf(cgiContentTypeData, sizeof cgiContentTypeData, "multipart/form-data");
    cgiContentLength = 1234;
    std::string data("bytes\0\r\n--more", 14);
    add("note", "hello");
    add("file", "", "c.pem", "text/plain", &data);
    std::string path = root.path("/tmp/env.bin");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), 2);
    std::string file = slurp(path);
    EXPECT_EQ(file.substr(0, 11), std::string("\x07\0\0\0CGIC2.0", 11));

    // Nothing changes for a file that is not an environment file.
    root.write("/tmp/bad.bin", std::string("\x07\0\0\0CGIC1.0", 11));
    EXPECT_EQ(cgiReadEnvironment(root.path("/tmp/bad.bin").c_str()), 3);
    EXPECT_STREQ(cgiFormEntryFirst->name, "note");
    EXPECT_EQ(cgiReadEnvironment(root.path("/tmp/missing").c_str()), 0);

    cgiReleaseAll();
    // The globals are cleared first, so the checks that follow prove each value came from the
    // file.
    cgiPathInfo = cgiCookie = cgiQueryString = "";
    cgiContentLength = 0;
    ASSERT_EQ(cgiReadEnvironment(path.c_str()), 2);
    EXPECT_STREQ(cgiPathInfo, "/2058");
    EXPECT_STREQ(cgiCookie, "sessionId=1");
    EXPECT_STREQ(cgiQueryString, "a=%22b%22");
    EXPECT_STREQ(cgiContentType, "multipart/form-data");
    EXPECT_EQ(cgiContentLength, 1234);
    char value[16];
    EXPECT_EQ(cgiFormString("note", value, sizeof value), 0);
    EXPECT_STREQ(value, "hello");
    cgiFormField *f = cgiEntryFirst("file");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->clientFileName, "c.pem");
    EXPECT_STREQ(f->contentType, "text/plain");
    EXPECT_EQ(f->valueLength, 14);
    std::string temp = f->tempFileName;
    EXPECT_EQ(slurp(temp), data);

    // Cut inside the fixed fields or inside an entry: a read failure.
    for (size_t cut : {size_t(20), file.size() - 20, file.size() - 1}) {
        root.write("/tmp/cut.bin", file.substr(0, cut));
        EXPECT_EQ(cgiReadEnvironment(root.path("/tmp/cut.bin").c_str()), 0) << cut;
    }
    cgiReleaseAll();
    // Releasing the entries removes the temporary file that the read created for "file".
    EXPECT_FALSE(root.exists(temp.substr(root.dir().size())));
    cgiPathInfo = saved_path;
    cgiCookie = saved_cookie;
    cgiQueryString = saved_query;
}
} // namespace
