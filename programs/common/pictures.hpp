// Pictures without a terminal: a program's frames printed on standard output (--print) or
// written as a PNG image (--png), at a size and colour depth of the command line's, the same
// from run to run and machine to machine; and the recording of a session on the terminal
// (--record).
//
//     zq::program::PictureOptions pictures;
//     ... if (zq::program::read_picture_option(arguments, pictures)) continue; ...
//     if (pictures.wanted())
//         return zq::program::make_pictures("triangle", pictures, frames, mode, draw);
#ifndef ZQ_PROGRAM_PICTURES_HPP
#define ZQ_PROGRAM_PICTURES_HPP

#include "options.hpp"
#include "png_image.hpp"

#include <zqnc.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zq::program {

struct PictureOptions {
    bool print = false;                  // --print
    bool preview = false;                // --preview: --print, as a previewer asks for it
    const char *png = nullptr;           // --png FILE
    std::optional<Dimensions> size;      // --size COLSxROWS, in characters
    std::optional<zqnc_colours> colours; // --colours none|8|256|truecolor
    Dimensions cell{8, 16};              // --cell WxH, the pixels of a character in the image
                                         // (in a pixel mode, the grid's points a character)
    uint32_t background = 0x000000;      // --background RRGGBB, the image's own background
    const char *record = nullptr;        // --record FILE, for a session on the terminal
    bool overwrite = false;              // --overwrite: --record may replace a file's content
    // The program's, not the command line's: whether a picture fills every column of the
    // terminal pictured, where a live terminal keeps the last one empty.
    bool every_column = false;

    bool prints() const { return print || preview; }
    bool wanted() const { return prints() || png != nullptr; }
};

// The options' lines for a program's --help, with background_help (picture_background_help,
// or a program's own lines for a --background it reads more widely) for --background.
extern const char *const picture_background_help;
std::string picture_options_help(const char *background_help);

// Reads the current argument into options when it is one of theirs and returns true; false,
// reading nothing, for any other. --background goes with --png alone, --cell with --png and
// the pixel modes' --print, and --print, --preview and --png one at a time:
// check_picture_options says so after the reading.
bool read_picture_option(Arguments &arguments, PictureOptions &options);

// Starts recording the session when the options ask for it (zqnc_record): call it before
// zqnc_create_context. The file is touched only once all else is known to be fine: the
// terminal is one start-up takes (zqnc_check_terminal), and the file is no regular file with
// content in it, unless --overwrite says to replace that. False after one line on standard
// error when the recording cannot be started, which is an exit with status 1.
bool start_recording(const char *program, const PictureOptions &options);

// After the command line was read: false after one line on standard error when its picture
// options do not go together.
bool check_picture_options(const char *program, const PictureOptions &options);

// The current option's value as an angle in degrees, a decimal number from -3600 to 3600 (read
// the same in every locale); returned in radians.
std::optional<float> read_degrees(Arguments &arguments);

// The palette of a depth: palette[v] the colour of value v, as zqnc_picture takes it. Returns
// false to leave the default palette.
using PaletteOf = std::function<bool(zqnc_colours colours, std::array<uint32_t, 256> &palette)>;

// Draws frame number `frame` (from 0) into the core's context, made for the picture. Returns
// false after one line on standard error saying why it could not.
using DrawFrame = std::function<bool(uint64_t frame)>;

// Draws the frames and writes the pictures: with --print or --preview, one frame (or with
// --frames N, N frames, each after a line "frame K" of its own, K from 1) on standard output;
// with --png FILE, the first frame as an image. The grid is the one the program would have on
// a terminal of the size (--size, else FZF_PREVIEW_COLUMNS x FZF_PREVIEW_LINES, else standard
// output's when it is a terminal, else 80 x 24) in `mode` (cell in a locale that cannot show
// the others): (columns - 1) x sx by lines x sy points, or columns x sx with every_column, the
// mode's sx x sy points a character (a pixel mode's are --cell's pixels). The
// colour depth is --colours, else 256 for --preview when a previewer asks for it, else standard
// output's terminal's, else none (true colour for the image).
// A mode asked for on the command line (mode_asked) that falls back to cell says so on standard
// error first, as on a terminal. Returns the exit status: 0, or 1 after one line on standard
// error.
int make_pictures(const char *program, const PictureOptions &options,
                  std::optional<uint64_t> frames, zqnc_mode mode, bool mode_asked,
                  const PaletteOf &palette_of, const DrawFrame &draw);

// Sets the pictures' mode (zqnc_set_mode); one asked for on the command line (mode_asked) that
// falls back to cell says so on standard error, as on a terminal. False after one line on
// standard error when the backend has no such mode.
bool set_picture_mode(const char *program, zqnc_mode mode, bool mode_asked);

// The first frame as --png draws it, in the mode in effect, kept in memory: for a picture
// made of many. Nothing after one line on standard error.
std::optional<Image> first_frame_image(const char *program, const PictureOptions &options,
                                       const PaletteOf &palette_of, const DrawFrame &draw);

} // namespace zq::program

#endif // ZQ_PROGRAM_PICTURES_HPP
