#include "json_stream.h"

#include "cgi_reply.h"

#include <cassert>
#include <charconv>
#include <cstdio>

namespace {
constexpr size_t kSpillAt = 64 * 1024;
constexpr char kHex[] = "0123456789abcdef";
} // namespace

// The escapes json-c writes: the two-letter forms, "\/" for a slash and
// \u00XX for the other control characters; every other byte as it is.
void json_append_string(std::string &out, std::string_view text) {
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char *two = nullptr;
        switch (c) {
        case '\b': two = "\\b"; break;
        case '\n': two = "\\n"; break;
        case '\r': two = "\\r"; break;
        case '\t': two = "\\t"; break;
        case '\f': two = "\\f"; break;
        case '"': two = "\\\""; break;
        case '\\': two = "\\\\"; break;
        case '/': two = "\\/"; break;
        default:
            if (c >= ' ')
                continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (two) {
            out.append(two, 2);
        } else {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, sizeof u);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

json_stream::json_stream() {
    live_ = cgi_reply_begin();
    if (live_) {
        buf_.reserve(kSpillAt + 4096);
        buf_ = CGI_HEADER_JSON;
    }
}

json_stream::~json_stream() { finish(); }

void json_stream::member(const char *key) {
    if (depth_ > 0) {
        if (filled_[depth_ - 1])
            buf_ += ',';
        filled_[depth_ - 1] = true;
        buf_ += ' ';
        if (key) {
            json_append_string(buf_, key);
            buf_ += ": ";
        }
    }
}

void json_stream::spill() {
    if (buf_.size() < kSpillAt)
        return;
    if (live_ && !failed_ && fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
        failed_ = true;
    buf_.clear();
}

void json_stream::open(char bracket, const char *key) {
    member(key);
    buf_ += bracket;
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
        buf_ += ' ';
        buf_ += closer_[depth_];
    }
    spill();
    return *this;
}

json_stream &json_stream::num(const char *key, int64_t value) {
    member(key);
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, value);
    buf_.append(digits, size_t(r.ptr - digits));
    return *this;
}

json_stream &json_stream::text(const char *key, std::string_view value) {
    member(key);
    json_append_string(buf_, value);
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
    if (!failed_ && fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
        failed_ = true;
    buf_.clear();
    fflush(stdout);
    cgi_reply_end();
    return failed_ ? -1 : 0;
}
