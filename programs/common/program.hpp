// What the terminal programs (triangle, zqview) share, one concern a header: options.hpp
// (reading the command line), quoting.hpp (text quoted for a terminal), messages.hpp (help,
// versions, start-up and lost-terminal messages), signals.hpp (signals acted on at frame
// boundaries) and pacing.hpp (a frame's beginning and end, and the pause between frames).
//
// A program's main reads like this:
//
//     zq::program::Arguments arguments("triangle", argc, argv);
//     while (arguments.next()) {
//         if (arguments.is("--help")) help = arguments.flag();
//         else if (arguments.is("--scale")) { if (auto s = arguments.number(1, 1000)) ... }
//         else arguments.unknown();
//     }
//     if (arguments.failed()) return zq::program::usage_status;
//     if (help) return zq::program::print_text("triangle", usage_text);
//     zq::program::catch_signals();        // before zqnc_create_context
//     if (zqnc_create_context() != 0) return zq::program::report_start_failure("triangle");
//     int ending = 0;
//     while ((ending = zq::program::begin_frame()) == 0) {
//         ... draw a frame ...
//         if (zq::program::draw_frame() != 0) { ending = zq::program::terminal_lost; break; }
//         zq::program::pause_frame(delay_ms);
//     }
//     return zq::program::end_frames("triangle", ending);
#ifndef ZQ_PROGRAM_HPP
#define ZQ_PROGRAM_HPP

#include "messages.hpp"
#include "options.hpp"
#include "pacing.hpp"
#include "pictures.hpp"
#include "signals.hpp"

#endif // ZQ_PROGRAM_HPP
