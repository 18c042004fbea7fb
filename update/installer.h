// The dual-slot installer: writes an image's kernel and root file system into
// the system copy that is not running (and a newer boot loader or a different
// boot logo), proves every write, and only then switches `bootargs` and
// `bootcmd` to the new copy in one environment save. It never reboots.
#pragma once

// 0 installed and switched; -1 header unreadable or logo write failed; -2 the
// image fails its CRC check; -4 device map, boot texts or the switch failed;
// -5 boot loader write failed; -8 kernel missing or its write failed; -9 root
// file system missing or its write failed.
int UPFW_run_update(const char *path);
