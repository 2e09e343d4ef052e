// The page's side of zqview: its scene, keys and mouse, and each frame as the bytes the
// character encoder makes, for xterm.js to write. The page stands in for the terminal: the
// mode asked for is the one in effect, and the mouse reports are the page's.
#include "frame.hpp"
#include "geometry.hpp"
#include "keys.hpp"
#include "model_file.hpp"
#include "mouse.hpp"
#include "palette.hpp"
#include "view.hpp"

#include <zq.h>
#include <zqnc.h>

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Page {
    std::optional<zqview::Scene> scene;
    zqview::Controls controls;
    std::array<uint32_t, 256> palette{};
    int levels = 1;
    int32_t columns = 80;
    int32_t lines = 24;
    zqnc_mode mode = ZQNC_MODE_HALF;
    zqnc_mouse mouse{};
    std::vector<char> bytes;
    std::string message;
};

Page page;

void take_scene(zqview::Mesh mesh) {
    page.scene.emplace(std::move(mesh));
    const zqview::Palette shades = zqview::palette_of(page.scene->materials(), 256);
    page.palette.fill(0);
    for (size_t i = 0; i < shades.colours.size(); ++i)
        page.palette[i + 1] = static_cast<uint32_t>(shades.colours[i]);
    page.levels = shades.levels;
}

// The grid for the page's size in the mode in effect, every column as zqview's pictures.
bool fit_grid() {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(page.mode, &sx, &sy);
    const int32_t w = page.columns * sx;
    const int32_t h = page.lines * sy;
    if (zq_screen != nullptr && zq_w == w && zq_h == h) return true;
    zq_destroy_context();
    zq_w = w;
    zq_h = h;
    return zq_create_context() == 0 && zq_depth_enable() == 0;
}

} // namespace

extern "C" {

// The page's stand-ins for the terminal backend's mode and mouse, which keys.cpp and mouse.cpp
// ask: the character modes alone, as xterm.js shows no images.
int zqnc_set_mode(zqnc_mode mode) {
    if (mode < ZQNC_MODE_CELL || mode >= ZQNC_MODE_KITTY) return -1;
    page.mode = mode;
    return 0;
}

zqnc_mode zqnc_mode_in_effect(void) {
    return page.mode;
}

int zqnc_last_mouse(zqnc_mouse *report) {
    if (report == nullptr) return -1;
    *report = page.mouse;
    return 0;
}

// Starts with the built-in torus, or the torus of rings x sides when both are above 0 (the
// benchmark's million triangles), on a page of columns x lines characters. Returns 0 or -1.
EMSCRIPTEN_KEEPALIVE int zq_web_start(int32_t columns, int32_t lines, int rings, int sides) {
    if (columns < 1 || lines < 1) return -1;
    page.columns = columns;
    page.lines = lines;
    page.controls = {};
    page.controls.mode = page.controls.asked = page.mode = ZQNC_MODE_HALF;
    take_scene(rings > 0 && sides > 0 ? zqview::make_torus(rings, sides)
                                      : zqview::make_built_in_model());
    return fit_grid() ? 0 : -1;
}

// Reads a model dropped on the page, named name (its extension helps tell the format).
// Returns 0, or -1 with zq_web_message saying why; the scene shown stays then.
EMSCRIPTEN_KEEPALIVE int zq_web_load(const char *name, const uint8_t *data, size_t size) {
    const std::string path = std::string("/") + (name != nullptr && *name != '\0' ? name : "model");
    std::FILE *file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
    if (file != nullptr) std::fclose(file);
    zqview::Mesh mesh;
    const bool loaded = written && zqview::load_model(path.c_str(), mesh, page.message);
    std::remove(path.c_str());
    if (!written) page.message = "the model could not be stored";
    if (!loaded) return -1;
    take_scene(std::move(mesh));
    page.controls.turned = 0;
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char *zq_web_message(void) {
    return page.message.c_str();
}

// A key as zqnc_read_key gives it (a character, or ZQNC_KEY_UP and the other arrows).
EMSCRIPTEN_KEEPALIVE void zq_web_key(int key) {
    zqview::take_key(key, page.controls);
}

// A mouse report at a character of the page, as the terminal's are.
EMSCRIPTEN_KEEPALIVE void zq_web_mouse(int button, int action, int32_t column, int32_t line) {
    page.mouse = {static_cast<zqnc_mouse_button>(button), static_cast<zqnc_mouse_action>(action), 0,
                  column, line};
    zqview::take_mouse(page.controls);
}

EMSCRIPTEN_KEEPALIVE int zq_web_quit(void) {
    return page.controls.quit ? 1 : 0;
}

// Draws the next frame and encodes it in 256 colours; returns its bytes (*length of them),
// valid until the next call, or null.
EMSCRIPTEN_KEEPALIVE const char *zq_web_frame(size_t *length) {
    *length = 0;
    if (!page.scene || !fit_grid()) return nullptr;
    const zqview::Controls &c = page.controls;
    zqview::View view = zqview::spinning_view(c.turned, c.angle);
    view.spin += c.spin;
    view.tilt += c.tilt;
    view.zoom = c.zoom;
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(page.mode, &sx, &sy);
    page.scene->draw(view, zqview::point_aspect(sx, sy), page.levels, c.look, c.axes);
    if (!c.paused) ++page.controls.turned;
    const zqnc_picture picture{zq_screen,          zq_w, zq_h, page.mode, ZQNC_COLOURS_256,
                               page.palette.data()};
    page.bytes.resize(zqnc_encode_bound(&picture));
    if (zqnc_encode(&picture, page.bytes.data(), page.bytes.size(), length) != ZQNC_ENCODE_OK)
        return nullptr;
    return page.bytes.data();
}

} // extern "C"
