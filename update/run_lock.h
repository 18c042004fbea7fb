// One run at a time writes flash or the boot environment. Every such run
// (an install, an OEM install, a boot-parameter or system-switch option)
// takes an exclusive flock on one file before it loads the environment and
// keeps it until it exits; the kernel drops it when the process ends, so a
// killed run never blocks the next. A run that finds it taken refuses at
// once and writes nothing. Runs that only read take no lock.
#pragma once

constexpr const char *UPFW_LOCK_PATH = "/var/run/webcgi/update.lock";

// Takes the lock without waiting, for the rest of the process. 0, or -1 with
// the reason on stderr: another run holds it, or the lock file cannot be
// opened (a lock that cannot be taken is never taken as free).
int upfw_lock();
