/* zq terminal backend: shows the core's cell buffer in a terminal through ncursesw.
 *
 * The backend owns curses: start it with zqnc_create_context, show each frame with
 * zqnc_buffer_draw, and end it with zqnc_destroy_context, which gives the terminal back as it
 * was. The core's cells are points: each terminal character shows a block of them, as the
 * display mode says, in the colours of their values.
 *
 * Every call that fails returns -1 and leaves its reason in zqnc_last_error. The backend is
 * not thread-safe: call it from one thread at a time (the core's drawing threads never call it).
 * Apart from zqnc_give_back_now, no call may be made from a signal handler.
 */
#ifndef ZQNC_H
#define ZQNC_H

#include <zq.h>

#include "zqnc_version.h" /* ZQNC_VERSION_MAJOR, _MINOR, _PATCH, _NUMBER and _STRING */

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define ZQNC_API __attribute__((visibility("default")))
#else
#define ZQNC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Display modes -------------------------------------------------------------------- */
/* Each terminal character shows a block of sx x sy points of the core's grid as one glyph. The
 * grid is (columns - 1) x sx points across and lines x sy down: the last column of the
 * terminal stays empty, so that no row makes it wrap. The Unicode modes (all but cell) need a
 * locale whose character set is UTF-8 (set with setlocale(LC_ALL, "") before start-up); under
 * any other they fall back to cell, which sends nothing but '#' and blanks. The backend writes
 * every glyph's UTF-8 bytes itself, never through the C library's or curses' character
 * routines, which may not know the newest characters (octants) and drop them. */
typedef enum zqnc_mode {
    ZQNC_MODE_CELL = 0, /* 1 x 1: '#' or a blank (the default) */
    ZQNC_MODE_HALF,     /* 1 x 2: half blocks */
    ZQNC_MODE_QUADRANT, /* 2 x 2: quadrant blocks */
    ZQNC_MODE_SEXTANT,  /* 2 x 3: sextants */
    ZQNC_MODE_BRAILLE,  /* 2 x 4: braille dots */
    ZQNC_MODE_OCTANT,   /* 2 x 4: octants (Unicode 16) and the older block characters; used
                           only when asked for, as terminals and fonts that draw them are new */
    ZQNC_MODE_KITTY,    /* pixels, as images of the kitty graphics protocol */
    ZQNC_MODE_SIXEL,    /* pixels, as sixel images */
    ZQNC_MODE_ITERM,    /* pixels, as iTerm2's inline images (PNG) */
    ZQNC_MODE_COUNT     /* the number of modes, which are 0 to ZQNC_MODE_COUNT - 1 */
} zqnc_mode;

/* The pixel modes (kitty, sixel, iTerm2) show each point as one pixel of an image, in the
 * colour of its value; a point of value 0 shows the terminal's background where start-up
 * learnt it (zqnc_background_rgb), else black. They are used only when asked for, or chosen
 * (zqnc_choose_pixels). Live, the grid is the text area in pixels: columns x the cell's width
 * by lines x its height, the status line's row left out; for sixel and iTerm2, which scroll
 * the screen when an image reaches the last line, one line less (the status line's, where
 * there is one). The cell's size is the terminal's answer to CSI 16 t, else its answer to
 * CSI 14 t (the text area) divided by the characters, else the kernel's ws_xpixel and
 * ws_ypixel divided by them, else 8 x 16; start-up asks where a pixel mode is asked for or
 * chosen, and asks again after each change of the terminal's size, and a new answer re-sizes
 * the grid at the next zqnc_follow_size (ZQNC_RESIZED). A frame sends what changed where the
 * protocol allows it, each image after the cursor's position: kitty the rectangle that changed,
 * with the patch sent before it, as an image over the frame (id 31346, in place of that one),
 * or the whole frame when that is more than half of it; sixel the character rows that changed;
 * iTerm2 the whole frame. Only the status line's text is shown in them (below the picture).
 * The images kitty keeps are deleted at zqnc_suspend, zqnc_destroy_context and
 * zqnc_give_back_now; the others go with the screen.
 *
 * Inside tmux (TMUX set, or TERM tmux...) every image and deletion goes wrapped in tmux's
 * passthrough, ESC P tmux; ... ESC \ with each ESC inside doubled, which tmux hands on to its own
 * terminal where its option allow-passthrough is on. tmux places no cursor for what it hands on, so
 * each image's cursor position goes inside the wrapping too, counted on tmux's terminal: the pane's
 * place there (pane_top and pane_left, below a status line at the top) is asked of tmux at
 * start-up, where a pixel mode is asked for by name, and after each change of size, by running
 * `tmux display-message -p -t $TMUX_PANE ...` (with its arguments as they are, through no shell,
 * for at most 2 s). The same position goes unwrapped before it, and text and other cursor
 * moves stay tmux's. Where a pixel mode is asked for by name, the probe's questions about images
 * and its closing attributes request go wrapped too (not CSI 14 t, as tmux's text area is not the
 * pane's: the kernel's pixels, which tmux sets, stand in for it), and so do the status requests
 * that pace the frames (tmux answers them at once, and drops what its terminal cannot keep up
 * with), unless tmux says allow-passthrough is off. Inside GNU screen (STY set, or TERM screen...
 * without TMUX), which has no passthrough to rely on, a pixel mode falls back to braille (cell in a
 * locale that cannot show it). zqnc_pixels_advice says what to do about either. */

/* How a character shows its points. It is one glyph, drawn in a foreground colour on a
 * background colour; points of value 0 keep the terminal's own colours, and a character whose
 * points are all 0 is a blank in every mode (braille too, rather than its empty pattern).
 *  - cell and half show every character exactly: half draws its top and bottom points as the
 *    foreground and background of a half block (a full block where they are equal).
 *  - quadrant, sextant and octant show a character exactly whenever its points hold at most two
 *    distinct values, 0 counting as one. With more: where some point is 0, the glyph lights
 *    every non-zero point, in the colour of the most frequent non-zero value, on the terminal's
 *    own background (the shape is kept); where none is, the glyph lights the points of the
 *    most frequent value, in its colour, on the colour of the most frequent of the others.
 *  - braille lights a dot for every non-zero point, all in the colour of the most frequent
 *    non-zero value, on the terminal's own background.
 * Of values equally frequent the lowest (read as an unsigned byte) is taken. Without colours
 * a character's glyph lights exactly its non-zero points. */

/* The points per character of a mode, across into *sx and down into *sy; either may be null,
 * for the other alone. In a pixel mode they are the cell's size in pixels of the started
 * terminal where it is known, else 8 x 16. Returns 0, or -1 (nothing written;
 * ZQNC_ERROR_INVALID_ARGUMENT) for an unknown mode. */
ZQNC_API int zqnc_mode_points(zqnc_mode mode, int *sx, int *sy);

/* The mode's name ("cell", "half", "quadrant", "sextant", "braille", "octant", "kitty",
 * "sixel", "iterm"), or null when unknown. */
ZQNC_API const char *zqnc_mode_name(zqnc_mode mode);

/* Asks for a display mode. Before start-up it is taken by the next zqnc_create_context; while
 * started the grid changes at once to the new mode's size (transform stack kept, cells 0) and
 * the next frame is drawn whole. Returns 0, or -1 with nothing changed: for an unknown mode
 * (ZQNC_ERROR_INVALID_ARGUMENT), or a grid that cannot be re-sized (ZQNC_ERROR_NO_MEMORY, or
 * ZQNC_ERROR_SIZE for a grid too large to count). */
ZQNC_API int zqnc_set_mode(zqnc_mode mode);

/* The mode in effect: the one asked for, or ZQNC_MODE_CELL where a Unicode mode fell back
 * because the locale cannot show it, or braille for a pixel mode inside GNU screen. Before
 * start-up, the mode the next start would take. */
ZQNC_API zqnc_mode zqnc_mode_in_effect(void);

/* With on = 1, the next zqnc_create_context asks the terminal which images it shows and takes
 * the best pixel mode it offers in place of the mode asked for: kitty, then sixel, then iTerm2
 * (zqnc_mode_in_effect says which); where it offers none the mode asked for stays. A pixel
 * mode is offered only where the cell's size in pixels is known (the terminal's answer or the
 * kernel's ws_xpixel and ws_ypixel) and never inside tmux or screen (TMUX or STY set, or TERM
 * screen... or tmux...), where images need passthrough and break when the screen scrolls:
 *  - kitty where the terminal answers the kitty graphics query
 *    (ESC _ G i=31,s=1,v=1,a=q,t=d,f=24 ; AAAA ESC \) with OK;
 *  - sixel where its primary device attributes list 4;
 *  - iTerm2 where XTVERSION (CSI > 0 q) names iTerm2, WezTerm or mintty, or TERM_PROGRAM is
 *    iTerm.app, WezTerm or mintty, in a build with libpng.
 * ZQNC_PIXELS in the environment decides instead: "kitty", "sixel" or "iterm" takes that mode
 * (iterm only in a build with libpng; inside tmux too, but not inside GNU screen), "none"
 * keeps the mode asked for (any other value is ignored). With 0 (the default) only a pixel
 * mode asked for by zqnc_set_mode is used. Returns 0, or -1 (nothing changes;
 * ZQNC_ERROR_INVALID_ARGUMENT) when on is neither 0 nor 1. */
ZQNC_API int zqnc_choose_pixels(int on);

/* Why the images of a pixel mode asked for by name (zqnc_set_mode, or ZQNC_PIXELS with
 * zqnc_choose_pixels) will not show where the program runs, in one line of words for it to
 * show (on standard error before start-up, or after the backend ended, where they do not spoil
 * the screen); null where they will, or none is asked for by name. Inside GNU screen: "GNU
 * screen passes no images on to its terminal: braille characters stand in for them". Inside
 * tmux whose allow-passthrough is off for the pane (asked of tmux, as above): "tmux passes no
 * images on while its allow-passthrough is off: add the line set -g allow-passthrough on to
 * ~/.tmux.conf, or run it as a tmux command". The text is static. */
ZQNC_API const char *zqnc_pixels_advice(void);

/* ---- Colours ------------------------------------------------------------------------------ */

/* The colours the started terminal has (0 without colours, 8, 256, ..., 16777216 for true
 * colour); 0 when not started. Every value 1 to 255 has a colour: by default value v is colour
 * v where the terminal numbers it (1 to 7 the ANSI colours red to white, 6 cyan; on 256-colour
 * terminals a colour of its own for every value), and beyond its numbered colours the values
 * take 1 to colours - 1 in turn. Points of value 0 keep the terminal's own colours. Without
 * colours, the glyphs' shapes alone show the picture.
 *
 * True colour is taken where the terminal offers it: COLORTERM is "truecolor" or "24bit", or
 * its terminfo entry has the RGB flag or setrgbf/setrgbb. Its sequences are then the entry's
 * setrgbf and setrgbb, else ESC [ 38;2;r;g;b m and ESC [ 48;2;r;g;b m. Where these claim less
 * than true colour, start-up also asks the terminal (XTGETTCAP, ESC P + q 436f ST for Co and
 * ESC P + q 524742 ST for RGB, with the probe's other questions: see zqnc_create_context): an
 * answer ESC P 1 + r 436f = V ST (V the count in decimal, its digits in hexadecimal) of more
 * colours than found, or any ESC P 1 + r 524742 ST (true colour), that comes before the
 * attributes is taken over the entry, and so is an answer to ESC ] 4 ; 255 ; ? ST (colour
 * 255's RGB, which a terminal of 256 colours tells even where it answers no XTGETTCAP) as 256
 * colours. It also sets the foreground ESC [ 38;2;1;2;3 m, asks for the attributes (DECRQSS,
 * ESC P $ q m ST) and resets them (ESC [ 0 m): an answer ESC P 1 $ r ... m ST that keeps the
 * colour (38:2::1:2:3, 38:2:1:2:3 or 38;2;1;2;3) is true colour, one with the nearest
 * numbered colour instead is not. The colours beyond the entry's go out as the usual SGR
 * sequences. The Linux console (TERM linux...) is not asked.
 * ZQNC_COLOURS in the environment overrides what is found: "none" (no colours), "8", "256" or
 * "truecolor" (any other value is ignored); colours the entry does not number are then sent as
 * the usual SGR sequences (ESC [ 3n m, ESC [ 38;5;n m, ...). */
ZQNC_API int zqnc_colour_count(void);

/* 1 while frames go out in fewer colours than the palette's, as over a slow link; 0 otherwise,
 * and when not started. Once the terminal's answer (see zqnc_buffer_draw) shows that a frame
 * took more than a third of a second to reach it, frames go out in the nearest of the 256
 * numbered colours in place of the palette's true colours; where that is still so (or the
 * palette is of 256 colours), in the nearest of the 16 ANSI colours. Each step is taken back
 * up when the link's rate, as the answers measure it, would take a frame of the step above in
 * less than half that time. The frames that change between two steps go out whole. A program
 * may say so on its status line, with zqnc_colours_sent. */
ZQNC_API int zqnc_colours_reduced(void);

/* The colours frames go out in now: zqnc_colour_count(), or 256 or 16 while reduced
 * (zqnc_colours_reduced); 0 when not started or without colours. */
ZQNC_API int zqnc_colours_sent(void);

/* Shows points of value (1 to 255, the cell's byte read unsigned) in the terminal colour
 * `colour` (0 to zqnc_colour_count() - 1) from the next frame on, which is drawn whole. In
 * true colour, colours from 256 (or the entry's own count, when larger) on are 0xRRGGBB. The
 * palette lasts until zqnc_destroy_context. Returns 0, or -1 (nothing changes) when the
 * backend is not started (ZQNC_ERROR_NOT_STARTED), or the terminal has no such colour or value
 * is out of range (ZQNC_ERROR_INVALID_ARGUMENT). */
ZQNC_API int zqnc_set_colour(int value, int colour);

/* Shows points of value (1 to 255) in the colour of red r, green g and blue b (each 0 to 255)
 * from the next frame on, which is drawn whole. Where the terminal has no true colour the
 * nearest colour it has is taken, by the CIE76 distance in L*a*b*: on 256 colours one of the
 * 6 x 6 x 6 cube or the 24 greys (16 to 255), on 8 or 16 one of the ANSI colours; without
 * colours nothing changes. Returns 0, or -1 (nothing changes) when the backend is not started
 * (ZQNC_ERROR_NOT_STARTED) or a number is out of range (ZQNC_ERROR_INVALID_ARGUMENT). */
ZQNC_API int zqnc_set_colour_rgb(int value, int r, int g, int b);

/* The terminal's background colour as 0xRRGGBB, as the terminal told it at start-up; -1 when it
 * is not known or the backend is not started. Start-up asks for it (OSC 11 ; ? ST, in the same
 * round trip as the question about synchronized output, before the same sentinel: see
 * zqnc_create_context) and takes a reply OSC 11 ; rgb:R/G/B (each component 1 to 4 hexadecimal
 * digits, scaled to 8 bits; ended by BEL or ST) that comes before the attributes. A program
 * keeps its brightest colours away from it, so that they show on light backgrounds too.
 * ZQNC_BACKGROUND in the environment says instead, and nothing is asked: six hexadecimal
 * digits RRGGBB, or "none" for not known (any other value is ignored). */
ZQNC_API int32_t zqnc_background_rgb(void);

/* ---- Start-up and shut-down ------------------------------------------------------------- */

/* The largest terminal the backend draws on, at start-up and after a change of size: curses
 * addresses at most 32767 lines or columns, and more characters would exhaust memory sooner
 * than fail (2048 x 2048 characters is a 4K display in a 1-pixel font). */
#define ZQNC_MOST_LINES_OR_COLUMNS 32767
#define ZQNC_MOST_CHARACTERS 4194304

/* Why a call failed. */
typedef enum zqnc_error {
    ZQNC_ERROR_NONE = 0,
    ZQNC_ERROR_NOT_A_TERMINAL,   /* standard output is not a terminal */
    ZQNC_ERROR_TERM_UNSET,       /* TERM unset or empty */
    ZQNC_ERROR_TERM_UNKNOWN,     /* no terminfo entry for TERM (or no terminfo database) */
    ZQNC_ERROR_TERM_UNUSABLE,    /* the entry lacks cursor addressing (or gives it empty), or is
                                    a printer or a generic type */
    ZQNC_ERROR_SIZE,             /* more than ZQNC_MOST_LINES_OR_COLUMNS lines or columns, or
                                    more than ZQNC_MOST_CHARACTERS characters (at start-up LINES
                                    and COLUMNS count) */
    ZQNC_ERROR_NO_MEMORY,        /* out of memory */
    ZQNC_ERROR_NOT_STARTED,      /* the call needs a started backend */
    ZQNC_ERROR_TERMINAL_LOST,    /* writing to the terminal failed for good (EIO after a hang-up,
                                    for one): it is gone */
    ZQNC_ERROR_INVALID_ARGUMENT, /* a mode, value or colour out of range */
    ZQNC_ERROR_RECORDING         /* writing the recording failed (zqnc_record_error says why) */
} zqnc_error;

/* The reason of the last call that returned -1; ZQNC_ERROR_NONE before any such call and
 * after a zqnc_create_context that succeeded. Other calls that succeed leave it as it was. */
ZQNC_API zqnc_error zqnc_last_error(void);

/* Words for a code that tells why a call failed: every zqnc_error reason (zqnc_last_error) and
 * every ZQNC_ENCODE_ result of the encoder (which are negative, so that the two ranges do not
 * overlap; 0 is "no error" in both). A phrase in lower case without a full stop, to follow a
 * program's name ("PROGRAM: TEXT"); the two reasons about TERM do not name the type, which a
 * program may add after them ("unknown terminal type "foo" (TERM)"). Any other code gives
 * "unknown error code". Never null: the texts are constant, and need no started backend. The
 * errno of a failed recording (zqnc_record_error) is worded by strerror. */
ZQNC_API const char *zqnc_error_text(int code);

/* Starts curses on the terminal of standard output with the cursor hidden, takes the display
 * mode asked for (cell where the locale cannot show it), sets zq_w to (columns - 1) x sx and
 * zq_h to lines x sy for that mode, and creates the core context, which replaces one
 * the caller made; a backend already started is ended first. Returns 0, or -1 with the reason
 * in zqnc_last_error. Every refusal but ZQNC_ERROR_NO_MEMORY is found before curses starts:
 * nothing reaches the terminal, and a core context the caller made, with zq_w and zq_h, is
 * left alone. Out of memory, the terminal is given back as it was, zq_w and zq_h keep their
 * values, and a core context the caller made may be gone (zq_screen null).
 *
 * Signals. While started, the backend handles SIGCONT: the next frame is drawn whole, and the
 * handler that was there before (with SA_SIGINFO or not) is called after; zqnc_destroy_context
 * puts that handler back. Curses installs its own at start-up, each only where the signal's
 * handler is the default, and they stay after zqnc_destroy_context: SIGINT and SIGTERM (give
 * the terminal back, then exit with status 1), SIGTSTP (give the terminal back, stop, and take
 * it again when continued) and SIGWINCH (note the new size; the backend follows the size
 * itself, zqnc_follow_size, and never has curses re-size its own windows through a size
 * larger than the terminal's: memory follows the new size). The backend ends the mouse's
 * reports before each of the first three (and asks for them again after the stop); where the
 * terminal has answered the backend and the program is in the foreground, it then asks for the
 * cursor's position (CSI 6 n) and drops the input up to the answer, waiting at most 3 s: the
 * answers still owed, which the terminal sends before it, never reach the shell. A program that
 * installs its own for these before start-up keeps them.
 *
 * The terminal's replies. Start-up asks whether the terminal has synchronized output (CSI ?
 * 2026 $ p) and its background colour (OSC 11 ; ? ST, zqnc_background_rgb), after its colours
 * where they are to be asked (zqnc_colour_count), then CSI c, whose
 * answer every terminal gives, as a sentinel, and waits at most 200 ms in all: the mode is used
 * only when a report of 1 or 2 for it comes before the attributes, and the background is known
 * only from a reply that comes before them. ZQNC_SYNC=0 or 1 in the environment says instead
 * of the first question, ZQNC_BACKGROUND instead of the second, and what they say is not asked
 * (with both, nothing is, the colours neither). After each frame the backend asks for a status
 * report (CSI 5 n) unless ZQNC_PACE=0. Where the backend asks anything, the terminal is set up for
 * keys at start-up (as zqnc_read_key does): what it answers, late or not, a string in pieces too,
 * is never echoed nor read as a key. zqnc_suspend and zqnc_destroy_context wait for the answers
 * still owed (the status reports', and the probe's when it is late) as long as the bytes still
 * on their way need at the rate the terminal's answers measured, plus two answers' time (at
 * least 250 ms, at most 3 s; a terminal that has answered nothing, until 1 s after the first
 * question), then drop the input not read (tcflush), so that none reaches the shell. */
ZQNC_API int zqnc_create_context(void);

/* Checks, as zqnc_create_context does before it starts curses, whether it would start on the
 * terminal of standard output: with terminfo alone, nothing sent to the terminal. Returns 0,
 * or -1 with the refusal in zqnc_last_error (any of zqnc_create_context's but
 * ZQNC_ERROR_NO_MEMORY), for a program that acts before start-up only where start-up can
 * follow: a recording's file is not touched for a terminal that will be refused. Returns 0,
 * checking nothing, while the backend is started. */
ZQNC_API int zqnc_check_terminal(void);

/* Writes the current buffer to the terminal in the mode in effect, sending only the characters
 * whose glyph or colours changed since the previous frame (and those between two of them on a
 * line where printing them again is shorter than moving over them), all in one write (between
 * CSI ? 2026 h and CSI ? 2026 l where the terminal has synchronized output). The frame's write ends
 * with a status request (CSI 5 n); while two are unanswered no frame is sent (while one is,
 * where the terminal's last answer took more than 50 ms, as over a slow link), and the frame
 * sent when the terminal has caught up shows the newest picture: over a slow link the screen
 * follows what the terminal has shown, not what the link took. Until the first is answered,
 * one frame goes. A terminal that answers none within 1 s of the first, and answered nothing
 * at start-up, gets every frame, as without pacing, for the rest of the run; one that answered
 * start-up's questions is waited for (up to 10 s for the first answer). Over a slow link the
 * colours step down, to 256 and then 16 (zqnc_colours_reduced). In cell
 * mode a zero cell is a blank and any other a '#' in its value's colour on the same colour. A
 * terminal whose size changed without zqnc_follow_size shows the part of the grid that fits;
 * a core buffer that the backend did not make (the caller re-created or re-sized the context)
 * shows as an empty screen. After the program was stopped and continued (SIGCONT) the next
 * frame is drawn whole. Returns 0 (also without a started backend, where it does nothing),
 * or -1 with ZQNC_ERROR_TERMINAL_LOST when writing to the terminal failed for good: the
 * terminal is gone, and every later call returns -1 at once; or with ZQNC_ERROR_NO_MEMORY when
 * the frame's records could not be had (nothing was sent; the next frame goes out whole); or
 * with ZQNC_ERROR_RECORDING, the frame shown, once a write to the recording (zqnc_record) has
 * failed, and at every later call. */
ZQNC_API int zqnc_buffer_draw(void);

/* ---- Frames ----------------------------------------------------------------------------- */

#define ZQNC_RESIZED 1

/* Call before drawing each frame: follows the terminal's size, which it asks the kernel for
 * (one system call). When it changed, the grid is re-sized to the new size for the mode, its
 * cells 0 and the transform stack kept, so that the picture is centred on the new screen; the
 * next frame clears the screen and is drawn whole; and the result is ZQNC_RESIZED. Else 0;
 * 0 without a started backend too. -1 when the terminal is gone (ZQNC_ERROR_TERMINAL_LOST,
 * for good), or when the grid cannot be re-sized: the new size is beyond the limits of
 * start-up (ZQNC_ERROR_SIZE) or memory ran out (ZQNC_ERROR_NO_MEMORY); the old grid stays, and
 * the next call tries again. A terminal of one column gives an empty grid, which is valid:
 * frames then send nothing. */
ZQNC_API int zqnc_follow_size(void);

/* Shows a line of text (UTF-8) on the terminal's last line, below the picture, in the
 * terminal's own colours: the grid is one line shorter while a line is shown (on a terminal of
 * two lines or more), re-sized at once as for a change of size, so that the program reads
 * zq_w and zq_h afresh. Control characters, bytes that are not UTF-8 and characters the
 * locale cannot show appear as '?', and the text is cut to the columns the picture takes. The
 * line goes out with the next frame, and again only when it changes. NULL takes the line away
 * and gives the grid its line back. Returns 0, or -1 (nothing changes) without a started
 * backend (ZQNC_ERROR_NOT_STARTED) or when the grid cannot be re-sized (ZQNC_ERROR_NO_MEMORY). */
ZQNC_API int zqnc_status_line(const char *utf8_text);

/* ---- Text over the picture -------------------------------------------------------------- */

/* Puts a text (UTF-8) in the screen's characters from column `column` of line `line` on (from
 * 0 at the top left, the picture's characters counted as the mode shows them), over the
 * picture of every frame from the next one on, in every display mode of characters (the pixel
 * modes leave it out), until zqnc_text_clear.
 * Each character takes the cells the terminal gives it (wcwidth): a wide one two, a combining
 * one joins the character before it (at most three join one; one with none before it joins a
 * blank). Controls (C0, DEL, C1), bytes that are not UTF-8 and characters the locale cannot
 * show appear as '?'. The text is cut at the screen's edges (the terminal's last column stays
 * empty, as for the picture), a wide character that does not fit whole left out. It is drawn
 * in the colour of points of value `colour` (1 to 255; 0 for the terminal's own foreground) on
 * the terminal's own background; without colours, the characters alone. A later text goes
 * over an earlier one, and a wide character half covered gives its other half back to the
 * picture; the status line (zqnc_status_line, itself such a text) goes over all of them. A
 * frame sends only the characters whose text changed. Needs no started backend: the text
 * stays through start-up and shut-down, and every picture encoded shows it too, over its
 * characters (zqnc_encode, zqnc_encode_looks). Returns 0, or -1 with nothing changed for a null
 * text or a colour outside 0 to 255 (ZQNC_ERROR_INVALID_ARGUMENT), or when memory ran out
 * (ZQNC_ERROR_NO_MEMORY). */
ZQNC_API int zqnc_text(int32_t column, int32_t line, const char *utf8, int32_t colour);

/* Takes every text of zqnc_text away: from the next frame on the picture shows there again. */
ZQNC_API void zqnc_text_clear(void);

/* zqnc_suspend gives the terminal back as it was before start-up (normal screen, cursor shown,
 * tty modes), as for a stop (Ctrl-Z) or a shell command; the backend stays started, and
 * nothing should be drawn until zqnc_resume, which takes the terminal again: the next frame
 * goes out whole. Each returns 0, or -1 without a started backend (ZQNC_ERROR_NOT_STARTED);
 * zqnc_resume also when the terminal is gone or cannot be taken (ZQNC_ERROR_TERMINAL_LOST). */
ZQNC_API int zqnc_suspend(void);
ZQNC_API int zqnc_resume(void);

/* Keys, read without waiting. */
enum {
    ZQNC_KEY_NONE = -1,
    ZQNC_KEY_ESCAPE = 27,
    ZQNC_KEY_UP = 0x110000, /* above every Unicode character */
    ZQNC_KEY_DOWN,
    ZQNC_KEY_LEFT,
    ZQNC_KEY_RIGHT,
    ZQNC_KEY_MOUSE /* a mouse report: zqnc_last_mouse says what it reports */
};

/* The next key typed, without waiting: a character's code (Unicode in a UTF-8 locale), one of
 * the ZQNC_KEY_ values, or ZQNC_KEY_NONE when nothing is waiting, the backend is not started
 * or the terminal is gone. The arrows are CSI or SS3 with A, B, C or D (as terminals send them
 * in either cursor-key mode). Keys without a value here (function keys, ...) are passed over,
 * read whole: Alt with a key (Escape and the key), every other CSI and SS3 sequence (Home and
 * End as tmux sends them, for one), and the strings a terminal sends (ESC ], ESC P, ESC _,
 * ESC ^ and ESC X, each up to BEL or ST). Input is read from standard input's descriptor, not
 * through curses. The first call after start-up sets the terminal up for keys: typed keys are
 * no longer echoed nor held back until Enter. A lone Escape, with nothing after it for 25 ms,
 * is ZQNC_KEY_ESCAPE, and an Escape that begins a longer sequence is never; once a sequence or
 * a string has begun beyond its introducer (ESC [ <, for a mouse report), its rest belongs to
 * it, however late it comes, until 500 ms pass with nothing or a byte comes that cannot go on
 * with it: none of its bytes is ever a key. */
ZQNC_API int zqnc_read_key(void);

/* 1 when a key is waiting for zqnc_read_key, 0 when none is, and -1 when it cannot tell
 * (without a started backend, or the terminal gone; zqnc_last_error says which). It reads the input
 * that has come, without waiting, and takes the terminal's replies out of it: a program that waits
 * for input to come (poll on standard input) calls it when some has, and goes on waiting when it
 * gives 0, as that input was a reply. */
ZQNC_API int zqnc_key_waiting(void);

/* ---- Mouse ------------------------------------------------------------------------------ */

/* Asks for the mouse's reports (on 1) or for none (on 0, the default). Before start-up it is
 * taken by the next zqnc_create_context; while started it takes effect at once (at zqnc_resume
 * while suspended). The reports are asked of the terminal (CSI ? 1002 h, the button events,
 * and CSI ? 1006 h, their SGR form) only where its terminfo entry tells of a mouse (an XM or a
 * kmous capability); ZQNC_MOUSE=0 or 1 in the environment says instead. The terminal's mouse
 * is given back (CSI ? 1006 l, CSI ? 1002 l) by zqnc_suspend, zqnc_destroy_context and
 * zqnc_give_back_now, and taken again by zqnc_resume. Reports come as ZQNC_KEY_MOUSE from
 * zqnc_read_key. Curses' own mouse handling is never used. Returns 0, or -1 (nothing changes;
 * ZQNC_ERROR_INVALID_ARGUMENT) when on is neither 0 nor 1. */
ZQNC_API int zqnc_mouse_reports(int on);

typedef enum zqnc_mouse_button {
    ZQNC_MOUSE_LEFT = 0,
    ZQNC_MOUSE_MIDDLE,
    ZQNC_MOUSE_RIGHT,
    ZQNC_MOUSE_WHEEL_UP, /* the wheel turned one step; it has no drag and no release */
    ZQNC_MOUSE_WHEEL_DOWN,
    ZQNC_MOUSE_WHEEL_LEFT,
    ZQNC_MOUSE_WHEEL_RIGHT
} zqnc_mouse_button;

typedef enum zqnc_mouse_action {
    ZQNC_MOUSE_PRESS = 0,
    ZQNC_MOUSE_DRAG, /* moved to another character with the button held */
    ZQNC_MOUSE_RELEASE
} zqnc_mouse_action;

/* Keys held with the mouse, as the terminal tells them (many keep some for themselves). */
enum { ZQNC_MOUSE_SHIFT = 1, ZQNC_MOUSE_ALT = 2, ZQNC_MOUSE_CTRL = 4 };

typedef struct zqnc_mouse {
    zqnc_mouse_button button;
    zqnc_mouse_action action;
    int32_t modifiers; /* ZQNC_MOUSE_SHIFT, _ALT and _CTRL, or-ed */
    int32_t column;    /* the character's, from 0 at the left */
    int32_t line;      /* from 0 at the top */
} zqnc_mouse;

/* The report of the last ZQNC_KEY_MOUSE that zqnc_read_key returned. A report the terminal
 * sends in the SGR form CSI < b ; x ; y M (m for a release) of another button, without a button
 * or out of form (a number missing, too long or beyond ZQNC_MOST_LINES_OR_COLUMNS) is passed over
 * whole, as is one in the older form (CSI M and three bytes): none of it is ever a key. Returns 0,
 * or -1 (nothing written) without a started backend (ZQNC_ERROR_NOT_STARTED), for a null report
 * or when no ZQNC_KEY_MOUSE was read since start-up (ZQNC_ERROR_INVALID_ARGUMENT). */
ZQNC_API int zqnc_last_mouse(zqnc_mouse *report);

/* For a signal handler that must end the program at once, even while output to the terminal
 * is blocked (stopped with Ctrl-S, or a slow link), where zqnc_destroy_context could wait for
 * good: gives the terminal back as far as it can without waiting. It drops the output not yet
 * sent and the input not yet read (tcflush: the terminal's replies to the backend, which the
 * shell would read as typed, and keys typed ahead); sends, where the terminal takes them at once
 * (not while its output is stopped), the few bytes that end an escape sequence cut short (CAN),
 * end the mouse's reports, leave the alternate screen, show the cursor and end colours; and
 * restores the tty modes of before start-up. Async-signal-safe; does nothing unless the backend
 * is started and holds the terminal. The program should end right after it, calling nothing else
 * here. */
ZQNC_API void zqnc_give_back_now(void);

/* Ends curses (normal screen, cursor and echo as before) and destroys the core context. Safe
 * to call more than once, and without a started backend. */
ZQNC_API void zqnc_destroy_context(void);

/* ---- Recording ------------------------------------------------------------------------- */

/* Records the session into the file at path as an asciicast v2 recording: a header line
 * {"version": 2, "width": W, "height": H, "timestamp": T, "env": {"TERM": ...}} with the size
 * start-up will take (standard output's terminal's, LINES and COLUMNS counting), then a line
 * [time, "o", data] for every write of the backend to the terminal, data its bytes as a JSON
 * string and time the seconds since this call, and [time, "r", "COLSxROWS"] for each change
 * of the terminal's size. What curses sends to take the screen and give it back is recorded
 * as terminfo's smcup, civis and clear, and rmcup, cnorm and sgr0. Every line goes out whole in
 * one write as it happens, so a recording cut short still parses. Call it before
 * zqnc_create_context to record from the start; called while started, the next frame is drawn
 * whole, so that the recording shows the screen from there. It records in every mode, for any
 * program.
 * The header is written at once: returns 0, or -1 with errno when the file cannot be created
 * or the header cannot be written (a full disk, a bad path); nothing is recorded then. When a
 * later write fails, the file is cut back to its last whole line and closed, and
 * zqnc_buffer_draw returns -1 with ZQNC_ERROR_RECORDING from then on. The recording ends at
 * zqnc_destroy_context, or with zqnc_record(NULL), which returns 0; a new call ends the one
 * before. */
ZQNC_API int zqnc_record(const char *path);

/* The errno of the write to the recording that failed after zqnc_record returned 0, 0 while
 * none has; kept after the recording ended, until the next zqnc_record. */
ZQNC_API int zqnc_record_error(void);

/* ---- Pictures without a terminal ------------------------------------------------------- */
/* The frame encoder turns a grid of points into the bytes that show it on a terminal, with no
 * terminal and no curses: for a preview written to a file or a pipe, and for tests. It draws
 * each character with the glyph and colours the live presenter gives it (the rule above), so
 * that its bytes, printed on a terminal of the grid's size plus one column, show the frame that
 * zqnc_buffer_draw shows. */

/* The colour depth of encoded bytes. */
typedef enum zqnc_colours {
    ZQNC_COLOURS_NONE = 0, /* no escape sequence at all: plain text, the glyphs' shapes alone */
    ZQNC_COLOURS_8,        /* colours 0 to 7: SGR 30-37 and 40-47 */
    ZQNC_COLOURS_256,      /* colours 0 to 255: as 8, then 90-97 and 100-107, then 38;5;n */
    ZQNC_COLOURS_TRUECOLOR /* 0xRRGGBB: SGR 38;2;r;g;b and 48;2;r;g;b */
} zqnc_colours;

/* A grid to encode. Each character shows a block of the mode's sx x sy points: there are
 * w / sx columns and h / sy rows of characters, and points beyond whole blocks are left out.
 * palette[v] is the colour that shows points of value v (1 to 255, the point's byte read
 * unsigned; entry 0 is not read): a colour number below 8 or 256 for those depths, 0xRRGGBB
 * (at most 0xFFFFFF) in true colour. A null palette is the terminal's default: value v is
 * colour v where the depth has it, beyond that the values take 1 to 7 in turn; in true colour
 * the RGB of colour v in the usual 256-colour palette (zqnc_colour_rgb). Points of value 0
 * keep the terminal's own colours. The palette is not read without colours. */
typedef struct zqnc_picture {
    const int8_t *points; /* w x h, row-major, as zq_screen; may be null when w or h is 0 */
    int32_t w;
    int32_t h;
    zqnc_mode mode;
    zqnc_colours colours;
    const uint32_t *palette; /* null, or 256 entries */
} zqnc_picture;

/* Results of the encoder. */
enum {
    ZQNC_ENCODE_OK = 0,
    ZQNC_ENCODE_INVALID = -1,  /* a null picture, a negative size, null points for a grid that
                                  has some, an unknown mode or depth, a palette entry out of
                                  range, or a picture whose bound is beyond SIZE_MAX */
    ZQNC_ENCODE_NO_ROOM = -2,  /* zqnc_encode: the bytes do not fit in capacity */
    ZQNC_ENCODE_NO_MEMORY = -3 /* out of memory (zqnc_encode_alloc, or a picture's text) */
};

/* The most bytes the encoder gives for the picture's size, mode and depth: with colours or while
 * there is text (zqnc_text), rows x (columns x 40 + 5), else rows x (columns x 4 + 1); 0 for an
 * invalid picture (and for one without characters, which encodes to nothing). Every encoding of the
 * picture fits. */
ZQNC_API size_t zqnc_encode_bound(const zqnc_picture *picture);

/* Encodes the picture: row by row, each character's glyph (UTF-8; '#' and blanks in cell
 * mode) after the SGR sequence that changes to its colours, where they differ from those in
 * effect; the terminal's own colours come back by a reset (ESC [ 0 m, or ESC [ 0 ; ... m
 * with the colour that stays), never by SGR 39 or 49, which some previewers ignore; each row
 * ends in a reset (not without colours) and a newline. The bytes are the same for the same
 * picture on any machine. Writes at most capacity bytes to buffer (which may be null when
 * capacity is 0) and sets *length (when not null) to the bytes the picture takes. Returns
 * ZQNC_ENCODE_OK; ZQNC_ENCODE_NO_ROOM when they are more than capacity (what fitted was
 * written, nothing beyond capacity); ZQNC_ENCODE_INVALID with nothing written and *length 0;
 * ZQNC_ENCODE_NO_MEMORY when the text over it cannot be laid out. Needs no started backend,
 * and allocates nothing but for that text.
 *
 * In a pixel mode each point is a pixel, and the bytes are those of the first frame a started
 * backend sends in that mode: ESC [ 1 ; 1 H, then the whole picture as one image. Its pixels
 * take the colours of the palette (a colour number's RGB as zqnc_colour_rgb gives it); here
 * entry 0 is read too, as the colour of value 0 (with a null palette, and without colours,
 * value 0 is black; without colours every other value is white). kitty: ESC _ G a=T, f=24
 * (RGB), o=z (zlib), the image id 31345, q=2 and C=1, the data in base64 in chunks of 4096
 * bytes, each chunk in an ESC _ G ... ESC \ of its own. sixel: ESC P 0 ; 1 q, the raster
 * attributes "1;1;W;H, colour register v for value v (in percent, rounded), six rows a band,
 * runs of four or more as ! n, ESC \. iTerm2: ESC ] 1337 ; File=inline=1;width=Wpx;height=Hpx;
 * size=N: (N the PNG's length in bytes) then the picture as an indexed PNG in base64, BEL; it needs
 * a build with libpng (without, ZQNC_ENCODE_INVALID). The pixel modes allocate their working
 * memory, and say ZQNC_ENCODE_NO_MEMORY when there is none; zqnc_encode_bound gives the exact
 * length. Text over the picture (zqnc_text) is not drawn in them. */
ZQNC_API int zqnc_encode(const zqnc_picture *picture, char *buffer, size_t capacity,
                         size_t *length);

/* As zqnc_encode, into a buffer it allocates with malloc, of exactly the bytes (plus a 0 byte
 * after them, not counted): *buffer is then the caller's to free(). On failure *buffer is
 * null and *length 0, and the result is ZQNC_ENCODE_INVALID (also for a null buffer) or
 * ZQNC_ENCODE_NO_MEMORY. */
ZQNC_API int zqnc_encode_alloc(const zqnc_picture *picture, char **buffer, size_t *length);

/* The colour depth of the terminal on standard output, for encoding pictures to show there,
 * found as zqnc_create_context finds it (ZQNC_COLOURS, COLORTERM, the terminfo entry: see
 * zqnc_colour_count) without starting anything; ZQNC_COLOURS_NONE when standard output is not
 * a terminal or TERM has no terminfo entry. */
ZQNC_API zqnc_colours zqnc_terminal_colours(void);

/* How one character of a picture looks, for drawing it by other means than a terminal (an
 * image, say): the glyph zqnc_encode sends for it, the points the glyph draws in the
 * foreground, and its colours. */
typedef struct zqnc_look {
    uint32_t glyph; /* the character's code point, ' ' for a blank */
    uint32_t lit;   /* bit r * sx + c set: point (r, c) of the block is drawn in fg, the others
                       in bg */
    int32_t fg;     /* colours as the palette gives them (a colour number, or 0xRRGGBB in true
                       colour); -1 for the terminal's own, and always -1 without colours */
    int32_t bg;
} zqnc_look;

/* The looks of the picture's characters, row by row, (w / sx) x (h / sy) of them, into looks,
 * which has room for count. A character of text (zqnc_text) is its first character as the
 * glyph, with no point lit, in the text's colour on the terminal's own background (the right
 * half of a wide one a blank). Returns ZQNC_ENCODE_OK; ZQNC_ENCODE_NO_ROOM, with nothing written,
 * when count is too small; ZQNC_ENCODE_INVALID for an invalid picture (as zqnc_encode);
 * ZQNC_ENCODE_NO_MEMORY when its text cannot be laid out. */
ZQNC_API int zqnc_encode_looks(const zqnc_picture *picture, zqnc_look *looks, size_t count);

/* The colour a terminal shows colour number colour (0 to 255) in by default, as 0xRRGGBB: the
 * 16 ANSI colours, the 6 x 6 x 6 cube from 16 and the 24 greys from 232. -1 out of range. */
ZQNC_API int32_t zqnc_colour_rgb(int colour);

/* The colour number that shows red r, green g and blue b (each 0 to 255) nearest on a terminal
 * of `colours` numbered colours, by the rule zqnc_set_colour_rgb follows where the terminal has
 * no true colour: the least CIE76 distance in L*a*b* (sRGB, D65) to a candidate's usual RGB
 * (zqnc_colour_rgb), the lowest number of those equally near. With 256 colours the candidates
 * are the 6 x 6 x 6 cube and the 24 greys (16 to 255), whose RGB is the same on every terminal;
 * with 8, the ANSI colours 0 to 7. Other counts: 2 to 255 take the ANSI colours 0 to colours - 1
 * (at most 15), more than 256 (a true-colour count) the rule of 256. Needs no started backend,
 * for pictures made without a terminal too. Returns the colour number, or -1 when a channel is
 * out of range or colours is below 2 (zqnc_last_error is left as it was). */
ZQNC_API int32_t zqnc_nearest_colour(int32_t r, int32_t g, int32_t b, int32_t colours);

/* Prints the core's banner, then "~~~ zqt_ncurses ~~~" and "version: beta", on stdout. */
ZQNC_API void zqnc_version(void);

/* The version of the backend the program runs with, as ZQNC_VERSION_NUMBER reads: equal to it
 * when the header and the library match. */
ZQNC_API int32_t zqnc_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQNC_H */
