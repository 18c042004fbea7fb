// Program, lock and whole-file helpers shared by the request modules.
#pragma once
#include <string>
#include <vector>

// Runs a program (argument vector, no shell) and waits. 0 only when it ran
// and exited normally with status 0, -1 otherwise.
int web_system(const std::vector<std::string> &argv);

// The folder of the system's own files (locks, markers, the session store)
// that are not fixed in "/tmp": no upload can be placed there.
#define CGI_RUN_DIR "/var/run/webcgi"

// The host path of the system's own file `name` in CGI_RUN_DIR (the folder
// created, mode 0700, when missing), e.g. file_lock(cgi_run_path("x.lock").c_str()).
std::string cgi_run_path(const char *name);

// Exclusive lock over a whole file, created (mode 0600) when missing;
// symbolic links are not followed. The descriptor, or -1.
int file_lock(const char *path);
void file_unlock(int fd);
// The same without waiting: -1 also when another process holds the lock.
int file_try_lock(const char *path);

// The whole file in a block from __kx_malloc (free it with __kx_free), its
// size in *size_out. Null with size 0 on failure.
char *kx_get_file_data(const char *path, int *size_out);

// Replaces the file with n bytes of data (a temporary file in the same
// folder, synced and renamed over the target). 0 or -1.
int kx_wirte_file_data(const char *path, const void *data, int n);

int IsDirExisted(const char *path);
int IsFileExisted(const char *path);
int RemoveFile(const char *from, const char *to);
int DeleteFile(const char *path);
