// Prints a display mode's glyph table, for tests that check it against the characters' names:
// one line per mask of lit points, "MASK HEX" (both hexadecimal), in the order of the masks.
//
// usage: glyph_table MODE
#include "zqnc_glyphs.hpp"

#include <zqnc.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: glyph_table MODE\n");
        return 2;
    }
    for (int mode = 0; mode < ZQNC_MODE_COUNT; ++mode) {
        const auto candidate = static_cast<zqnc_mode>(mode);
        if (std::strcmp(argv[1], zqnc_mode_name(candidate)) != 0) continue;
        int sx = 0;
        int sy = 0;
        zqnc_mode_points(candidate, &sx, &sy);
        for (unsigned mask = 0; mask < (1U << (sx * sy)); ++mask)
            std::printf("%X %X\n", mask,
                        static_cast<unsigned>(zqnc::glyph_for_mask(candidate, mask)));
        return 0;
    }
    std::fprintf(stderr, "glyph_table: no mode \"%s\"\n", argv[1]);
    return 2;
}
