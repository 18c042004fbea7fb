#include "json_ptr.h"
#include "web_utils.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. json-c's own check looks only at the bytes' shapes.
bool strict_utf8(const unsigned char *p) {
    while (*p) {
        unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            if (*p < lo || *p > hi)
                return false;
            lo = 0x80, hi = 0xBF;
        }
    }
    return true;
}
} // namespace

json_object *get_request_tokener_json_object(const char *text) {
    if (!text || !strict_utf8(reinterpret_cast<const unsigned char *>(text)))
        return nullptr;
    // Text that is not UTF-8 would be stored and later served in replies no
    // strict JSON reader accepts: such a body does not parse.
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

int on_cgi_get_int_from_json(json_object *object, const char *key, int *out) {
    if (!out)
        return -1;
    json_object *v = json_member(object, key);
    if (!v)
        return -1;
    *out = json_object_get_int(v);
    return 0;
}

int on_cgi_get_string_from_json(json_object *object, const char *key, char *dst, int size) {
    if (!dst || size <= 0)
        return -1;
    json_object *v = json_member(object, key);
    if (!v)
        return -1;
    const char *s = json_object_get_string(v);
    std::snprintf(dst, size_t(size), "%s", s ? s : "");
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
