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

// Who owns the atomic writer's temporary file while it exists. A program
// that removes what it leaves when it is ended (a request) sets one at its
// start; without one the writer makes and removes the file itself.
struct NvrTempFileOwner {
    // Creates the file from the mkstemp template `tmpl` (the name is written
    // into it) and takes it over as one step: its descriptor, or -1 (errno
    // set) when it could not be made or taken over (nothing is left then).
    int (*create)(char *tmpl);
    // The file was renamed into place: its name is owned no more.
    void (*placed)(const char *tmp);
    // Removes the file and gives it up.
    void (*remove)(const char *tmp);
};
// `owner` stays valid for the program's life; nullptr: none.
void nvr_set_temp_file_owner(const NvrTempFileOwner *owner);

// Reads a whole host file; false when it cannot be opened or read.
bool nvr_read_file(const std::string &path, std::string &out);

// rm -rf of a host path without following symbolic links. 0 or -1.
int nvr_remove_tree(const std::string &path);
