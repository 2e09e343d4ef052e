// The viewer's status line: the model, the mode, how fast frames come and on how many
// threads, or the keys' summary (the h key).
#ifndef ZQVIEW_STATUS_HPP
#define ZQVIEW_STATUS_HPP

#include "keys.hpp"

#include <zqnc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zqview {

struct StatusFacts {
    std::string path; // the model's file; empty for the built-in torus
    Drawn drawn;
    zqnc_mode mode = ZQNC_MODE_CELL;
    int frames_per_second = 0;
    int threads = 1;
    int slow_link_colours = 0; // the colours frames go out in over a slow link (256 or 16)
};

// "NAME  N triangles  MODE  F fps  T threads  h help", NAME the file's base name quoted as in
// messages (or torus). What is drawn is told as "N triangles", "N lines" (after the triangles
// where there are both) or "N points", the counts of lines and points with a comma every
// three digits ("1,234 points"), and "1 triangle", "1 line", "1 point" for one. While the
// colours are reduced (zqnc_colours_reduced, zqnc_colours_sent), "  256 colours: slow link"
// (or 16) comes before the help. Where the line would take more than room characters, the name
// alone gives way: cut to the most of it that fits, with "..." after it.
std::string status_text(const StatusFacts &facts, size_t room);

// The keys, for the status line while the h key shows them: all of them where the line has
// room characters for it, else the main ones (an 80-column line holds 79).
const char *key_summary(int room);

// Frames counted over about a second: per_second is the rate of the last whole second (of the
// first quarter of a second, until one has passed).
class FrameRate {
  public:
    void count(std::chrono::steady_clock::time_point now);
    int per_second() const { return per_second_; }

  private:
    std::chrono::steady_clock::time_point since_{};
    uint64_t frames_ = 0;
    int per_second_ = 0;
};

// Shows the status line, or the keys, or none, as the controls ask; the backend is told only
// of changes (a change of line or none re-sizes the grid).
class StatusLine {
  public:
    // For the model in the file at path (empty for the built-in torus), and what its frames
    // draw.
    StatusLine(std::string path, const Drawn &drawn) : path_(std::move(path)), drawn_(drawn) {}

    // Counts a frame, and shows what the controls ask for.
    void update(const Controls &controls);

  private:
    // The characters the status line shows: the grid's columns, the terminal's but the last.
    static int status_room();

    std::string path_;
    Drawn drawn_;
    FrameRate rate_;
    bool shown_ = false;
    std::string text_;
};

} // namespace zqview

#endif
