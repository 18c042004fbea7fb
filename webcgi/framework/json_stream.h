// A JSON reply written as it is built, for replies that grow with the data
// (record searches, log pages, lists): no tree of the whole reply is held.
// The bytes are those json-c's json_object_to_json_string gives for the same
// members added in the same order ("{ \"a\": 1, \"b\": [ 2 ] }"), for
// texts that are UTF-8; in others every byte that does not start a
// well-formed character is written as U+FFFD, as the reply writer does.
#pragma once
#include "field_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The one escaping of a JSON string's text, shared by every writer of JSON
// text in the framework: appends `text` in quotes to `out`, as valid UTF-8.
void json_append_string(std::string &out, std::string_view text);

class json_stream {
public:
    // Takes the reply latch and writes the JSON header; a stream that does
    // not get the latch (another reply was written) writes nothing.
    json_stream();
    ~json_stream();
    json_stream(const json_stream &) = delete;
    json_stream &operator=(const json_stream &) = delete;

    // `key` names the member in an object; inside an array it is null.
    json_stream &object(const char *key = nullptr);
    json_stream &array(const char *key = nullptr);
    // Closes the innermost open object or array.
    json_stream &end();
    json_stream &num(const char *key, int64_t value);
    json_stream &text(const char *key, std::string_view value);
    json_stream &text(const char *key, const char *value) { return text(key, std::string_view(value ? value : "")); }
    // A text field of a record, read no further than the field.
    template <size_t N> json_stream &field(const char *key, const char (&f)[N]) { return text(key, field_text(f)); }

    // True once a write has failed (the reader is gone): nothing more is
    // written, and a builder may stop.
    bool failed() const { return failed_; }

    // Closes what is still open, writes out the rest and ends the reply:
    // 0, or -1 when the stream had no latch or a write failed.
    int finish();

private:
    void member(const char *key);
    void open(char bracket, const char *key);
    // At least `n` bytes to write at the end of the buffer; what is written
    // there is then counted with `used_ = ...`.
    char *room(size_t n);
    void spill();

    static constexpr int kDepth = 16;
    std::string buf_; // its size is the capacity; `used_` bytes hold the reply
    size_t used_ = 0;
    bool live_ = false, failed_ = false, finished_ = false;
    int depth_ = 0;
    bool filled_[kDepth] = {};
    char closer_[kDepth] = {};
};
