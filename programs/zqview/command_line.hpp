// zqview's command line: its options, read and checked, and the help that tells them.
#ifndef ZQVIEW_COMMAND_LINE_HPP
#define ZQVIEW_COMMAND_LINE_HPP

#include "crease_normals.hpp"
#include "frame.hpp"
#include "mesh.hpp"
#include "palette.hpp"
#include "program.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqview {

constexpr const char *program_name = "zqview";

// The text of --help.
extern const std::string usage_text;

struct Options {
    zq::program::FrameOptions frame;
    zq::program::PictureOptions pictures;
    float angle = starting_spin; // radians
    std::optional<UpAxis> up;    // --up's; else the model's own
    float crease = default_crease_degrees;
    bool specular = false;
    bool wireframe = false; // --wireframe: the edges alone at first
    bool axes = false;      // --axes: the axes and the bounding box at first
    bool status = true;
    bool mouse = true;
    std::optional<uint64_t> threads;
    std::optional<Background> background; // --background's; else the terminal's
    std::optional<uint64_t> max_memory;   // --max-memory's, in bytes
    const char *file = nullptr;           // the first FILE
    std::vector<const char *> files;      // every FILE: more than one with --png-sheet
    const char *png_sheet = nullptr;      // --png-sheet's image
    std::optional<uint64_t> columns;      // --columns: the sheet's pictures across
};

// False after one line on standard error saying what is wrong.
bool read_options(int argc, char **argv, Options &options);

} // namespace zqview

#endif
