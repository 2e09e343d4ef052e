/* zq terminal backend: shows the core's cell buffer in a terminal through ncursesw.
 *
 * The backend owns curses: start it with zqnc_create_context, show each frame with
 * zqnc_buffer_draw, and end it with zqnc_destroy_context, which gives the terminal back as it
 * was. A zero cell shows as a blank, any other cell as one solid character.
 */
#ifndef ZQNC_H
#define ZQNC_H

#include <zq.h>

#if defined(__GNUC__) || defined(__clang__)
#define ZQNC_API __attribute__((visibility("default")))
#else
#define ZQNC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Starts curses on the terminal of standard output with the cursor hidden, sets zq_w to its
 * columns minus one and zq_h to its lines, and creates the core context; a backend already
 * started is ended first. Returns 0, or -1 with the terminal left as it was when standard
 * output is not a terminal curses can drive (TERM unset, unknown, or without cursor
 * addressing) or the core context cannot be created. */
ZQNC_API int zqnc_create_context(void);

/* Writes the current buffer to the terminal, sending only the cells that changed since the
 * previous frame, in one go. A zero cell is a blank, any other a '#' drawn in one colour on
 * the same colour where the terminal has colours. A terminal that has shrunk since the start
 * shows the part of the buffer that fits. No effect without a started backend. */
ZQNC_API void zqnc_buffer_draw(void);

/* Ends curses (normal screen, cursor and echo as before) and destroys the core context. Safe
 * to call more than once, and without a started backend. */
ZQNC_API void zqnc_destroy_context(void);

/* Prints the core's banner, then "~~~ zqt_ncurses ~~~" and "version: beta", on stdout. */
ZQNC_API void zqnc_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQNC_H */
