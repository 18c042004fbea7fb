/*
 * Reads the image's first 2048 bytes, failing on a short read, and passes the versions of its fs,
 * bld and bld2 parts, with the running filesystem's and boot loader's recorded versions, to
 * compat_check with three model checks.
 */
#include "version_check.h"

#include "compat.h"
#include "model_probe.h"
#include "nvr_path.h"
#include "ptb.h"
#include "upfw_image.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int UPFW_version_check(const char *path) {
    if (!path)
        return -1;
    unsigned char buf[UPFW_HEADER_SIZE];
    int fd = ::open(nvr_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open output imager");
        return -1;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    upfw_header h;
    if (n != ssize_t(sizeof buf) || upfw_header_parse(buf, sizeof buf, h) != 0) {
        std::perror("read output imager");
        return -1;
    }
    ptb_table t;
    get_env_mtd_table(&t);
    compat_versions v;
    v.image_fs = h.part[UPFW_FS].version;
    v.image_bld = h.part[UPFW_BLD].version;
    v.image_bld2 = h.part[UPFW_BLD2].version;
    // The boot arguments choose which filesystem record counts as the running one.
    v.running_fs = t.rec[current_fs_record(t.bootargs)].version;
    v.uboot = t.rec[PTB_UBOOT].version;
    return compat_check(v, {check_is_9464, check_usart_power, check_is_6400_ir808ar});
}
