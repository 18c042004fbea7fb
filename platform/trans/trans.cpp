/*
 * Holds one loaded language table, a JSON object of key texts, in a global guarded by a mutex:
 * trans_init replaces it, trans_get_value looks keys up in it and trans_deinit releases it.
 */
#include "trans.h"

#include "nvr_path.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
json_object *g_texts = nullptr;
} // namespace

int trans_init(const char *code) {
    std::lock_guard lock(g_mutex);
    // The old table is released before the code is checked, so a refused code or an unreadable
    // file leaves no texts loaded.
    json_object_put(g_texts);
    g_texts = nullptr;
    if (!code || !*code || code[0] == '.' || strchr(code, '/'))
        return -1;
    std::string path = nvr_path(std::string(TRANS_DIR) + "/" + code + ".json");
    json_object *o = json_object_from_file(path.c_str());
    if (!o || !json_object_is_type(o, json_type_object)) {
        json_object_put(o);
        return -1;
    }
    g_texts = o;
    return 0;
}

int trans_get_value(long long key, char *text, size_t size) {
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    std::lock_guard lock(g_mutex);
    json_object *v = nullptr;
    // The key is looked up as its decimal text, e.g. 42 as "42"; a value that is not a string
    // counts as missing.
    if (!g_texts || !json_object_object_get_ex(g_texts, std::to_string(key).c_str(), &v) ||
        !json_object_is_type(v, json_type_string))
        return -1;
    snprintf(text, size, "%s", json_object_get_string(v));
    return 0;
}

void trans_deinit() {
    std::lock_guard lock(g_mutex);
    json_object_put(g_texts);
    g_texts = nullptr;
}
