#include "json_stream.h"

#include "cgi_reply.h"
#include "utf8_text.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cstdio>

namespace {
constexpr size_t kBufferSize = 64 * 1024;
constexpr char kHex[] = "0123456789abcdef";

// The escapes json-c writes: the two-letter forms, "\/" for a slash and
// \u00XX for the other control characters; every other byte as it is. Per
// byte: the letter after the backslash, 'u' for \u00XX, 0 for none.
constexpr std::array<char, 256> kEscape = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < ' '; ++c)
        t[c] = 'u';
    t['\b'] = 'b';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\f'] = 'f';
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    return t;
}();

// The most a quoted text of `n` bytes takes: every byte as \u00XX (a byte
// mended to U+FFFD takes 3).
constexpr size_t quoted_room(size_t n) { return 6 * n + 2; }

// The index of the first byte from `i` on that needs an escape or starts a
// multi-byte character (or is not UTF-8), or `n`. Eight bytes at a time: a
// word holds one when a byte is below ' ', equal to '"', '\\' or '/', or has
// its high bit set (each test exact for the word as a whole). Whatever breaks
// the word loop is found again byte by byte, so no byte of a word is skipped,
// whichever word a character starts or ends in.
size_t next_special(const char *text, size_t i, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    auto below = [](uint64_t x, uint64_t c) { return (x - kOnes * c) & ~x & kHigh; };
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, text + i, 8);
        if ((x & kHigh) | below(x, ' ') | below(x ^ (kOnes * '"'), 1) | below(x ^ (kOnes * '\\'), 1) |
            below(x ^ (kOnes * '/'), 1))
            break;
    }
    while (i < n && !kEscape[static_cast<unsigned char>(text[i])] && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

// Writes text[0, n) quoted. A well-formed multi-byte character is copied as
// it is; any other byte from 0x80 up becomes U+FFFD, byte by byte, as the
// reply writer mends a whole reply (utf8_append_valid): a character cut at
// the end of the text is judged on the bytes before the end only.
char *write_quoted(char *p, const char *text, size_t n) {
    *p++ = '"';
    size_t run = 0;
    for (size_t i = next_special(text, 0, n); i < n; i = next_special(text, i, n)) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t len = utf8_char_len(std::string_view(text + i, n - i));
            if (len) {
                i += len; // stays in the run copied as it is
                continue;
            }
        }
        std::memcpy(p, text + run, i - run);
        p += i - run;
        run = ++i;
        if (c >= 0x80) {
            std::memcpy(p, "\xEF\xBF\xBD", 3);
            p += 3;
            continue;
        }
        *p++ = '\\';
        *p++ = kEscape[c];
        if (kEscape[c] == 'u') {
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
        }
    }
    std::memcpy(p, text + run, n - run);
    p += n - run;
    *p++ = '"';
    return p;
}
} // namespace

void json_append_string(std::string &out, std::string_view text) {
    const size_t old = out.size();
    out.resize(old + quoted_room(text.size()));
    char *end = write_quoted(out.data() + old, text.data(), text.size());
    out.resize(size_t(end - out.data()));
}

json_stream::json_stream() {
    live_ = cgi_reply_begin();
    if (live_) {
        const std::string_view head = CGI_HEADER_JSON;
        std::memcpy(room(head.size()), head.data(), head.size());
        used_ += head.size();
    }
}

json_stream::~json_stream() { finish(); }

char *json_stream::room(size_t n) {
    if (buf_.size() - used_ < n) {
        spill();
        if (buf_.size() < n)
            buf_.resize(std::max(n, kBufferSize));
    }
    return buf_.data() + used_;
}

void json_stream::spill() {
    if (live_ && !failed_ && used_ && fwrite(buf_.data(), 1, used_, stdout) != used_)
        failed_ = true;
    used_ = 0;
}

void json_stream::member(const char *key) {
    if (depth_ == 0)
        return;
    const size_t n = key ? strlen(key) : 0;
    char *p = room(quoted_room(n) + 4);
    if (filled_[depth_ - 1])
        *p++ = ',';
    filled_[depth_ - 1] = true;
    *p++ = ' ';
    if (key) {
        p = write_quoted(p, key, n);
        *p++ = ':';
        *p++ = ' ';
    }
    used_ = size_t(p - buf_.data());
}

void json_stream::open(char bracket, const char *key) {
    member(key);
    *room(1) = bracket;
    ++used_;
    assert(depth_ < kDepth);
    if (depth_ < kDepth) {
        filled_[depth_] = false;
        closer_[depth_] = bracket == '{' ? '}' : ']';
        ++depth_;
    }
}

json_stream &json_stream::object(const char *key) {
    open('{', key);
    return *this;
}

json_stream &json_stream::array(const char *key) {
    open('[', key);
    return *this;
}

json_stream &json_stream::end() {
    if (depth_ > 0) {
        --depth_;
        char *p = room(2);
        p[0] = ' ';
        p[1] = closer_[depth_];
        used_ += 2;
    }
    return *this;
}

json_stream &json_stream::num(const char *key, int64_t value) {
    member(key);
    constexpr size_t kDigits = 24;
    char *p = room(kDigits);
    used_ = size_t(std::to_chars(p, p + kDigits, value).ptr - buf_.data());
    return *this;
}

json_stream &json_stream::text(const char *key, std::string_view value) {
    member(key);
    char *p = room(quoted_room(value.size()));
    used_ = size_t(write_quoted(p, value.data(), value.size()) - buf_.data());
    return *this;
}

int json_stream::finish() {
    if (finished_)
        return live_ && !failed_ ? 0 : -1;
    finished_ = true;
    while (depth_ > 0)
        end();
    if (!live_)
        return -1;
    spill();
    fflush(stdout);
    cgi_reply_end();
    return failed_ ? -1 : 0;
}
