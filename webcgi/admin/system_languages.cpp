// The language list of the web interface and the texts of its pages.
#include "system_module.h"
#include "system_status_routes.h"

#include "cgi_file.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "nvr_path.h"

#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#define LANGUAGE_DIR "/opt/app/www/webfile/json"
#define LANGUAGES_FILE LANGUAGE_DIR "/languages.json"
#define LANGUAGES_BAK LANGUAGE_DIR "/languages_bak.json"
// Upper bound of the page reply: append keeps the text below LANGUAGE_PAGE_MAX bytes.
#define LANGUAGE_PAGE_MAX 307200
#define LANGUAGE_LOCK "cgilockfile"

namespace {
// The whole body is one JSON object; text after it is refused.
json_ptr parse_whole(const char *body) {
    if (!body)
        return json_ptr();
    json_tokener *tok = json_tokener_new();
    if (!tok)
        return json_ptr();
    const size_t n = strlen(body);
    json_object *o = json_tokener_parse_ex(tok, body, int(n));
    size_t used = json_tokener_get_parse_end(tok);
    const bool whole = o && json_tokener_get_error(tok) == json_tokener_success;
    json_tokener_free(tok);
    // Wrapped before the checks so the parsed object is released on every path that refuses it.
    json_ptr parsed(o);
    if (!whole)
        return json_ptr();
    // Only whitespace may follow the object: "{\"a\":1}\n" passes, "{\"a\":1} x" does not.
    for (size_t i = used; i < n; ++i)
        if (!isspace(static_cast<unsigned char>(body[i])))
            return json_ptr();
    return parsed;
}

json_object *nonempty_text(json_object *o, const char *key) {
    json_object *v = json_member(o, key);
    // Returns the member only when it is a string of at least one byte, otherwise nullptr.
    return v && json_object_is_type(v, json_type_string) && json_object_get_string_len(v) > 0 ? v : nullptr;
}

// Language codes name files: letters, digits, '-' and '_', at most 31.
bool is_language_code(json_object *v) {
    // So "en-US" or "pt_BR" pass, while "../x", an empty code or a 32-byte code fail.
    std::string_view code(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    if (code.empty() || code.size() > 31)
        return false;
    for (char c : code)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

// Names are shown in the page: no control characters, no markup.
bool is_shown_name(json_object *v) {
    std::string_view name(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    // Bytes from 0x80 up pass, since each is compared as unsigned, so UTF-8 names are kept.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>')
            return false;
    return true;
}

bool valid_language_list(json_object *o) {
    json_object *def = nonempty_text(o, "defaultLan");
    json_object *list = json_member(o, "list");
    // defaultLan must be a valid code and list a non-empty array; whether defaultLan appears in
    // the list is not checked.
    if (!def || !is_language_code(def) || !list || !json_object_is_type(list, json_type_array) ||
        json_object_array_length(list) == 0)
        return false;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object *e = json_object_array_get_idx(list, i);
        json_object *value = nonempty_text(e, "value"), *name = nonempty_text(e, "name");
        json_object *is_default = json_member(e, "isDefault");
        // Every element needs a valid code in value, a shown name and a boolean isDefault; one bad
        // element refuses the whole list.
        if (!e || !value || !name || !is_default || !json_object_is_type(is_default, json_type_boolean) ||
            !is_language_code(value) || !is_shown_name(name))
            return false;
    }
    return true;
}

// Writes the list to the temporary file, synced; false when it cannot.
bool write_backup(const std::string &path, const std::string &text) {
    // O_NOFOLLOW makes the open fail when the path is a symbolic link; an existing file is
    // truncated, a new one made 0644.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write, a failed fsync or a failed close all give false.
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// The value of `key` ("lang=") in the query, up to the next '&', cut.
std::string query_value(std::string_view query, std::string_view key, size_t max) {
    // For "lang=en&page=setup" and the key "page=", the value is "setup"; a missing key gives
    // empty text, and max cuts longer values.
    size_t at = query.find(key);
    if (at == std::string_view::npos)
        return {};
    std::string_view v = query.substr(at + key.size());
    v = v.substr(0, v.find('&'));
    return std::string(v.substr(0, max));
}
} // namespace

// 1 when the body is one valid language-list object, 0 otherwise.
int check_language_info(const char *body) {
    json_ptr o = parse_whole(body);
    return o && json_object_is_type(o.get(), json_type_object) && valid_language_list(o.get()) ? 1 : 0;
}

int on_change_language(const char *body) {
    json_ptr o = parse_whole(body);
    // Invalid bodies return 0 with no reply.
    if (!o || !json_object_is_type(o.get(), json_type_object) || !valid_language_list(o.get()))
        return 0;
    // The file receives the list as parsed, never the raw body.
    std::string text = json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN);
    text += "\n";
    const std::string bak = nvr_path(LANGUAGES_BAK), list = nvr_path(LANGUAGES_FILE);
    // The lock is held across the write and the rename so two requests do not interleave on the
    // backup file.
    int lock = file_lock(cgi_run_path(LANGUAGE_LOCK).c_str());
    if (!write_backup(bak, text)) {
        file_unlock(lock);
        return 0;
    }
    struct stat st {};
    // The backup replaces the list only when it exists and is non-empty; rename swaps the file in
    // one step, so readers see the old or the new list; its result is not checked and OK is
    // answered either way.
    if (stat(bak.c_str(), &st) == 0 && st.st_size > 0)
        rename(bak.c_str(), list.c_str());
    file_unlock(lock);
    return cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
}

int on_get_language_page(const char *query) {
    std::string_view q = query ? query : "";
    const std::string lang = query_value(q, "lang=", 63), page = query_value(q, "page=", 127),
                      sub = query_value(q, "sub=", 127);
    // Without page the reply is the text ERROR PAGE.
    if (page.empty())
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR PAGE.");
    // page=setup gives the markers "{//setup.json" and "}//setup.json"; with sub=net they become
    // "{//setup=net.json" and "}//setup=net.json".
    const std::string begin = sub.empty() ? "{//" + page + ".json" : "{//" + page + "=" + sub + ".json";
    const std::string end = sub.empty() ? "}//" + page + ".json" : "}//" + page + "=" + sub + ".json";
    FILE *f = nullptr;
    // A lang with '/' or a leading '.' is refused, as is a path over 255 bytes; an empty lang
    // opens nothing, so the reply is ERROR LANG.
    if (!lang.empty() && lang.find('/') == std::string::npos && lang[0] != '.') {
        const std::string path = std::string(LANGUAGE_DIR) + "/" + lang + ".json";
        if (path.size() <= 255)
            f = fopen(nvr_path(path).c_str(), "rb");
    }
    if (!f)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "ERROR LANG.");
    std::string reply;
    // reply.size() never exceeds LANGUAGE_PAGE_MAX - 1, so the cut length cannot wrap below zero;
    // text past the limit is dropped.
    auto append = [&](std::string_view s) { reply.append(s.substr(0, LANGUAGE_PAGE_MAX - 1 - reply.size())); };
    char line[1024];
    bool collecting = false;
    // Lines after the begin marker are copied until the end marker, wrapped in braces; without an
    // end marker copying runs to the end of the file with no closing brace, and without a begin
    // marker the reply is empty.
    while (fgets(line, sizeof line, f) && line[0] != '\0') {
        std::string_view l(line);
        if (l.find(begin) != std::string_view::npos) {
            collecting = true;
            append("{\n");
        } else if (l.find(end) != std::string_view::npos) {
            append("\n}");
            break;
        } else if (collecting) {
            append(l);
        }
    }
    fclose(f);
    return cgi_writeback_webserver(CGI_REPLY_JSON, reply.c_str());
}

// Returns 0 without writing any reply.
int on_system_noop(const char *) { return 0; }
