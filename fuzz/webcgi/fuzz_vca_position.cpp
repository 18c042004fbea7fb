// The video-analysis position text: limit byte, then the text; the numbers
// converted to video pixels at a size taken from the text's length.
#include "vca.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    unsigned limit = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    int v[4];
    vca_parse_position(text.c_str(), limit, v);
    int sx, sy, ex, ey;
    if (get_vca_line_position_by_string(int(size % 5000) * 400000, -int(size), text.c_str(), &sx, &sy, &ex, &ey) != 0)
        abort();
    int cx, cy;
    vca_video_to_canvas(v[0], v[1], v[2], v[3], &cx, &cy);
    vca_canvas_to_video(v[0], v[1], v[2], v[3], &cx, &cy);
    return 0;
}
