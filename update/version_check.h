// Whether this recorder may take an image: reads the image header and the
// partition records and applies the compatibility rules.
#pragma once

// 0 may be installed; -1 refused or unreadable.
int UPFW_version_check(const char *path);
