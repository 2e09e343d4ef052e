// --png-sheet: the models' pictures drawn by worker processes into shared memory, and their
// names drawn under them.
#include "contact_sheet.hpp"

#include "model_file.hpp"
#include "pictures.hpp"
#include "png_image.hpp"
#include "sheet_font.hpp"
#include "terminal_palette.hpp"
#include "view_pictures.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zqview {
namespace {

using zq::program::Dimensions;
using zq::program::Image;
using zq::program::PictureOptions;

constexpr Dimensions default_tile_size{40, 20};

// What became of a model's place on the sheet, written by the worker that drew it.
struct TileResult {
    enum State : uint8_t { waiting, drawn, refused };
    State state = waiting;
    char reason[512] = {}; // refused: load_model's message, or what else went wrong
};

// Where things go on the sheet, in pixels: a row of pictures, each with its label under it.
struct Layout {
    size_t tile_width = 0;
    size_t tile_height = 0;
    size_t label_height = 0;
    size_t scale = 1;  // the pixels of a dot of the font, across and down
    size_t margin = 0; // around the text
    size_t gap = 0;    // between a tile and the next across
    size_t columns = 1;
    size_t rows = 1;

    size_t width() const { return columns * (tile_width + gap) - gap; }
    size_t height() const { return rows * (tile_height + label_height); }
    size_t left(size_t tile) const { return tile % columns * (tile_width + gap); }
    size_t top(size_t tile) const { return tile / columns * (tile_height + label_height); }
    // The characters of the font a line across a picture holds.
    size_t characters() const {
        const size_t room = tile_width > 2 * margin ? tile_width - 2 * margin : 0;
        return room / (glyph_advance * scale);
    }
    size_t line_height() const { return (glyph_height + 2) * scale; }
};

Layout layout_of(const PictureOptions &tile, size_t tiles, std::optional<uint64_t> columns) {
    Layout layout;
    layout.tile_width =
        static_cast<size_t>(tile.size->across) * static_cast<size_t>(tile.cell.across);
    layout.tile_height = static_cast<size_t>(tile.size->down) * static_cast<size_t>(tile.cell.down);
    // Text about as tall as a character of the picture.
    layout.scale = std::max(size_t{1}, static_cast<size_t>(tile.cell.down) / 8);
    layout.margin = 2 * layout.scale;
    layout.gap = 2 * layout.margin;
    layout.label_height = glyph_height * layout.scale + 2 * layout.margin;
    size_t across = 1;
    while (across * across < tiles) ++across;
    layout.columns = std::min(static_cast<size_t>(columns.value_or(across)), tiles);
    layout.rows = (tiles + layout.columns - 1) / layout.columns;
    return layout;
}

// The sheet's pixels and the tiles' results, in memory that worker processes forked after it
// share with this one.
class SharedSheet {
  public:
    SharedSheet(const Layout &layout, size_t tiles)
        : tiles_(tiles), pixel_bytes_(layout.width() * layout.height() * 3),
          bytes_(tiles * sizeof(TileResult) + pixel_bytes_) {
        void *memory =
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        memory_ = memory;
        for (size_t tile = 0; tile < tiles; ++tile) new (&results()[tile]) TileResult;
    }
    ~SharedSheet() {
        if (memory_ != nullptr) munmap(memory_, bytes_);
    }
    SharedSheet(const SharedSheet &) = delete;
    SharedSheet &operator=(const SharedSheet &) = delete;

    bool made() const { return memory_ != nullptr; }
    TileResult *results() const { return static_cast<TileResult *>(memory_); }
    uint8_t *pixels() const {
        return static_cast<uint8_t *>(memory_) + tiles_ * sizeof(TileResult);
    }
    size_t pixel_bytes() const { return pixel_bytes_; }

  private:
    size_t tiles_;
    size_t pixel_bytes_;
    size_t bytes_;
    void *memory_ = nullptr;
};

void refuse(TileResult &result, std::string_view reason) {
    const size_t length = std::min(reason.size(), sizeof result.reason - 1);
    std::memcpy(result.reason, reason.data(), length);
    result.reason[length] = '\0';
    result.state = TileResult::refused;
}

struct SheetWork {
    const Options &options;
    const PictureOptions &tile;
    const Layout &layout;
    const SharedSheet &sheet;
};

// Draws the model of tile number `tile` into its place as --png would picture it, or says why
// it cannot.
void draw_tile(const SheetWork &work, size_t tile) {
    const char *path = work.options.files[tile];
    TileResult &result = work.sheet.results()[tile];
    Mesh mesh;
    std::string message;
    if (!load_model(path, mesh, message)) return refuse(result, message);
    if (work.options.up) mesh.up = *work.options.up;
    std::optional<Scene> scene;
    try {
        scene.emplace(std::move(mesh), work.options.crease);
    } catch (const std::bad_alloc &) {
        return refuse(result, shown_name(path) + ": out of memory");
    }
    const ViewPainting painting = view_painting(
        program_name, work.options.background.value_or(Background::dark), *scene,
        work.options.angle, work.options.wireframe ? Drawing::wireframe : Drawing::solid,
        work.options.axes);
    const std::optional<Image> image =
        zq::program::first_frame_image(program_name, work.tile, painting.palette_of, painting.draw);
    if (!image) return refuse(result, shown_name(path) + ": cannot be drawn");
    const size_t sheet_width = work.layout.width();
    const size_t row_bytes = image->width * 3;
    for (size_t y = 0; y < image->height; ++y)
        std::memcpy(work.sheet.pixels() +
                        ((work.layout.top(tile) + y) * sheet_width + work.layout.left(tile)) * 3,
                    image->rgb.data() + y * row_bytes, row_bytes);
    result.state = TileResult::drawn;
}

// The tiles of worker number `worker` of `workers`: every workers-th from its own number.
void draw_share(const SheetWork &work, size_t worker, size_t workers) {
    for (size_t tile = worker; tile < work.options.files.size(); tile += workers)
        draw_tile(work, tile);
}

// Draws every tile: the shares of workers - 1 workers in child processes, the first's (and
// those of any that could not be started) in this one; returns when all are done.
void draw_tiles(const SheetWork &work, size_t workers) {
    std::vector<pid_t> children;
    std::vector<size_t> own_shares{0};
    std::fflush(nullptr);
    const pid_t parent = getpid();
    for (size_t worker = 1; worker < workers; ++worker) {
        const pid_t child = fork();
        if (child == 0) {
            // A sheet no one will write is not worth drawing: a worker ends with its parent.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            draw_share(work, worker, workers);
            std::fflush(nullptr);
            _exit(0);
        }
        if (child < 0)
            own_shares.push_back(worker);
        else
            children.push_back(child);
    }
    for (const size_t worker : own_shares) draw_share(work, worker, workers);
    for (const pid_t child : children) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (size_t tile = 0; tile < work.options.files.size(); ++tile)
        if (work.sheet.results()[tile].state == TileResult::waiting)
            refuse(work.sheet.results()[tile],
                   shown_name(work.options.files[tile]) + ": its worker process ended first");
}

void fill(uint8_t *pixels, size_t width, size_t x, size_t y, size_t w, size_t h, uint32_t rgb) {
    for (size_t row = y; row < y + h; ++row)
        for (size_t column = x; column < x + w; ++column) {
            uint8_t *pixel = pixels + (row * width + column) * 3;
            pixel[0] = static_cast<uint8_t>(rgb >> 16);
            pixel[1] = static_cast<uint8_t>(rgb >> 8);
            pixel[2] = static_cast<uint8_t>(rgb);
        }
}

// Text (drawable_text's, no wider than the layout's line) at x, y on the sheet.
void draw_text(const SharedSheet &sheet, const Layout &layout, size_t x, size_t y,
               std::string_view text, uint32_t rgb) {
    const size_t scale = layout.scale;
    for (size_t at = 0; at < text.size(); ++at)
        for (int row = 0; row < glyph_height; ++row)
            for (int column = 0; column < glyph_width; ++column)
                if (glyph_dot(text[at], column, row))
                    fill(sheet.pixels(), layout.width(),
                         x + (at * glyph_advance + static_cast<size_t>(column)) * scale,
                         y + static_cast<size_t>(row) * scale, scale, scale, rgb);
}

// The name a tile shows: the file's, without its folders.
std::string tile_name(std::string_view path) {
    if (path == "-") return "standard input";
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Why a file was refused, without the name its message starts with, in lines of at most
// `most` characters cut at spaces, and at most `lines` of them (the last cut with "...").
std::vector<std::string> reason_lines(const char *path, std::string_view message, size_t most,
                                      size_t lines) {
    const std::string name = shown_name(path) + ":";
    if (message.starts_with(name)) message.remove_prefix(name.size());
    // "NAME:LINE: what" says the line by its number alone.
    const std::string told =
        std::string(message.starts_with(' ') ? "" : "line ") + std::string(message);
    const std::string text = drawable_text(told, told.size());
    std::vector<std::string> wrapped;
    std::string line;
    for (size_t at = 0; at <= text.size(); ++at) {
        const size_t space = std::min(text.find(' ', at), text.size());
        const std::string_view word = std::string_view(text).substr(at, space - at);
        at = space;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > most) {
            wrapped.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) wrapped.push_back(line);
    if (lines == 0) return {};
    if (wrapped.size() > lines) {
        wrapped[lines - 1].append(" ").append(wrapped[lines]);
        wrapped.resize(lines);
    }
    for (std::string &each : wrapped) each = drawable_text(each, most);
    return wrapped;
}

// Each model's name under its picture, and in the place of one refused why it was.
void draw_labels(const SheetWork &work) {
    const Layout &layout = work.layout;
    const uint32_t ink =
        background_of(work.options.pictures.background) == Background::dark ? 0xffffff : 0x000000;
    for (size_t tile = 0; tile < work.options.files.size(); ++tile) {
        const size_t x = layout.left(tile) + layout.margin;
        const size_t y = layout.top(tile);
        draw_text(work.sheet, layout, x, y + layout.tile_height + layout.margin,
                  drawable_text(tile_name(work.options.files[tile]), layout.characters()), ink);
        const TileResult &result = work.sheet.results()[tile];
        if (result.state != TileResult::refused) continue;
        const size_t room = layout.tile_height - std::min(layout.tile_height, 2 * layout.margin);
        const std::vector<std::string> lines =
            reason_lines(work.options.files[tile], result.reason, layout.characters(),
                         room / layout.line_height());
        for (size_t line = 0; line < lines.size(); ++line)
            draw_text(work.sheet, layout, x, y + layout.margin + line * layout.line_height(),
                      lines[line], ink);
    }
}

size_t worker_count(const Options &options) {
    size_t workers = options.threads.value_or(0);
    if (workers == 0) {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        workers = processors > 0 ? static_cast<size_t>(processors) : 1;
    }
    return std::min(workers, options.files.size());
}

} // namespace

int make_contact_sheet(const Options &options, zqnc_mode mode, bool mode_asked) {
    if (!zq::program::set_picture_mode(program_name, mode, mode_asked)) return 1;
    PictureOptions tile = options.pictures;
    tile.size = options.pictures.size.value_or(default_tile_size);
    tile.every_column = true;
    tile.png = options.png_sheet; // so that its colour depth is --png's
    const Layout layout = layout_of(tile, options.files.size(), options.columns);
    const size_t width = layout.width();
    const size_t height = layout.height();
    if (width > zq::program::most_pixels_across || height > zq::program::most_pixels_across ||
        width * height * 3 > zq::program::most_pixel_bytes) {
        std::fprintf(stderr,
                     "%s: --png-sheet: a sheet of %zu x %zu pixels cannot be written (at most "
                     "%zu across and down, %zu in all)\n",
                     program_name, width, height, zq::program::most_pixels_across,
                     zq::program::most_pixel_bytes / 3);
        return 1;
    }
    const SharedSheet sheet(layout, options.files.size());
    if (!sheet.made()) {
        std::fprintf(stderr, "%s: --png-sheet: out of memory for a sheet of %zu x %zu pixels\n",
                     program_name, width, height);
        return 1;
    }
    fill(sheet.pixels(), width, 0, 0, width, height, options.pictures.background);
    const SheetWork work{options, tile, layout, sheet};
    draw_tiles(work, worker_count(options));
    draw_labels(work);

    bool all_drawn = true;
    for (size_t each = 0; each < options.files.size(); ++each) {
        const TileResult &result = sheet.results()[each];
        if (result.state == TileResult::drawn) continue;
        all_drawn = false;
        std::fprintf(stderr, "%s: %s\n", program_name, result.reason);
    }
    try {
        Image image;
        image.width = width;
        image.height = height;
        image.rgb.assign(sheet.pixels(), sheet.pixels() + sheet.pixel_bytes());
        const std::string error =
            zq::program::write_png(options.png_sheet, image, zq::program::PngFilter::up);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: --png-sheet: %s\n", program_name, error.c_str());
            return 1;
        }
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: --png-sheet: out of memory for a sheet of %zu x %zu pixels\n",
                     program_name, width, height);
        return 1;
    }
    return all_drawn ? 0 : 1;
}

} // namespace zqview
