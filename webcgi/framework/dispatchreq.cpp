/*
 * Routes a request path to its handler in two steps: a binary search of the program's constant
 * table, then a scan of the slots filled at run time. Registration places rows in free slots from
 * g_first_free upward, and unregistration lowers that mark again when it frees a slot below it.
 * WebResCount adds both sources together.
 */
#include "dispatchreq.h"

#include "cgi_log.h"

#include <cstring>

namespace {
WebRes g_webres[MAX_WEBREQ_COUNT];
unsigned char g_webres_used[MAX_WEBREQ_COUNT];
int g_webres_count;
int g_first_free; // no free slot lies below it: each module's table is placed without walking the others'

const WebResTable &program_table() {
    static constexpr WebResTable none{nullptr, 0};
    // The table is a weak symbol, so its address is null when no program table is linked in, and
    // an empty table takes its place.
    return &webres_program_table ? webres_program_table : none;
}

// The program's row for `path`: its table is sorted by path, each path once.
const WebRes *find_program_row(const char *path) {
    const WebResTable &t = program_table();
    int lo = 0, hi = t.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = strcmp(t.rows[mid].path, path);
        if (c == 0)
            return &t.rows[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}
} // namespace

int WebResRegister(const WebRes *table, int n) {
    if (!table || n < 1)
        return -1;
    // The program table's rows count toward the limit, and `>=` refuses a table that would fill
    // the last slot. For example, 0 program rows plus 500 registered plus 12 new gives 512, which
    // is refused.
    if (program_table().count + g_webres_count + n >= MAX_WEBREQ_COUNT) {
        cgi_log("dispatchreq", __LINE__, "", "[orsk debug] WEBREQ exceeded maximum value(MAX_WEBREQ_COUNT)");
        return -1;
    }
    int next = 0;
    for (int slot = g_first_free; slot < MAX_WEBREQ_COUNT && next < n; ++slot) {
        if (g_webres_used[slot])
            continue;
        g_webres[slot] = table[next++];
        // Forces a terminator into the 8-byte path so the later strcmp calls stay inside it.
        g_webres[slot].path[sizeof g_webres[slot].path - 1] = '\0';
        g_webres_used[slot] = 1;
        ++g_webres_count;
        g_first_free = slot + 1;
    }
    return 0;
}

int WebResUnregister(const WebRes *table, int n) {
    if (!table || n < 1)
        return -1;
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
        if (!g_webres_used[slot])
            continue;
        for (int i = 0; i < n; ++i) {
            // Every used slot with a matching path is freed, so duplicates go together.
            if (strncmp(g_webres[slot].path, table[i].path, sizeof table[i].path) == 0) {
                g_webres[slot] = WebRes{};
                g_webres_used[slot] = 0;
                --g_webres_count;
                if (slot < g_first_free)
                    g_first_free = slot;
                break;
            }
        }
    }
    return 0;
}

void DispatchWebReq(const char *path, const char *body) {
    if (!path)
        return;
    // A program row takes precedence over a registered row with the same path.
    if (const WebRes *row = find_program_row(path)) {
        row->handler(body ? body : "");
        return;
    }
    for (int slot = 0; slot < MAX_WEBREQ_COUNT; ++slot) {
        if (g_webres_used[slot] && strcmp(g_webres[slot].path, path) == 0) {
            if (g_webres[slot].handler)
                g_webres[slot].handler(body ? body : "");
            return;
        }
    }
}

const WebRes *FindWebRes(const char *path) {
    if (!path)
        return nullptr;
    if (const WebRes *row = find_program_row(path))
        return row;
    for (auto &row : g_webres)
        if (strcmp(row.path, path) == 0)
            return &row;
    return nullptr;
}

int WebResCount() { return program_table().count + g_webres_count; }
