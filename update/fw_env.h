// The boot loader's environment on "/dev/mtd1": two redundant 64 KiB copies
// (offsets 0 and 0x10000), loaded once per process, written back after every
// change, the other copy first and then the current one, so a power cut
// leaves at least one copy with a good CRC.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

int env_init();
int env_deinit();
// Value inside the loaded environment, valid until the next change; null
// when absent or nothing is loaded.
const char *hs_getenv(const char *name);
int hs_setenv(const char *name, const char *value);
int hs_printenv();

// Several changes that are written to flash together: all of them fit or
// none is made (0 / -1).
using EnvChange = std::pair<std::string_view, std::string_view>;
int hs_setenv_batch(const std::vector<EnvChange> &changes);

const char *fw_getenv(const char *name);
int fw_printenv(int argc, char *argv[]);
int fw_setenv(int argc, char *argv[]);

int kx_env_init();
int kx_env_deinit();
const char *kx_getenv(const char *name);
int kx_setenv(const char *name, const char *value);

// For a run that only reads (and so holds no lock against a run that
// writes): from now on changes apply to the loaded environment, so that what
// the run prints and probes sees them, but never reach flash. The repairs a
// listing makes on its way (a boot-loader version, the chip record) are then
// left to the next run that writes.
void env_keep_changes_in_memory();

// Index (0 or 1) of the copy that was chosen at load, -1 when not loaded.
int env_current_copy();
