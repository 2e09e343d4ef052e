// --png-sheet: many models on one PNG image, each the picture --png makes of it above its
// name, drawn by worker processes (the core's context is one a process) into a sheet they
// share, the same bytes whatever their number.
#ifndef ZQVIEW_CONTACT_SHEET_HPP
#define ZQVIEW_CONTACT_SHEET_HPP

#include "command_line.hpp"

#include <zqnc.h>

namespace zqview {

// Writes the contact sheet of options.files to options.png_sheet in mode (mode_asked: it came
// from the command line). A file that cannot be read gets its place, its name and why, with a
// line on standard error. Returns the exit status: 0, or 1 when a file could not be drawn or
// the sheet not written.
int make_contact_sheet(const Options &options, zqnc_mode mode, bool mode_asked);

} // namespace zqview

#endif
