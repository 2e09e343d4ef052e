// Pictures without a terminal: the options, the grid made for them, --print and --png.
#include "pictures.hpp"

#include "messages.hpp"
#include "png_image.hpp"
#include "previewers.hpp"
#include "quoting.hpp"

#include <zq.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zq::program {

const char *const picture_background_help =
    "  --background RRGGBB  the image's background (default 000000, black)\n";

// background_help is spliced in as it stands between --cell and --record, so it must be whole
// lines, each with its newline, like picture_background_help.
std::string picture_options_help(const char *background_help) {
    const char *const before_background =
        "  --print       write one frame (or --frames N frames, each after a line \"frame K\") on\n"
        "                standard output, without a terminal, and exit\n"
        "  --preview     --print for a file manager's or a picker's previewer: 256 colours\n"
        "                when LF_LEVEL, RANGER_LEVEL, YAZI_LEVEL or FZF_PREVIEW_COLUMNS is set\n"
        "  --png FILE    write the first frame as a PNG image, each character a cell of pixels\n"
        "  --size COLSxROWS  the characters of the terminal pictured (default:\n"
        "                FZF_PREVIEW_COLUMNS x FZF_PREVIEW_LINES when set, else standard\n"
        "                output's terminal, else 80x24)\n"
        "  --colours C   none, 8, 256 or truecolor (default: standard output's terminal's, else\n"
        "                none; truecolor for --png); on the terminal itself ZQNC_COLOURS=C in\n"
        "                the environment chooses (default: what the terminal answers, else\n"
        "                its terminfo entry and COLORTERM)\n"
        "  --cell WxH    the pixels of a character in the image, and in the pixel modes'\n"
        "                --print, 1 to 64 each (default 8x16)\n";
    return std::string(before_background) + background_help +
           "  --record FILE  record the session on the terminal as an asciicast v2 file\n"
           "  --overwrite   let --record replace a file that is not empty\n";
}

namespace {

// The most characters the terminal backend takes on, and the most lines or columns.
constexpr int64_t most_characters = int64_t{1} << 22;
constexpr int32_t most_across = 32767;

// "WxH" with each a whole number from 1 to most, and (when most_area is not 0) W x H at most
// most_area.
std::optional<Dimensions> read_dimensions(Arguments &arguments, int32_t side_limit,
                                          const char *form, int64_t area_limit = 0) {
    // value() has already reported a missing value, so a null here needs no message of its own.
    const char *text = arguments.value();
    if (text == nullptr) return std::nullopt;
    const std::string_view value = text;
    const std::string hint =
        std::string("(") + form + ", each 1 to " + std::to_string(side_limit) + ")";
    // Splits at the first 'x'. "80x24x2" leaves "24x2" on the right, which the digits-only test
    // refuses.
    const size_t x = value.find('x');
    Dimensions size;
    const auto whole = [](std::string_view digits, int32_t &out) {
        // from_chars alone would take a '-' and would stop quietly at the first other character,
        // so the digits are checked first. A number too big for int32_t fails through error and is
        // reported as "not a size".
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc{} && end == digits.data() + digits.size();
    };
    if (x == std::string_view::npos || !whole(value.substr(0, x), size.across) ||
        !whole(value.substr(x + 1), size.down)) {
        arguments.fail("not a size", value, hint);
        return std::nullopt;
    }
    // Zero is made of digits and so gets this far: "0x24" is refused here, as out of range.
    if (size.across < 1 || size.down < 1 || size.across > side_limit || size.down > side_limit) {
        arguments.fail("out of range", value, hint);
        return std::nullopt;
    }
    // Both sides can be in range while the whole is not: 32767x32767 is 1073676289 characters, far
    // over the 4194304 allowed for --size, while 2048x2048 is just that many and passes. --cell
    // gives no area limit and skips this.
    if (area_limit != 0 && int64_t{size.across} * size.down > area_limit) {
        arguments.fail("too large", value, "(at most " + std::to_string(area_limit) + " in all)");
        return std::nullopt;
    }
    return size;
}

// Names match exactly, case included. An empty result means that the error has already been
// reported, by value() or by fail().
std::optional<zqnc_colours> read_colours(Arguments &arguments) {
    const char *text = arguments.value();
    if (text == nullptr) return std::nullopt;
    struct Name {
        const char *name;
        zqnc_colours colours;
    };
    static constexpr Name names[] = {{"none", ZQNC_COLOURS_NONE},
                                     {"8", ZQNC_COLOURS_8},
                                     {"256", ZQNC_COLOURS_256},
                                     {"truecolor", ZQNC_COLOURS_TRUECOLOR}};
    for (const Name &name : names)
        if (std::strcmp(text, name.name) == 0) return name.colours;
    arguments.fail("unknown colour depth", text, "(none, 8, 256, truecolor)");
    return std::nullopt;
}

// "RRGGBB", with or without a '#' before it.
std::optional<uint32_t> read_rgb(Arguments &arguments) {
    const char *text = arguments.value();
    if (text == nullptr) return std::nullopt;
    std::string_view digits = text;
    if (digits.starts_with('#')) digits.remove_prefix(1);
    uint32_t rgb = 0;
    // from_chars stops at the first character that is no hexadecimal digit and still reports
    // success, so the test below also compares end with the end of the text: "12345g" fails there.
    // The length of six is counted without the '#', so "#ff8000" gives 0xff8000 and "#fff" is
    // refused.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), rgb, 16);
    if (digits.size() != 6 || error != std::errc{} || end != digits.data() + digits.size() ||
        digits.find_first_of("+-") != std::string_view::npos) {
        arguments.fail("not a colour", text, "(RRGGBB, six hexadecimal digits)");
        return std::nullopt;
    }
    return rgb;
}

// The terminal pictured: --size, else fzf's preview window, else standard output's when it is
// a terminal, else 80 x 24.
Dimensions terminal_pictured(const PictureOptions &options) {
    if (options.size) return *options.size;
    // The limits given here are those of --size, so a size from the environment is held to the
    // same bounds as one from the command line.
    if (const auto preview = previewer_size(most_across, most_characters)) return *preview;
    winsize size{};
    // The ioctl can succeed and still report 0 columns or rows, when nobody has told the terminal
    // its size. That would make an empty grid, so such an answer falls through to 80x24.
    if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0 && size.ws_row > 0)
        return Dimensions{size.ws_col, size.ws_row};
    return Dimensions{80, 24};
}

// The first rule that applies wins: --colours, then truecolor for an image, then 256 for a
// previewer. The terminal's own depth is asked for only when standard output is a terminal, so a
// picture sent to a file or a pipe has no colours unless they are asked for.
zqnc_colours depth_of(const PictureOptions &options) {
    if (options.colours) return *options.colours;
    if (options.png != nullptr) return ZQNC_COLOURS_TRUECOLOR;
    // Previewers show 256 colours, and not all of them true colour.
    if (options.preview && previewer_asking()) return ZQNC_COLOURS_256;
    return isatty(STDOUT_FILENO) != 0 ? zqnc_terminal_colours() : ZQNC_COLOURS_NONE;
}

// Writes all the bytes on standard output; false after a line on standard error.
bool write_out(const char *program, const char *bytes, size_t length) {
    // write may take only part of the bytes, to a pipe for instance, so the loop moves on by what
    // was taken until nothing is left. With a length of 0 it writes nothing and succeeds.
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        // A signal that came before any byte was written is no failure. This has to stand before
        // the test of n <= 0, which would give up.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, hence the separate text for it. Giving up on it also keeps
        // the loop from spinning without progress.
        if (n <= 0) {
            std::fprintf(stderr, "%s: cannot write the picture: %s\n", program,
                         n < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool print_frame(const char *program, const zqnc_picture &picture) {
    char *bytes = nullptr;
    size_t length = 0;
    // On success the buffer belongs to this function, which frees it below whether or not the
    // writing worked.
    if (zqnc_encode_alloc(&picture, &bytes, &length) != ZQNC_ENCODE_OK) {
        std::fprintf(stderr, "%s: out of memory for the picture\n", program);
        return false;
    }
    const bool written = write_out(program, bytes, length);
    std::free(bytes);
    return written;
}

// The picture as the image --png writes: nothing after a line on standard error.
std::optional<Image> image_of(const char *program, const PictureOptions &options,
                              const zqnc_picture &asked) {
    // A pixel mode's points are its pixels: drawn as cell mode's characters, one a pixel, they
    // take the colours the images show.
    const bool pixels = is_pixel_mode(asked.mode);
    // A copy, as the mode may be changed for the image while the caller's picture stays as it is.
    // Only the description is copied: the points are still those of the grid.
    zqnc_picture picture = asked;
    if (pixels) picture.mode = ZQNC_MODE_CELL;
    // In a pixel mode take_frames has already multiplied the grid by --cell, so one point makes
    // one pixel here; using the cell again would enlarge the image twice.
    const Dimensions cell = pixels ? Dimensions{1, 1} : options.cell;
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(picture.mode, &sx, &sy);
    // From points back to characters, then on to pixels. If a mode has 2 x 4 points a character, a
    // grid of 158 x 96 points is 79 x 24 characters, and with the default cell of 8x16 an image of
    // 632 x 384 pixels.
    const auto columns = static_cast<size_t>(picture.w / sx);
    const auto rows = static_cast<size_t>(picture.h / sy);
    const size_t width = columns * static_cast<size_t>(cell.across);
    const size_t height = rows * static_cast<size_t>(cell.down);
    // The sides are tested before they are multiplied, so the product is only worked out for sides
    // within their limit. An image takes 3 bytes a pixel, which is why the message divides
    // most_pixel_bytes by 3.
    if (width == 0 || height == 0 || width > most_pixels_across || height > most_pixels_across ||
        width * height * 3 > most_pixel_bytes) {
        std::fprintf(stderr,
                     "%s: --png: an image of %zu x %zu pixels cannot be written (1 to %zu "
                     "across and down, at most %zu in all)\n",
                     program, width, height, most_pixels_across, most_pixel_bytes / 3);
        return std::nullopt;
    }
    try {
        // One look for each character, row after row. This vector and the image from draw_looks
        // can both be large, and running out of memory for either ends in the handler below with a
        // message instead of ending the program.
        std::vector<zqnc_look> looks(columns * rows);
        if (zqnc_encode_looks(&picture, looks.data(), looks.size()) != ZQNC_ENCODE_OK) {
            std::fprintf(stderr, "%s: the picture cannot be drawn\n", program);
            return std::nullopt;
        }
        return draw_looks(looks, columns, rows, sx, sy, cell.across, cell.down, picture.colours,
                          options.background);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: --png: out of memory for an image of %zu x %zu pixels\n", program,
                     width, height);
    }
    return std::nullopt;
}

bool write_image(const char *program, const PictureOptions &options, const zqnc_picture &picture) {
    const std::optional<Image> image = image_of(program, options, picture);
    if (!image) return false;
    // write_png reports a failure as text; an empty string means that the image was written.
    const std::string error = write_png(options.png, *image);
    if (error.empty()) return true;
    std::fprintf(stderr, "%s: --png: %s\n", program, error.c_str());
    return false;
}

// Makes the grid of the terminal pictured in the mode in effect, and for each of count frames
// draws it and hands its picture to take. False after a line on standard error.
bool take_frames(const char *program, const PictureOptions &options, uint64_t count,
                 const PaletteOf &palette_of, const DrawFrame &draw,
                 const std::function<bool(uint64_t frame, const zqnc_picture &)> &take) {
    // The mode in effect, not the one asked for: the backend may have fallen back to another. A
    // mode therefore has to be set before this is called, as make_pictures does.
    const zqnc_mode shown = zqnc_mode_in_effect();
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(shown, &sx, &sy);
    // A pixel mode's character is a cell of pixels: --cell's, as in the images of the others.
    if (is_pixel_mode(shown)) {
        sx = options.cell.across;
        sy = options.cell.down;
    }
    const Dimensions terminal = terminal_pictured(options);
    // Without every_column the last column is left out: 80 columns at 2 points a character give a
    // grid 158 points wide, not 160. The size goes into zq_w and zq_h before zq_create_context,
    // which takes no size of its own.
    zq_w = (options.every_column ? terminal.across : terminal.across - 1) * sx;
    zq_h = terminal.down * sy;
    if (zq_create_context() != 0) {
        std::fprintf(stderr, "%s: out of memory for a grid of %d x %d points\n", program, zq_w,
                     zq_h);
        return false;
    }
    const zqnc_colours colours = depth_of(options);
    std::array<uint32_t, 256> palette{};
    // palette_of may be empty, and may also answer false; in both cases the picture carries a null
    // palette. The array lives in this function, so take must not keep the picture's pointers
    // after it returns.
    const bool own_palette = palette_of && palette_of(colours, palette);
    bool fine = true;
    // Ends early as soon as draw or take returns false. The loop is left by its condition or by
    // break, never by return, so the grid is destroyed below in either case.
    for (uint64_t frame = 0; fine && frame < count; ++frame) {
        fine = draw(frame);
        if (!fine) break;
        // Points straight at the grid's own screen, without a copy, so it shows the frame just
        // drawn and holds only until the next draw or the end of the context.
        const zqnc_picture picture{zq_screen, zq_w,    zq_h,
                                   shown,     colours, own_palette ? palette.data() : nullptr};
        fine = take(frame, picture);
    }
    zq_destroy_context();
    return fine;
}

} // namespace

// True means that the option was recognised, not that its value was good: after a bad value it
// still returns true, and arguments.failed() tells the difference.
bool read_picture_option(Arguments &arguments, PictureOptions &options) {
    if (arguments.is("--print")) {
        options.print = arguments.flag();
    } else if (arguments.is("--preview")) {
        options.preview = arguments.flag();
    } else if (arguments.is("--png")) {
        options.png = arguments.value();
    } else if (arguments.is("--size")) {
        // Assigned as it comes, since options.size is itself optional. options.cell below is a
        // plain size with a default, so it is replaced only when a value was read.
        options.size = read_dimensions(arguments, most_across, "COLSxROWS", most_characters);
    } else if (arguments.is("--colours")) {
        if (const auto colours = read_colours(arguments)) options.colours = *colours;
    } else if (arguments.is("--cell")) {
        if (const auto cell = read_dimensions(arguments, 64, "WxH")) options.cell = *cell;
    } else if (arguments.is("--record")) {
        options.record = arguments.value();
    } else if (arguments.is("--overwrite")) {
        options.overwrite = arguments.flag();
    } else if (arguments.is("--background")) {
        if (const auto rgb = read_rgb(arguments)) options.background = *rgb;
    } else {
        return false;
    }
    return true;
}

std::optional<float> read_degrees(Arguments &arguments) {
    const char *text = arguments.value();
    if (text == nullptr) return std::nullopt;
    const std::string_view value = text;
    double degrees = 0;
    // The fixed format has from_chars stop before an exponent, and the number is read the same way
    // in every locale, always with a point.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), degrees,
                                              std::chars_format::fixed);
    // Digits and a point, after a '-' for a negative: no exponent, no "nan" or "inf".
    const bool decimal = value.find_first_not_of("0123456789.", value.starts_with('-') ? 1 : 0) ==
                         std::string_view::npos;
    // All three tests are needed: "1.2.3" has only allowed characters but ends early at the second
    // point, and "-" alone passes the character test but is no number to from_chars.
    if (!decimal || error != std::errc{} || end != value.data() + value.size()) {
        arguments.fail("not a number", value, "(degrees, -3600 to 3600)");
        return std::nullopt;
    }
    if (!(degrees >= -3600 && degrees <= 3600)) {
        arguments.fail("out of range", value, "(degrees, -3600 to 3600)");
        return std::nullopt;
    }
    // Returns radians, worked out in double and rounded to float once at the end: "180" gives
    // about 3.1415927.
    return static_cast<float>(degrees * std::numbers::pi / 180);
}

bool check_picture_options(const char *program, const PictureOptions &options) {
    // Counts the kinds of picture asked for, so one test covers each pair and all three together.
    const int pictures =
        (options.print ? 1 : 0) + (options.preview ? 1 : 0) + (options.png != nullptr ? 1 : 0);
    if (pictures > 1) {
        std::fprintf(stderr, "%s: --print, --preview and --png go one at a time\n", program);
        return false;
    }
    // At most one kind of picture is left after the check above, so the message can name the first
    // one set and take --png as what remains.
    if (options.record != nullptr && options.wanted()) {
        std::fprintf(stderr, "%s: --record records a session on the terminal, not %s\n", program,
                     options.print     ? "--print"
                     : options.preview ? "--preview"
                                       : "--png");
        return false;
    }
    if (options.overwrite && options.record == nullptr) {
        std::fprintf(stderr, "%s: --overwrite goes with --record\n", program);
        return false;
    }
    return true;
}

bool start_recording(const char *program, const PictureOptions &options) {
    if (options.record == nullptr) return true;
    // The terminal is checked before the file is touched, so a session that cannot start does not
    // leave a recording behind or empty an old one.
    if (zqnc_check_terminal() != 0) {
        report_start_failure(program);
        return false;
    }
    struct stat status {};
    // Only a regular file with something in it is protected. A path that does not exist makes stat
    // fail and goes on to zqnc_record, as do an empty file and a device, which has no contents to
    // lose.
    if (!options.overwrite && stat(options.record, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > 0) {
        std::fprintf(stderr, "%s: --record: %s is not empty (--overwrite replaces it)\n", program,
                     quoted(options.record).c_str());
        return false;
    }
    if (zqnc_record(options.record) == 0) return true;
    std::fprintf(stderr, "%s: --record: %s: %s\n", program, quoted(options.record).c_str(),
                 std::strerror(errno));
    return false;
}

bool set_picture_mode(const char *program, zqnc_mode mode, bool mode_asked) {
    if (zqnc_set_mode(mode) != 0) {
        std::fprintf(stderr, "%s: --mode: the terminal backend has no mode \"%s\"\n", program,
                     zqnc_mode_name(mode));
        return false;
    }
    // A fallback is worth a warning only to someone who named the mode; for a mode the program
    // chose itself nothing is said.
    if (mode_asked) warn_of_mode_fallback(program, mode);
    return true;
}

int make_pictures(const char *program, const PictureOptions &options,
                  std::optional<uint64_t> frames, zqnc_mode mode, bool mode_asked,
                  const PaletteOf &palette_of, const DrawFrame &draw) {
    // Has to come before take_frames, which reads the mode in effect to size the grid.
    if (!set_picture_mode(program, mode, mode_asked)) return 1;
    // An image is always a single frame, whatever --frames says. Printing takes one frame without
    // --frames, and with "--frames 0" none at all, which still counts as success.
    const uint64_t count = options.prints() ? frames.value_or(1) : 1;
    const auto take = [&](uint64_t frame, const zqnc_picture &picture) {
        // The heading depends on --frames being given, not on the number: "--frames 1" prints
        // "frame 1" and no option prints the bare picture. Frames count from 0 inside and from 1
        // in the heading.
        if (options.prints() && frames) {
            const std::string line = "frame " + std::to_string(frame + 1) + "\n";
            if (!write_out(program, line.data(), line.size())) return false;
        }
        return options.prints() ? print_frame(program, picture)
                                : write_image(program, options, picture);
    };
    return take_frames(program, options, count, palette_of, draw, take) ? 0 : 1;
}

// Sets no mode of its own: the image is drawn in whatever mode is in effect when this is called.
std::optional<Image> first_frame_image(const char *program, const PictureOptions &options,
                                       const PaletteOf &palette_of, const DrawFrame &draw) {
    std::optional<Image> image;
    // Keeps the image by reference to the variable above, since it has to outlast the grid, which
    // take_frames destroys before it returns.
    const auto take = [&](uint64_t, const zqnc_picture &picture) {
        image = image_of(program, options, picture);
        return image.has_value();
    };
    // The result can be ignored: if the grid, the drawing or the image fails, image stays empty,
    // and that is what the caller sees.
    take_frames(program, options, 1, palette_of, draw, take);
    return image;
}

} // namespace zq::program
