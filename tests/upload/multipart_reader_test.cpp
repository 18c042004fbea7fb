/*
 * Tests a multipart/form-data reader that is driven through globals. feed() sets cgiIn,
 * cgiContentLength and cgiMultipartBoundary, then mpParseBody turns the body into a list of
 * cgiFormField entries starting at cgiFormEntryFirst, with file parts written to temporary files
 * under the root's /tmp. Input comes either from a memory stream or from an unbuffered pipe that a
 * writer thread fills in fixed-size pieces, so the same body is parsed across many read splits.
 * The lower layers are also tested directly: an mpStream set up by mpClear and used through mpRead
 * and mpPutBack, mpReadHeaderLine and mpSplitHeaderValue. cgiReleaseAll runs before each parse and
 * in TearDown, and it removes the temporary files.
 */
#include "bytes_text.h"
#include "cgi_body.h"
#include "cgi_env.h"
#include "cgi_form.h"
#include "cgi_multipart.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// One form field, flattened for comparison. value holds the text of non-file fields only,
// file_data holds the temporary file's content, and length is the field's valueLength in both
// cases.
struct Entry {
    std::string name, value, file_name, type, file_data;
    int length;
    bool has_file;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{" << e.name << "|" << e.value << "|" << e.length << "|" << e.file_name << "|" << e.type << "|"
              << e.has_file << "|" << e.file_data << "}";
}

class MultipartReader : public ::testing::Test {
protected:
    TempRoot root;
    // Points the code under test at the temporary root, so its temporary files land in root's
    // /tmp, where temp_files looks for them.
    ScopedRootEnv env{root.dir()};
    // cgiMultipartBoundary is pointed at this buffer, so it must live as long as the fixture.
    char boundary[1024] = "XyZ";
    FILE *in = nullptr;
    std::thread writer;
    std::string fed; // what a memory stream reads: it must outlive the stream

    // Entries and their temporary files are released first. The writer thread is then joined and
    // the stream closed.
    void TearDown() override {
        cgiReleaseAll();
        finish_input();
    }
    // Waits for the writer thread before closing the read end. Resetting in to null makes a second
    // call do nothing.
    void finish_input() {
        if (writer.joinable())
            writer.join();
        if (in)
            fclose(in);
        in = nullptr;
    }
    // Feeds body as standard input; chunk > 0 sends it through an unbuffered
    // pipe in pieces of that size, so reads end inside boundaries.
    void feed(const std::string &body, int content_length, size_t chunk) {
        finish_input();
        // Chunk 0 reads from memory. An empty body is read from /dev/null instead, which gives end
        // of input at once.
        if (chunk == 0) {
            fed = body;
            in = fed.empty() ? fopen("/dev/null", "rb") : fmemopen(fed.data(), fed.size(), "rb");
        } else {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            in = fdopen(fds[0], "rb");
            // Without a buffer, each read reaches the pipe and returns only what has arrived, so
            // the parser sees the body in chunk-sized pieces.
            setvbuf(in, nullptr, _IONBF, 0);
            // body is copied into the thread. Closing the write end gives the reader end of file
            // once every piece is sent, and a short write stops the sending early.
            writer = std::thread([fd = fds[1], body, chunk] {
                for (size_t off = 0; off < body.size(); off += chunk) {
                    size_t n = std::min(chunk, body.size() - off);
                    if (write(fd, body.data() + off, n) != ssize_t(n))
                        break;
                    std::this_thread::yield();
                }
                close(fd);
            });
        }
        cgiIn = in;
        cgiContentLength = content_length;
        cgiMultipartBoundary = boundary;
    }
    // A content_length of -1 (the default) means the body's own size. The returned value is
    // mpParseBody's code.
    int parse(const std::string &body, size_t chunk = 0, int content_length = -1) {
        cgiReleaseAll();
        feed(body, content_length < 0 ? int(body.size()) : content_length, chunk);
        return mpParseBody();
    }
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        for (cgiFormField *e = cgiFormEntryFirst; e; e = e->next) {
            // A field counts as a file when tempFileName is non-empty. For such a field its value
            // bytes are not compared; the file's content is read instead.
            bool file = *e->tempFileName;
            out.push_back({e->name, std::string(e->value, file ? 0 : size_t(e->valueLength)), e->clientFileName,
                           e->contentType, file ? slurp(e->tempFileName) : "", e->valueLength, file});
        }
        return out;
    }
    // Counts the parser's temporary files in root's /tmp by their "cgic" prefix, which test
    // TemporaryFilesArePrivateToTheOwner checks against a real path.
    std::vector<std::string> temp_files() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(root.path("/tmp").c_str())) {
            while (dirent *de = readdir(d))
                if (!strncmp(de->d_name, "cgic", 4))
                    names.push_back(de->d_name);
            closedir(d);
        }
        return names;
    }
};

using namespace std::string_literals;
// The s suffix keeps the NUL and everything after it. The CRLF before each boundary belongs to the
// boundary, so the note value is "hello\r\nworld" (12 bytes) and the file data is 11 bytes, with a
// NUL, a CRLF and a dash inside.
const std::string kTwoParts = "--XyZ\r\n"
                              "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                              "hello\r\nworld\r\n"
                              "--XyZ\r\n"
                              "Content-Disposition: form-data; name=\"file\"; filename=\"D:\\up\\a.bin\"\r\n"
                              "Content-Type: application/octet-stream; x=1\r\n\r\n"
                              "bin\0\r\n-data\r\n"
                              "--XyZ--\r\n"s;

TEST_F(MultipartReader, PartsBecomeEntriesWhateverTheReadSizes) {
    std::string body = kTwoParts;
    const std::vector<Entry> expect = {
        {"note", "hello\r\nworld", "", "", "", 12, false},
        // A ':' inside a header value is dropped with the blanks after it.
        {"file", "", "D\\up\\a.bin", "application/octet-stream", std::string("bin\0\r\n-data", 11), 11, true},
    };
    // Chunk 0 reads from the memory stream. The other sizes split the pipe input so reads end
    // inside headers, data and boundaries, yet every size must yield the same two entries.
    for (size_t chunk : {0, 1, 2, 3, 5, 7, 64}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ASSERT_EQ(parse(body, chunk), MP_OK);
        EXPECT_EQ(entries(), expect);
    }
    cgiReleaseAll();
    // Releasing removes every temporary file made across all the parses.
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(MultipartReader, BodyShapes) {
    // Only CRLF followed by the full "--XyZ" ends a value. Lines that merely start like the
    // boundary stay content. A false start (for example "\r\n--\r\n" before "\r\n--XyZ") must be
    // taken back into the value. A cut body returns MP_IO but keeps the parts completed before the
    // cut.
    struct Case {
        const char *what;
        std::string body;
        int rc;
        std::vector<std::string> values; // name=value of the entries, in order
    } cases[] = {
        {"no boundary at all", "just some text without any", MP_OK, {}},
        {"empty body", "", MP_OK, {}},
        {"preamble and epilogue", "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\nepilogue",
         MP_OK, {"a=1"}},
        {"near-boundaries stay content",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nx\r\n--Xy\r\n--X\r\n-\r\n--XyQ\r\n\r\n--XyZ--", MP_OK,
         {"a=x\r\n--Xy\r\n--X\r\n-\r\n--XyQ\r\n"}},
        {"repeated prefix before the boundary",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n\r\n--\r\n--XyZ\r\n--XyZ--", MP_OK, {"a=\r\n\r\n--"}},
        {"two parts, empty value, case of headers",
         "--XyZ\r\ncontent-disposition: FORM-DATA; NAME=\"a\"\r\n\r\n\r\n--XyZ\r\n"
         "Content-Disposition: form-data; name=b\r\n\r\n2\r\n--XyZ--\r\n",
         MP_OK, {"a=", "b=2"}},
        {"other dispositions are skipped",
         "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nContent-Disposition: form-data; name=c\r\n\r\n--XyZ\r\n"
         "Content-Disposition: form-data; name=b\r\n\r\n2\r\n--XyZ--",
         MP_OK, {"b=2"}},
        {"closing boundary only", "--XyZ--\r\n", MP_OK, {}},
        {"truncated inside a value", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nabc", MP_IO, {}},
        {"truncated after a complete part",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ\r\nContent-Disposition: form-data; name=b\r\n\r\n2",
         MP_IO, {"a=1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.body), c.rc);
        std::vector<std::string> got;
        for (auto &e : entries())
            got.push_back(e.name + "=" + e.value);
        EXPECT_EQ(got, c.values);
    }
}

TEST_F(MultipartReader, ContentLengthBoundsTheBody) {
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\n";
    // Bytes past the announced length are never read: the closing boundary
    // is out of reach, so the part never ends.
    EXPECT_EQ(parse(body + "tail", 0, int(body.size()) - 12), MP_IO);
    // With the full length, "tail" is never reached and one entry results.
    EXPECT_EQ(parse(body + "tail", 0, int(body.size())), MP_OK);
    EXPECT_EQ(entries().size(), 1u);
    // A zero length reads nothing and ends like an empty body: MP_OK with no entries.
    EXPECT_EQ(parse(body, 0, 0), MP_OK);
    EXPECT_TRUE(entries().empty());
}

// A body is whole only when its input gives every byte its length
// announces, through a descriptor (a pipe, in pieces) or a stream: one that
// ends before, past its closing boundary too, is cut. What follows the
// closing boundary is taken up to the length and dropped; what follows the
// length stays unread.
TEST_F(MultipartReader, ABodyIsWholeOnlyWithEveryAnnouncedByte) {
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\n";
    const int length = int(body.size());
    for (size_t chunk : {0, 1, 7}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        // With no length given, the length covers the epilogue as well, so every announced byte is
        // read and the body counts as whole.
        EXPECT_EQ(parse(body + "epilogue", chunk), MP_OK);
        EXPECT_TRUE(cgi_body_whole());
        EXPECT_FALSE(cgi_body_cut());
        EXPECT_EQ(parse(body + "tail", chunk, length), MP_OK);
        EXPECT_TRUE(cgi_body_whole());
        char rest[16] = "";
        // Exactly the 4 bytes past the announced length are still left in the stream.
        EXPECT_EQ(fread(rest, 1, sizeof rest, in), 4u);
        EXPECT_EQ(std::string(rest, 4), "tail");
        struct Cut {
            const char *what;
            std::string sent;
        } cuts[] = {
            {"after its closing boundary", body},
            {"before its closing \"--\"", body.substr(0, body.size() - 4)},
            {"after its first boundary", body.substr(0, 5)},
        };
        for (const auto &c : cuts) {
            SCOPED_TRACE(c.what);
            // Each input is 100 or more bytes short of its announced length. The parse still
            // returns MP_OK, even when cut after the first boundary, so only cgi_body_whole and
            // cgi_body_cut reveal the truncation.
            EXPECT_EQ(parse(c.sent, chunk, length + 100), MP_OK);
            EXPECT_FALSE(cgi_body_whole());
            EXPECT_TRUE(cgi_body_cut());
        }
    }
}

TEST_F(MultipartReader, FailedParseLeavesNoFileOfTheBrokenPart) {
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=file; filename=a.txt\r\n\r\n1234\r\n--XyZ\r\n"
                       "Content-Disposition: form-data; name=f2; filename=b.txt\r\n\r\npartial";
    // In pieces of 3, the first file part completes and the second is cut inside its data.
    EXPECT_EQ(parse(body, 3), MP_IO);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].file_data, "1234");
    // The cut part's temporary file is already gone; only the completed part's file remains.
    EXPECT_EQ(temp_files().size(), 1u); // the completed part's, until release
    cgiReleaseAll();
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(MultipartReader, TemporaryFilesArePrivateToTheOwner) {
    ASSERT_EQ(parse("--XyZ\r\nContent-Disposition: form-data; name=file; filename=a\r\n\r\nz\r\n--XyZ--"), MP_OK);
    ASSERT_NE(cgiFormEntryFirst, nullptr);
    std::string t = cgiFormEntryFirst->tempFileName;
    EXPECT_EQ(t.rfind(root.path("/tmp/cgic"), 0), 0u) << t;
    struct stat st {};
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    // Owner read and write only; no other permission bits are set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each push is read before the bytes pushed earlier, while keeping its own byte order. So "CD"
// then "AB" reads "ABCD", an empty push changes nothing, and only after every pushed byte is gone
// does input come from the stream.
TEST_F(MultipartReader, PutBackIsReadFirstInStreamOrder) {
    struct Case {
        std::vector<std::string> pushes; // pushed one after another, between reads
        std::string expect;              // everything read afterwards
    } cases[] = {
        {{"AB"}, "ABstdin"},
        {{"CD", "AB"}, "ABCDstdin"},
        {{"", "X"}, "Xstdin"},
        {{std::string(1000, 'p'), "q"}, std::string("q").append(1000, 'p').append("stdin")},
    };
    for (const auto &c : cases) {
        feed("stdin", 5, 0);
        mpStream s;
        // A stream must be cleared before its first use; every case starts from an empty ring.
        mpClear(&s);
        for (auto &p : c.pushes)
            ASSERT_EQ(mpPutBack(&s, p.data(), int(p.size())), 0);
        std::string got;
        char buf[7];
        int n;
        while ((n = mpRead(&s, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        EXPECT_EQ(got, c.expect);
        // After the 5 announced bytes and every pushed byte are read, mpRead returns -1 rather
        // than 0.
        EXPECT_EQ(n, -1); // length used up and nothing held
    }
    // Pushed back while bytes are still unread in the ring.
    feed("6789", 4, 0);
    mpStream s;
    mpClear(&s);
    ASSERT_EQ(mpPutBack(&s, "2345", 4), 0);
    char one[2];
    ASSERT_EQ(mpRead(&s, one, 2), 2);
    EXPECT_EQ(std::string(one, 2), "23");
    // "13" lands ahead of the unread "45", giving "13" + "45" + "6789".
    ASSERT_EQ(mpPutBack(&s, "13", 2), 0);
    std::string rest;
    char buf[16];
    for (int n; (n = mpRead(&s, buf, 3)) > 0;)
        rest.append(buf, size_t(n));
    EXPECT_EQ(rest, "13456789");
    // More than the ring holds is refused whole.
    std::string big(MP_RING_SIZE, 'x');
    // With the ring now empty, one byte fits. That byte stays in the ring, so the following push
    // of MP_RING_SIZE bytes no longer fits and is refused, nothing of it being stored.
    EXPECT_EQ(mpPutBack(&s, big.data(), 1), 0);
    EXPECT_EQ(mpPutBack(&s, big.data(), MP_RING_SIZE), -1);
}

// Standard input may hold more than CONTENT_LENGTH announces: those bytes
// are never read, however much was put back before. (Bytes inside the
// length may be left unread: the closing boundary's line end is.)
TEST_F(MultipartReader, BytesPastContentLengthStayUnreadAfterPutBacks) {
    // Reads what cgiIn still holds once the reader is done, to show which input bytes it never
    // consumed.
    auto rest_of_input = [&] {
        std::string rest;
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, cgiIn)) > 0;)
            rest.append(buf, n);
        return rest;
    };
    // A complete, well-formed part that lies past the announced length. It must never be read, let
    // alone become an entry.
    const std::string extra = "--XyZ\r\nContent-Disposition: form-data; name=\"evil\"\r\n\r\nx\r\n--XyZ--\r\n";
    const std::string plain = "abcd" + extra;
    const std::string closed = kTwoParts + extra;
    const std::string open = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ\r\n";
    const std::string open_more = open + extra;
    for (size_t chunk : {0, 1, 5}) {
        SCOPED_TRACE(chunk);
        // Length 4 covers "abcd". After 3 bytes are read and "bc" is put back, only "d" is still
        // taken from input, because put-back bytes do not count against the length a second time.
        feed(plain, 4, chunk);
        mpStream s;
        mpClear(&s);
        char buf[16];
        ASSERT_EQ(mpRead(&s, buf, 3), 3);
        ASSERT_EQ(mpPutBack(&s, buf + 1, 2), 0);
        std::string got;
        for (int n; (n = mpRead(&s, buf, sizeof buf)) > 0;)
            got.append(buf, size_t(n));
        EXPECT_EQ(got, "bcd");
        EXPECT_EQ(rest_of_input(), extra);

        // The parse puts two bytes back after each boundary line.
        ASSERT_EQ(parse(closed, chunk, int(kTwoParts.size())), MP_OK);
        ASSERT_EQ(entries().size(), 2u);
        EXPECT_EQ(entries()[1].file_data, "bin\0\r\n-data"s);
        std::string rest = rest_of_input();
        // The closing boundary's line end lies inside the length but may stay unread, so the check
        // is on the ending rather than equality.
        EXPECT_TRUE(rest.ends_with(extra)) << rest;
        // The announced length ends right after a boundary line.
        ASSERT_EQ(parse(open_more, chunk, int(open.size())), MP_OK);
        ASSERT_EQ(entries().size(), 1u);
        EXPECT_EQ(entries()[0].value, "1");
        EXPECT_EQ(rest_of_input(), extra);
    }
}

// rc is 1 for a header with a value and 0 for a blank line or an empty value. A line may end in
// CRLF, LF or a lone CR. Blanks around the name and the value are trimmed. A colon inside the
// value is dropped with the blanks after it ("a:  b:c" gives "abc"). A value longer than the
// buffer is cut at MP_FIELD_SIZE - 1 characters, and the rest of its line is consumed.
TEST_F(MultipartReader, HeaderLines) {
    struct Case {
        std::string input;
        int rc;
        std::string attr, value, next; // next: what is left to read
    } cases[] = {
        {"Content-Type: text/plain\r\nrest", 1, "Content-Type", "text/plain", "rest"},
        {"Name :  a b\nrest", 1, "Name", "a b", "rest"},
        {"X: a:  b:c\rrest", 1, "X", "abc", "rest"},
        {"\r\nrest", 0, "", "", "rest"},
        {"NoValue:\r\nrest", 0, "NoValue", "", "rest"},
        {"X: y", 1, "X", "y", ""},
        {"X: " + std::string(2000, 'v') + "\r\n", 1, "X", std::string(MP_FIELD_SIZE - 1, 'v'), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 30));
        feed(c.input, int(c.input.size()), 0);
        mpStream s;
        mpClear(&s);
        char attr[MP_FIELD_SIZE], value[MP_FIELD_SIZE];
        EXPECT_EQ(mpReadHeaderLine(&s, attr, sizeof attr, value, sizeof value), c.rc);
        EXPECT_EQ(attr, c.attr);
        EXPECT_EQ(value, c.value);
        std::string rest;
        char b;
        while (mpRead(&s, &b, 1) > 0)
            rest += b;
        EXPECT_EQ(rest, c.next);
    }
}

// The main value runs to the first ';' outside quotes. Its quotes are removed, text after a
// closing quote is dropped, and leading blanks are dropped while trailing ones stay. Listed
// parameters match their names without regard to case and are unquoted, so a quoted ';' stays. A
// parameter without '=' stops the scan, and an unterminated quote runs to the end of the text.
TEST(MultipartHeaderValue, SplitsMainValueAndListedParameters) {
    struct Case {
        const char *text, *main, *name, *filename;
    } cases[] = {
        {"form-data; name=\"file\"; filename=\"a.txt\"", "form-data", "file", "a.txt"},
        {"  form-data ;name=x;FileName=\"C:\\a;b.txt\"", "form-data ", "x", "C:\\a;b.txt"},
        {"\"quoted;main\"junk; name=y", "quoted;main", "y", ""},
        {"form-data; other=\"z\"; name=n", "form-data", "n", ""},
        {"form-data; name", "form-data", "", ""},
        {"form-data; name x=1; filename=f", "form-data", "", ""},
        {"text/plain; charset=utf-8", "text/plain", "", ""},
        {"form-data; name=\"unterminated", "form-data", "unterminated", ""},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        char main[64], name[8], filename[16];
        static const char *const names[] = {"name", "filename", nullptr};
        char *outs[] = {name, filename};
        // Rooms smaller than some values: name is cut at 7, filename at 15.
        mpSplitHeaderValue(c.text, main, sizeof main, names, outs, 8);
        EXPECT_STREQ(main, c.main) << c.text;
        EXPECT_EQ(std::string(name), std::string(c.name).substr(0, 7)) << c.text;
        EXPECT_EQ(std::string(filename), std::string(c.filename).substr(0, 7)) << c.text;
    }
}
} // namespace
