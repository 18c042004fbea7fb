// What a strict reader of JSON makes of a reply body: its bytes must be
// UTF-8 as RFC 3629 has it, and the whole body one JSON value.
#pragma once
#include "utf8_text.h"

#include <json-c/json.h>

#include <string>
#include <string_view>

// Empty when `body` is taken, else why it is refused.
inline std::string strict_json_fault(std::string_view body) {
    const size_t good = utf8_valid_len(body);
    if (good != body.size())
        return "not UTF-8 at byte " + std::to_string(good);
    json_tokener *tok = json_tokener_new();
    json_tokener_set_flags(tok, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
    json_object *o = json_tokener_parse_ex(tok, body.data(), int(body.size()));
    std::string why;
    if (!o)
        why = std::string("json-c: ") + json_tokener_error_desc(json_tokener_get_error(tok));
    else if (json_tokener_get_parse_end(tok) != body.size())
        why = "text after the value at byte " + std::to_string(json_tokener_get_parse_end(tok));
    json_object_put(o);
    json_tokener_free(tok);
    return why;
}

// The same for a reply with its JSON head.
inline std::string strict_json_reply_fault(const std::string &out) {
    static const std::string_view head = "Content-type: application/json\r\n\r\n";
    if (out.compare(0, head.size(), head) != 0)
        return "no JSON head";
    return strict_json_fault(std::string_view(out).substr(head.size()));
}
