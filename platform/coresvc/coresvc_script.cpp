/*
 * Turns a reply script into a list of scripted replies for one request code. coresvc_parse_script
 * splits the text into lines, skips blank lines and comment lines, and passes each remaining line
 * to parse_line, which reads space-separated key=value words into a ScriptedReply. A line with
 * 'none' parses but adds nothing to the list. Any bad line empties the list and returns false,
 * with the error prefixed by its line number, so a caller never sees a partial script.
 */
#include "coresvc.h"

#include <charconv>
#include <sstream>
#include <string_view>

namespace {
// The whole text must be a number; '12x', an empty value and, with from_chars, a leading '+' are
// all refused.
bool parse_int(std::string_view s, long long &v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hex digits of either case make each byte. An odd length or a non-hex character fails, and an
// empty text gives empty data.
bool parse_hex(std::string_view s, std::vector<unsigned char> &out) {
    if (s.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// One line; false on an unknown word or a bad value. `none` sets *skip.
bool parse_line(std::string_view line, int32_t code, ScriptedReply &r, bool &skip, std::string &error) {
    std::istringstream words{std::string(line)};
    std::string w;
    // Each line starts from a fresh reply whose code is the request code plus 5000. Later words
    // override earlier ones, so 'data=0a zero=4' ends with four zero bytes.
    r = ScriptedReply{};
    r.code = code + 5000;
    skip = false;
    while (words >> w) {
        std::string_view word(w);
        size_t eq = word.find('=');
        std::string_view key = word.substr(0, eq);
        std::string_view val = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
        long long n = 0;
        if (key == "none") {
            skip = true;
        } else if (key == "null") {
            r.data.clear();
        } else if (key == "data") {
            if (!parse_hex(val, r.data))
                return error = "bad hex in '" + w + "'", false;
        } else if (key == "zero" && parse_int(val, n) && n >= 0 && n <= (1 << 24)) {
            r.data.assign(size_t(n), 0);
        } else if (key == "short" && parse_int(val, n) && n >= 0) {
            // short=N gives a record N bytes shorter than the known reply size: with a known size
            // of 100, short=30 gives 70 zero bytes and short=150 gives none.
            int known = coresvc_reply_size(code);
            if (known < 0)
                return error = "short= needs a known record size for " + std::to_string(code), false;
            r.data.assign(n >= known ? 0 : size_t(known - n), 0);
        } else if (key == "code" && parse_int(val, n) && n >= INT32_MIN && n <= INT32_MAX) {
            r.code = int32_t(n);
        } else if (key == "delay" && parse_int(val, n) && n >= 0 && n <= 600000) {
            r.delay_ms = int(n);
        } else if (key == "frames" && !val.empty() && val.find_first_not_of(
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string_view::npos &&
                   val[0] != '.') {
            // The name must use only letters, digits, '.', '_' and '-', and must not start with
            // '.'.
            r.frames = std::string(val);
        } else if (key == "chunk" && parse_int(val, n) && n >= 1 && n <= CORESVC_DOWNLOAD_CHUNK) {
            r.chunk = int(n);
        } else if (key == "end" && (val == "-1" || val == "-2" || val == "none")) {
            r.end = val == "none" ? CORESVC_NO_END : val == "-1" ? -1 : -2;
        } else {
            return error = "unknown word '" + w + "'", false;
        }
    }
    // Checked only after every word has been read, since chunk= may come after frames=.
    if (!r.frames.empty() && r.chunk == 0)
        return error = "frames= needs chunk=", false;
    return true;
}
} // namespace

bool coresvc_parse_script(const std::string &text, int32_t code, std::vector<ScriptedReply> &out, std::string &error) {
    out.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Lines holding only spaces, tabs or CR, and lines whose first other character is '#', are
        // skipped but still counted for the line numbers in errors.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        ScriptedReply r;
        bool skip = false;
        if (!parse_line(line, code, r, skip, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            out.clear();
            return false;
        }
        if (!skip)
            out.push_back(std::move(r));
    }
    return true;
}
