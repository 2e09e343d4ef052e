// Fuzz target: the frame encoder on arbitrary grids, modes, colour depths and palettes. Stops the
// process at the first fault, describing it on stderr: a result other than the one the picture
// calls for, more bytes than zqnc_encode_bound, a byte written beyond the capacity, or bytes
// that differ between the caller's buffer and the allocated one.
//
// Input: mode, depth, w, h and a palette flag, one byte each (mode and depth may be out of
// range, which must be refused); with the flag's bit 0, 256 palette entries of 3 bytes each
// (bit 1 lets an entry go out of its depth's range); then the points, repeated to fill the grid.
#include <zqnc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

static_assert(sizeof(zqnc_mode) == sizeof(int) && sizeof(zqnc_colours) == sizeof(int));

constexpr size_t guard = 16;
constexpr char guard_byte = '\x5a';

[[noreturn]] void fault(const char *what, size_t detail) {
    std::fprintf(stderr, "encode_fuzzer: %s (%zu)\n", what, detail);
    std::abort();
}

uint32_t most_colour(zqnc_colours colours) {
    return colours == ZQNC_COLOURS_8 ? 7 : colours == ZQNC_COLOURS_256 ? 255 : 0xffffff;
}

struct Case {
    zqnc_picture picture{};
    std::array<uint32_t, 256> palette{};
    std::vector<int8_t> points;
    bool valid = true;
};

Case read_case(const uint8_t *data, size_t size) {
    Case c;
    size_t at = 0;
    const auto next = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const int mode = next() % (ZQNC_MODE_COUNT + 2);
    const int colours = next() % 5;
    c.picture.w = next() % 48;
    c.picture.h = next() % 48;
    const uint8_t flags = next();
    // As a caller in C may pass them, out of range or not.
    std::memcpy(&c.picture.mode, &mode, sizeof mode);
    std::memcpy(&c.picture.colours, &colours, sizeof colours);
    c.valid = mode < ZQNC_MODE_COUNT && colours <= ZQNC_COLOURS_TRUECOLOR;
    if ((flags & 1) != 0) {
        for (size_t value = 0; value < 256; ++value) {
            uint32_t entry =
                static_cast<uint32_t>(next()) << 16 | static_cast<uint32_t>(next()) << 8 | next();
            if (c.valid && colours != ZQNC_COLOURS_NONE) {
                if ((flags & 2) == 0) entry %= most_colour(c.picture.colours) + 1;
                // Entry 0 is the colour of value 0 in the pixel modes, unread in the others.
                const bool read = value != 0 || mode >= ZQNC_MODE_KITTY;
                if (read && entry > most_colour(c.picture.colours)) c.valid = false;
            }
            c.palette[value] = entry;
        }
        c.picture.palette = c.palette.data();
    }
    c.points.resize(static_cast<size_t>(c.picture.w) * static_cast<size_t>(c.picture.h));
    for (size_t i = 0; i < c.points.size() && at < size; ++i)
        c.points[i] = static_cast<int8_t>(data[at + i % (size - at)]);
    c.picture.points = c.points.data();
    return c;
}

void check_valid(const zqnc_picture &picture) {
    const size_t bound = zqnc_encode_bound(&picture);
    std::vector<char> buffer(bound + guard, guard_byte);
    size_t length = 0;
    if (zqnc_encode(&picture, buffer.data(), bound, &length) != ZQNC_ENCODE_OK)
        fault("a valid picture not encoded within its bound", bound);
    if (length > bound) fault("more bytes than the bound", length);
    for (size_t i = bound; i < buffer.size(); ++i)
        if (buffer[i] != guard_byte) fault("a byte written beyond the capacity", i);

    char *allocated = nullptr;
    size_t allocated_length = 0;
    if (zqnc_encode_alloc(&picture, &allocated, &allocated_length) != ZQNC_ENCODE_OK)
        fault("the allocated encoding failed", length);
    if (allocated_length != length || std::memcmp(allocated, buffer.data(), length) != 0 ||
        allocated[length] != '\0')
        fault("the allocated bytes differ", allocated_length);
    std::free(allocated);

    if (length > 0) {
        const size_t capacity = length / 2;
        std::vector<char> short_buffer(capacity + guard, guard_byte);
        size_t needed = 0;
        if (zqnc_encode(&picture, short_buffer.data(), capacity, &needed) != ZQNC_ENCODE_NO_ROOM ||
            needed != length)
            fault("a short buffer not told", capacity);
        if (std::memcmp(short_buffer.data(), buffer.data(), capacity) != 0)
            fault("a short buffer holds other bytes", capacity);
        for (size_t i = capacity; i < short_buffer.size(); ++i)
            if (short_buffer[i] != guard_byte) fault("a byte written beyond a short capacity", i);
    }

    // A pixel mode's bytes are one image, not rows of characters: the checks above hold for
    // them, those below for the character modes.
    if (picture.mode >= ZQNC_MODE_KITTY) return;
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(picture.mode, &sx, &sy);
    const auto rows = static_cast<size_t>(picture.h / sy);
    size_t newlines = 0;
    for (size_t i = 0; i < length; ++i) newlines += buffer[i] == '\n' ? 1 : 0;
    if (newlines != rows || (length > 0 && buffer[length - 1] != '\n'))
        fault("rows that do not each end in a newline", newlines);

    const size_t characters = static_cast<size_t>(picture.w / sx) * rows;
    std::vector<zqnc_look> looks(characters + 1);
    if (zqnc_encode_looks(&picture, looks.data(), characters) != ZQNC_ENCODE_OK)
        fault("looks not given", characters);
    for (size_t i = 0; i < characters; ++i)
        if (looks[i].lit >= (1U << (sx * sy))) fault("a look lights points beyond its block", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Case c = read_case(data, size);
    if (c.valid) {
        check_valid(c.picture);
    } else {
        char buffer[8] = "";
        size_t length = 1;
        if (zqnc_encode_bound(&c.picture) != 0) fault("a bound for an invalid picture", 0);
        if (zqnc_encode(&c.picture, buffer, sizeof buffer, &length) != ZQNC_ENCODE_INVALID ||
            length != 0 || buffer[0] != '\0')
            fault("an invalid picture encoded", length);
    }
    return 0;
}
