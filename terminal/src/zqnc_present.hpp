// Internal: the presenter. It shows the core's grid on the terminal, one block of sx x sy points
// per character, and keeps its own record of what each character of the screen shows, so that
// a frame sends only the characters whose glyph or colours changed, all in one write. Output
// goes through the terminfo layer (cursor addressing, colours) straight to the terminal's file
// descriptor: curses only sets the terminal up and gives it back.
#pragma once

#include "zqnc_grid.hpp"
#include "zqnc_tty.hpp"

namespace zqnc {

// Takes over output to the terminal on fd, whose screen curses has just cleared and whose
// size is `size` (as curses counted it at start-up).
void start_presenter(int fd, TerminalSize size);

// Forgets everything; the presenter sends nothing until started again.
void stop_presenter();

// Makes the next frame clear the screen and go out whole: for when the screen may show
// something else than the presenter's record (after the terminal was given back and taken
// again, or a recording begins). A grid made afresh and a change of the palette are seen by
// the presenter itself.
void forget_screen();

// Deletes the images the terminal keeps of the frames sent (kitty's), before it is given back:
// the next frame goes out whole.
void delete_images();

// Gets the records of a frame of the grid, which the first frame then finds: at start-up, when
// the screen is known to be empty.
void prepare_frame(const Grid &grid);

// Shows the grid on the part of the screen it fits. Returns 0, or -1 once writing to the
// terminal has failed for good (it is gone); from then on every call returns -1.
int present(const Grid &grid);

} // namespace zqnc
