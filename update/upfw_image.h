// The firmware image: a 2048-byte header of seven part entries, the creation
// time and the builder's version, then the parts. Little-endian throughout.
// The image is untrusted: every number is unsigned 32-bit, checked in 64-bit
// arithmetic against the file's size before a part is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

constexpr int UPFW_PARTS = 7;
constexpr size_t UPFW_HEADER_SIZE = 2048;
constexpr size_t UPFW_NAME_SIZE = 52;

struct upfw_part {
    uint32_t offset;
    uint32_t size;
    uint32_t version; // platform.major.minor.build from the highest byte
    uint32_t addr;
    uint32_t flag;
    uint32_t date; // year << 16 | month << 8 | day
    char name[UPFW_NAME_SIZE];
    uint32_t crc;
};
static_assert(sizeof(upfw_part) == 80);
static_assert(offsetof(upfw_part, version) == 8 && offsetof(upfw_part, date) == 20);
static_assert(offsetof(upfw_part, name) == 24 && offsetof(upfw_part, crc) == 76);

struct upfw_header {
    upfw_part part[UPFW_PARTS];
    char time[32];
    char version[UPFW_HEADER_SIZE - 592];
};
static_assert(sizeof(upfw_header) == UPFW_HEADER_SIZE);
static_assert(offsetof(upfw_header, time) == 560 && offsetof(upfw_header, version) == 592);

enum UpfwIndex { UPFW_BLD = 0, UPFW_KER = 1, UPFW_FS = 2, UPFW_CMD = 3, UPFW_JPG = 4, UPFW_BLD2 = 5, UPFW_TOOL = 6 };

extern const char *const img_name[UPFW_PARTS];
extern const char *const out_upfw_name[UPFW_PARTS];
extern const uint32_t ver_hex[UPFW_PARTS];
extern const uint32_t load_flag[UPFW_PARTS];
extern const uint32_t load_addr[UPFW_PARTS];
// Build-host part files of UPFW_creat_img (recorder paths under the root).
extern const char *const img_file[UPFW_PARTS];
extern const char *const upfw_build_output;

// The entry's name, bounded by its 52 bytes.
std::string_view upfw_part_name(const upfw_part &p);
inline bool upfw_part_present(const upfw_part &p) { return p.offset != 0 && p.size != 0; }
// True when the part lies wholly inside a file of `file_size` bytes.
inline bool upfw_part_in_file(const upfw_part &p, uint64_t file_size) {
    return uint64_t(p.offset) + uint64_t(p.size) <= file_size;
}

// Header from the first bytes of an image (the fields are read as little-endian
// whatever the host). -1 when fewer than 2048 bytes are given.
int upfw_header_parse(const void *bytes, size_t len, upfw_header &out);
// The listing of UPFW_list_intfo into `out`.
void upfw_header_print(const upfw_header &h, FILE *out);

int image_get_header_info(const char *path, upfw_header *header);
int UPFW_list_intfo(const char *path);
int UPFW_verify(const char *path, int unused);
int UPFW_analysis_img(const char *path, int mode);
int UPFW_creat_img();
// The builder with chosen part files (empty = no such part) and output.
int UPFW_creat_img_from(const std::string files[UPFW_PARTS], const std::string &output);

long long image_file_size(const char *path);
int image_pad_part(const char *path);
int image_file_crc(const char *path, uint32_t *crc);
int image_copy_data(int image_fd, const char *part_path);
int check_img_crc(uint32_t stored, uint32_t computed);
// Copies `size` bytes at `offset` of the image into a temporary file beside
// the recorder file `out_path`, and renames it over `out_path` with `mode`
// only when the copy's CRC-32 equals `expect_crc`. 0 / -1 (nothing replaced).
int image_extract_part(int image_fd, const char *out_path, uint32_t offset, uint32_t size, uint32_t expect_crc,
                       unsigned mode);
