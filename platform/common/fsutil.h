// File helpers shared by the programs: system calls, no shell.
#pragma once
#include <string>
#include <string_view>

// mkdir -p of a host path with the given mode. 0 or -1.
int nvr_mkdirs(const std::string &path, unsigned mode = 0755);

// Writes `data` to a temporary file beside the host path `path`, syncs it and
// renames it over the target, so a crash never leaves a half-written file.
// 0 or -1 (the target is then unchanged).
int nvr_write_file_atomic(const std::string &path, std::string_view data, unsigned mode = 0644);

// Reads a whole host file; false when it cannot be opened or read.
bool nvr_read_file(const std::string &path, std::string &out);

// rm -rf of a host path without following symbolic links. 0 or -1.
int nvr_remove_tree(const std::string &path);
