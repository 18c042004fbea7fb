// Every absolute path of the recorder goes through nvr_path(): under NVR_ROOT
// the path is placed inside that directory, otherwise it is used as it is.
#pragma once
#include <string>
#include <string_view>

// The root directory from NVR_ROOT, or "" when unset or empty.
const std::string &nvr_root();

// The recorder path `abs` ("/mnt/nand/...") as a host path.
std::string nvr_path(std::string_view abs);

// Factor on sleeps and waits of the core-service channel (NVR_TIME_SCALE,
// default 1). Values <= 0 or unparsable read as 1.
double nvr_time_scale();

// For tests: forget the cached environment values so a changed NVR_ROOT
// or NVR_TIME_SCALE is seen.
void nvr_env_reload();
