// Directories on the recorder's disks, for routes that write files to a
// directory the request names (packet capture).
#pragma once
#include <string>

// 0 when `path` (an absolute recorder path) is an existing directory on a
// recorder disk: symbolic links resolved inside the root, it lies at or
// below a mount point other than "/" of the mount table ("/proc/mounts")
// whose source begins "/dev/sd" or "/dev/md" or whose type is nfs, nfs4 or
// cifs; the innermost mount that holds it decides. `host_path` then holds the
// resolved directory as a host path. -1 otherwise ("/", the NAND, "/tmp", a
// link out of a disk, a missing directory).
int cgi_disk_dir(const char *path, std::string &host_path);
