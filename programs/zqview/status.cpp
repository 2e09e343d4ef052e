#include "status.hpp"

#include "quoting.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace zqview {

namespace {

// The characters of UTF-8 text (quoted text has no other): its bytes but the continuing ones.
size_t characters(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xc0U) != 0x80;
    }));
}

std::string_view base_name(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return base.empty() ? path : base;
}

// The name quoted whole when it takes at most room characters; else cut to the most of it
// that does with its "...", at least to none of it.
std::string quoted_within(std::string_view name, size_t room) {
    std::string whole = zq::program::quoted(name, name.size());
    if (name.empty() || characters(whole) <= room) return whole;
    // A cut name grows with the bytes kept: the most that fit, found by halving.
    size_t fits = 0;
    size_t too_many = name.size();
    while (too_many - fits > 1) {
        const size_t kept = fits + (too_many - fits) / 2;
        if (characters(zq::program::quoted(name, kept)) <= room)
            fits = kept;
        else
            too_many = kept;
    }
    return zq::program::quoted(name, fits);
}

// 1234567 as "1,234,567".
std::string grouped(size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// "FIGURE things", the figure telling count; "1 thing" for one.
std::string counted(const std::string &figure, size_t count, std::string_view thing) {
    return figure + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// What is drawn: the triangles as ever, and lines or points where the model has them.
std::string drawn_text(const Drawn &drawn) {
    if (drawn.points > 0) return counted(grouped(drawn.points), drawn.points, "point");
    std::string lines = counted(grouped(drawn.lines), drawn.lines, "line");
    if (drawn.triangles == 0 && drawn.lines > 0) return lines;
    const std::string triangles =
        counted(std::to_string(drawn.triangles), drawn.triangles, "triangle");
    return drawn.lines > 0 ? triangles + "  " + lines : triangles;
}

} // namespace

std::string status_text(const StatusFacts &facts, size_t room) {
    const std::string rest =
        "  " + drawn_text(facts.drawn) + "  " + zqnc_mode_name(facts.mode) + "  " +
        std::to_string(facts.frames_per_second) + " fps  " + std::to_string(facts.threads) +
        (facts.threads == 1 ? " thread" : " threads") +
        (facts.slow_link_colours != 0
             ? "  " + std::to_string(facts.slow_link_colours) + " colours: slow link"
             : "") +
        "  h help";
    if (facts.path.empty()) return "torus" + rest;
    const size_t name_room = room > rest.size() ? room - rest.size() : 0;
    return quoted_within(base_name(facts.path), name_room) + rest;
}

const char *key_summary(int room) {
    static constexpr std::string_view whole = "q quit  arrows/drag turn  + - wheel zoom  r reset  "
                                              "m mode  s smooth/flat  w wireframe  a axes  "
                                              "space pause  i status line  h back";
    // Within the 79 characters of an 80-column line: the keys of the view and of its drawing,
    // the space bar's pause left to the whole form.
    static constexpr std::string_view short_form = "q quit  arrows turn  +- zoom  r reset  m mode  "
                                                   "s shade  w wire  a axes  h back";
    return static_cast<int>(whole.size()) <= room ? whole.data() : short_form.data();
}

void FrameRate::count(std::chrono::steady_clock::time_point now) {
    if (frames_ == 0) since_ = now;
    ++frames_;
    // The first figure comes after a quarter of a second, so that the line never shows 0 fps
    // for a whole second; later ones are each over a second.
    const std::chrono::duration<double> passed = now - since_;
    if (passed.count() < (per_second_ == 0 ? 0.25 : 1.0)) return;
    per_second_ = static_cast<int>(std::lround(static_cast<double>(frames_ - 1) / passed.count()));
    frames_ = 1;
    since_ = now;
}

void StatusLine::update(const Controls &controls) {
    rate_.count(std::chrono::steady_clock::now());
    std::string text;
    if (controls.help)
        text = key_summary(status_room());
    else if (controls.status)
        text = status_text({path_, drawn_, zqnc_mode_in_effect(), rate_.per_second(),
                            zq_threads_in_use(),
                            zqnc_colours_reduced() != 0 ? zqnc_colours_sent() : 0},
                           static_cast<size_t>(std::max(status_room(), 0)));
    const bool shown = controls.help || controls.status;
    if (shown == shown_ && text == text_) return;
    if (zqnc_status_line(shown ? text.c_str() : nullptr) != 0) return;
    shown_ = shown;
    text_ = std::move(text);
}

int StatusLine::status_room() {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(zqnc_mode_in_effect(), &sx, &sy);
    return zq_w / sx;
}

} // namespace zqview
