// Internal: images through a terminal multiplexer. tmux hands a sequence wrapped as
// ESC P tmux; ... ESC \ (each ESC inside doubled) on to its own terminal as it is, where its
// allow-passthrough option is on. It places no cursor for it (tmux 3.3a leaves its terminal's
// cursor where its last drawing did), so each image goes wrapped with a cursor position of its
// own, counted on tmux's terminal (the pane's origin added), after the same position unwrapped,
// which keeps tmux's record of the pane's cursor. Text and cursor moves stay tmux's to place.
// GNU screen has no such passthrough to rely on: the pixel modes are not used inside it.
#pragma once

#include "zqnc_tmux.hpp"

#include <string>
#include <string_view>

namespace zqnc {

enum class Multiplexer { none, tmux, screen };

// The multiplexer a program runs inside, by screen's STY, tmux's TMUX and TERM (screen... or
// tmux..., as both set it): screen where STY is set (a screen anywhere between the program and
// the terminal passes no images), else tmux where TMUX is set or TERM is tmux..., else screen
// where TERM is screen..., else none. Each may be null.
Multiplexer multiplexer_of(const char *sty, const char *tmux, const char *term);

// The same, from the environment.
Multiplexer multiplexer_here();

// Appends sequence wrapped for tmux's passthrough.
void append_tmux_wrapped(std::string_view sequence, std::string &out);

// Appends the bytes of pixel frames, as the encoders make them (cursor positions ESC [ r ; c H,
// images and deletions as ESC _ ... ESC \, ESC P ... ESC \ or ESC ] ... BEL), the images and
// deletions wrapped for tmux: those that follow each other in one wrapping, with the cursor
// position before them moved by origin at its start. A wrapping is closed before it grows past
// `most` bytes, the next one starting at the same position again: tmux drops a sequence of
// more than 1 MiB whole (tmux 3.3a), and an image of one sequence larger than that cannot be
// helped.
constexpr size_t most_wrapped_bytes = size_t{256} << 10;
void append_images_wrapped(std::string_view bytes, PaneOrigin origin, std::string &out,
                           size_t most = most_wrapped_bytes);

// At start-up, before the probe: inside tmux the images go wrapped from here on. Where a pixel
// mode is asked for by name (pixels_named), tmux is asked about the pane, and the probe's
// questions about images go wrapped too, to the terminal that answers them, unless tmux said
// its passthrough is off.
void start_passthrough(bool pixels_named);
void stop_passthrough();

// After a change of the terminal's size: where the pane is, asked again (a split moves it).
void follow_pane();

// Whether the probe's questions about images, and its closing attributes request (answered
// after them), go wrapped.
bool questions_wrapped();

// Appends a question of the probe about images: wrapped where questions_wrapped says.
void append_pixel_question(std::string_view question, std::string &out);

// Whether images go wrapped: inside tmux, from start-up on.
bool images_wrapped();

// Appends bytes the image encoders made: as they are, or wrapped inside tmux.
void append_image_bytes(std::string_view bytes, std::string &out);

// Why the images of a pixel mode asked for by name would not show here, in words for the
// program to print, or null: inside screen (the mode falls back to braille), or inside tmux
// whose allow-passthrough is off (with the line that turns it on). Asks tmux each time.
const char *images_blocked_advice();

} // namespace zqnc
