// OEM packages' archives: the checks every entry passes before anything is
// written, and the unpacking into a folder (temporary files renamed into
// place, folders created inside the target only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct zip;

inline constexpr int kOemMaxEntries = 1024;
inline constexpr uint64_t kOemMaxTotal = uint64_t(256) << 20; // bytes of all files unpacked
// The archive itself: its files and their headers.
inline constexpr size_t kOemMaxArchive = size_t(kOemMaxTotal) + (size_t(16) << 20);
// The uploaded package text: Base64 (4 characters for 3 bytes, a line break
// of up to 2 characters after every 64) of the IV, the archive and its padding.
inline constexpr size_t kOemMaxPackageText = (kOemMaxArchive + 32 + 2) / 3 * 4 / 64 * 66 + 66;

// A name that stays inside the target: not empty, relative, no '\', no
// empty, "." or ".." component; a folder's name ends in '/'.
bool oem_entry_name_ok(std::string_view name);

struct OemEntry {
    uint64_t index = 0;
    std::string name; // without a folder's final '/'
    bool folder = false;
    uint64_t size = 0;
    unsigned mode = 0644; // what the file is written with
};

// Opens an archive held in memory (the bytes must outlive the archive); an
// archive that is no zip or fails its consistency checks gives nullptr.
zip *oem_open_archive(const void *data, size_t size, std::string &why);

// Checks every entry: its name, its kind (a plain file or folder, no link or
// other special entry), no encryption and a method this library unpacks, at
// most kOemMaxEntries entries and kOemMaxTotal bytes, no name that is a file
// and a folder at once. Fills entries in archive order. 0, or -1 with why.
int oem_check_archive(zip *za, std::vector<OemEntry> &entries, std::string &why);

// Checks the whole archive, then writes it under target (an existing folder).
// Files are written to temporary files in a folder of the target's own and
// renamed into place once all of them were written; on a failure before the
// renames nothing stays behind. 0, or -1 with why.
int oem_unpack(const void *data, size_t size, const std::string &target, std::string &why);
