// The OEM archive checks: any bytes opened as an archive and checked; an
// archive that passes holds only names that stay inside the target, within
// the limits. Every name is also checked on its own against a lexical walk.
#include "oem_archive.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {
// Whether the name, walked component by component from the target, ever
// leaves it or names the target itself.
bool leaves_target(const std::string &name) {
    if (name.empty() || name[0] == '/')
        return true;
    int depth = 0;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        std::string comp = name.substr(at, end - at);
        if (comp == "..")
            --depth;
        else if (!comp.empty() && comp != ".")
            ++depth;
        if (depth < 0)
            return true;
        at = end + 1;
    }
    return depth == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (oem_entry_name_ok(text) && (leaves_target(text) || text.find('\\') != std::string::npos))
        abort();

    std::string why;
    zip *za = oem_open_archive(data, size, why);
    if (!za)
        return 0;
    std::vector<OemEntry> entries;
    if (oem_check_archive(za, entries, why) == 0) {
        if (entries.empty() || entries.size() > size_t(kOemMaxEntries))
            abort();
        uint64_t total = 0;
        std::set<std::string> files;
        for (const auto &e : entries) {
            if (!oem_entry_name_ok(e.folder ? e.name + "/" : e.name) || leaves_target(e.name) ||
                (e.folder && e.size != 0) || (e.mode != 0644 && e.mode != 0755))
                abort();
            total += e.size;
            if (!e.folder)
                files.insert(e.name);
        }
        if (total > kOemMaxTotal)
            abort();
        for (const auto &e : entries) // no file is the folder of another entry
            for (size_t slash = e.name.find('/'); slash != std::string::npos; slash = e.name.find('/', slash + 1))
                if (files.count(e.name.substr(0, slash)))
                    abort();
    }
    zip_discard(za);
    return 0;
}
