#include "json_ptr.h"
#include "utf8_text.h"
#include "web_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>


json_object *get_request_tokener_json_object(const char *text) {
    // Text that is not UTF-8 would be stored and later served in replies no
    // strict JSON reader accepts: such a body does not parse. json-c's own
    // check looks only at the bytes' shapes.
    if (!text || utf8_valid_len(text) != std::strlen(text))
        return nullptr;
    json_tokener *tok = json_tokener_new();
    if (!tok)
        return nullptr;
    json_tokener_set_flags(tok, JSON_TOKENER_VALIDATE_UTF8);
    json_object *o = json_tokener_parse_ex(tok, text, -1);
    if (json_tokener_get_error(tok) != json_tokener_success) {
        json_object_put(o);
        o = nullptr;
    }
    json_tokener_free(tok);
    // Older json-c returned error codes as pointers in the top 4000 values.
    if (!o || reinterpret_cast<uintptr_t>(o) > static_cast<uintptr_t>(-4000))
        return nullptr;
    return o;
}

int on_cgi_get_value_by_json(const char *text, const char *key, int *out) {
    if (!text || !key || !out)
        return -1;
    json_ptr o(get_request_tokener_json_object(text));
    return on_cgi_get_int_from_json(o.get(), key, out);
}

// A body's integer: a JSON integer within 32 bits, or a text of a whole
// decimal number (an optional '-' and digits only, no blanks, within 32 bits),
// as pages send some numbers as text. Anything else names no number: other
// texts, true/false, null, arrays, objects and every written fraction or
// exponent (json-c keeps 2.0 a double; refusing all of them is the plain
// rule). json-c itself would read "x", [] and {} as 0 and true as 1: a channel
// or an account 0 the request never named.
bool json_value_int64(json_object *v, int64_t &out) {
    if (json_object_is_type(v, json_type_int)) {
        errno = 0;
        const int64_t n = json_object_get_int64(v);
        // An integer beyond 64 bits is clamped with ERANGE set; json-c keeps
        // one above INT64_MAX as an unsigned value.
        if (errno == ERANGE || (n == INT64_MAX && json_object_get_uint64(v) != uint64_t(INT64_MAX)))
            return false;
        out = n;
        return true;
    }
    if (!json_object_is_type(v, json_type_string))
        return false;
    const char *s = json_object_get_string(v);
    const size_t len = size_t(json_object_get_string_len(v));
    const bool minus = s[0] == '-';
    size_t i = minus ? 1 : 0;
    if (i == len || len - i > 19 || std::strlen(s) != len)
        return false;
    uint64_t n = 0;
    for (; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        n = n * 10 + uint64_t(s[i] - '0');
    }
    if (n > (minus ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    out = minus ? int64_t(0 - n) : int64_t(n);
    return true;
}

bool json_value_int(json_object *v, int &out) {
    int64_t n = 0;
    if (!json_value_int64(v, n) || n < INT32_MIN || n > INT32_MAX)
        return false;
    out = int(n);
    return true;
}

bool json_read_number(json_object *object, const char *key, double &out) {
    json_object *v = json_member(object, key);
    if (json_object_is_type(v, json_type_int)) {
        int64_t n = 0;
        if (!json_value_int64(v, n))
            return false;
        out = double(n);
        return true;
    }
    if (!json_object_is_type(v, json_type_double) || !std::isfinite(json_object_get_double(v)))
        return false;
    out = json_object_get_double(v);
    return true;
}

JsonInt json_list_read(json_object *list, size_t i, int &out) {
    if (i >= json_array_len(list))
        return JsonInt::absent;
    json_object *v = json_object_array_get_idx(list, i);
    return json_object_is_type(v, json_type_int) && json_value_int(v, out) ? JsonInt::ok : JsonInt::wrong;
}

int json_list_int_or(json_object *list, size_t i, int def) {
    int v = def;
    return i < json_array_len(list) && json_value_int(json_object_array_get_idx(list, i), v) ? v : def;
}

int json_list_key_or(json_object *list, size_t i, int def) {
    int v = def;
    const JsonInt read = json_list_read(list, i, v);
    return json_key_of(read, v, def);
}

JsonInt json_read_int(json_object *object, const char *key, int &out) {
    // A member that is null is there (json-c gives it as a null pointer): it
    // names nothing, and is no absent member that a default stands for.
    json_object *v = nullptr;
    if (!object || !key || !json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, key, &v))
        return JsonInt::absent;
    return json_value_int(v, out) ? JsonInt::ok : JsonInt::wrong;
}

int on_cgi_get_int_from_json(json_object *object, const char *key, int *out) {
    if (!out)
        return -1;
    int v = 0;
    if (json_read_int(object, key, v) != JsonInt::ok)
        return -1;
    *out = v;
    return 0;
}

int on_cgi_get_string_from_json(json_object *object, const char *key, char *dst, int size) {
    if (!dst || size <= 0)
        return -1;
    json_object *v = json_member(object, key);
    if (!v)
        return -1;
    nvr_copy_text(dst, size_t(size), json_object_get_string(v));
    return 0;
}

int on_cgi_is_kx_lpr(int ai_type) { return ai_type >= 11 && ai_type <= 14 ? 1 : 0; }

int get_section_info(const char *text, const char *key, char *out, int size) {
    if (!text || !key || !*key || !out || size <= 0)
        return -1;
    const char *p = std::strstr(text, key);
    if (!p)
        return -1;
    p += std::strlen(key);
    // Keeps room for the terminating NUL inside the caller's `size` bytes.
    size_t n = std::strcspn(p, "?");
    if (n > size_t(size) - 1)
        n = size_t(size) - 1;
    std::memcpy(out, p, n);
    out[n] = '\0';
    return 0;
}
