// The page's 460 x 260 canvas and the camera's video pixels, and the position
// texts the page sends.
#include "vca.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {
// Large reply values would overflow 32-bit products: compute wide, then keep
// the result in the 32-bit range.
int clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int(v);
}

// The decimal integer at the start of [p, end), 0 when there is none;
// saturates instead of overflowing.
int leading_int(const char *p, const char *end) {
    // Spaces and tabs before the number are skipped and one sign is accepted, so "12abc" gives 12
    // and "abc" gives 0.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Capping the magnitude at 2^32 keeps the 64-bit sum from overflowing on long digit runs;
        // clamp32 then brings "-99999999999" to the 32-bit minimum.
        if (v > int64_t(1) << 32)
            v = int64_t(1) << 32;
    }
    return clamp32(negative ? -v : v);
}
} // namespace

void vca_video_to_canvas(int width, int height, int x, int y, int *canvas_x, int *canvas_y) {
    if (!canvas_x || !canvas_y)
        return;
    *canvas_x = 0;
    *canvas_y = 0;
    // The zero check avoids dividing by zero. Adding half the divisor rounds to nearest, so x 961
    // of width 1920 gives (442060 + 960) / 1920 = 230.
    if (width == 0 || height == 0)
        return;
    *canvas_x = clamp32((int64_t(x) * VCA_CANVAS_WIDTH + width / 2) / width);
    *canvas_y = clamp32((int64_t(y) * VCA_CANVAS_HEIGHT + height / 2) / height);
}

// No zero check is needed because the divisor is the fixed canvas size; a width of 0 yields 0.
void vca_canvas_to_video(int width, int height, int canvas_x, int canvas_y, int *x, int *y) {
    if (!x || !y)
        return;
    *x = clamp32((int64_t(width) * canvas_x + VCA_CANVAS_WIDTH / 2) / VCA_CANVAS_WIDTH);
    *y = clamp32((int64_t(height) * canvas_y + VCA_CANVAS_HEIGHT / 2) / VCA_CANVAS_HEIGHT);
}

void vca_canvas_to_video_at_least_1(int width, int height, int canvas_x, int canvas_y, int *x, int *y) {
    if (!x || !y)
        return;
    // The plain conversion runs first, then each coordinate below 1, negatives included, is raised
    // to 1.
    vca_canvas_to_video(width, height, canvas_x, canvas_y, x, y);
    *x = *x < 1 ? 1 : *x;
    *y = *y < 1 ? 1 : *y;
}

void vca_parse_position(const char *text, unsigned limit, int out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!text)
        return;
    // strnlen stops at the limit, so characters past it are never parsed.
    const char *end = text + strnlen(text, limit);
    const char *p = text;
    // "10;;20;x;40" gives 10, 20, 0 and 40, and "5;6" gives 5, 6, 0 and 0.
    for (int n = 0; n < 4;) {
        while (p < end && *p == ';')
            ++p;
        if (p == end)
            break;
        const char *piece_end = static_cast<const char *>(memchr(p, ';', size_t(end - p)));
        if (!piece_end)
            piece_end = end;
        out[n++] = leading_int(p, piece_end);
        p = piece_end;
    }
}

int get_vca_line_position_by_string(int width, int height, const char *text, int *start_x, int *start_y,
                                    int *end_x, int *end_y) {
    if (!text || !start_x || !start_y || !end_x || !end_y)
        return -1;
    int v[4];
    // At most 63 characters are read; the -1 return covers only null pointers, never a malformed
    // text.
    vca_parse_position(text, 63, v);
    vca_canvas_to_video(width, height, v[0], v[1], start_x, start_y);
    vca_canvas_to_video(width, height, v[2], v[3], end_x, end_y);
    return 0;
}
