/* The terminal backend's public header used from plain C11: what every call does before the
 * backend is started, and a refused start that leaves the caller's core context alone.
 * Exits non-zero after printing each mismatch. */
#include "version_check.h"

#include <zqnc.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void expect_int(long actual, long expected, const char *what) {
    if (actual == expected) return;
    ++failures;
    fprintf(stderr, "mismatch: %s is %ld, expected %ld\n", what, actual, expected);
}

#if !defined(ZQNC_VERSION_NUMBER) || ZQNC_VERSION_NUMBER < 100
#error "ZQNC_VERSION_NUMBER is missing or not a constant for #if"
#endif

static void version(void) {
    const struct version_macros macros = {"zqnc",
                                          ZQNC_VERSION_MAJOR,
                                          ZQNC_VERSION_MINOR,
                                          ZQNC_VERSION_PATCH,
                                          ZQNC_VERSION_NUMBER,
                                          ZQNC_VERSION_STRING,
                                          zqnc_version_number()};
    failures += version_mismatches(macros);
}

static void modes(void) {
    static const struct {
        zqnc_mode mode;
        const char *name;
        int sx, sy;
    } table[] = {{ZQNC_MODE_CELL, "cell", 1, 1},
                 {ZQNC_MODE_HALF, "half", 1, 2},
                 {ZQNC_MODE_QUADRANT, "quadrant", 2, 2},
                 {ZQNC_MODE_SEXTANT, "sextant", 2, 3},
                 {ZQNC_MODE_BRAILLE, "braille", 2, 4}};
    size_t i;
    int sx = -7, sy = -7;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
        expect_int(zqnc_mode_points(table[i].mode, &sx, &sy), 0, table[i].name);
        expect_int(sx, table[i].sx, "points across");
        expect_int(sy, table[i].sy, "points down");
        expect_int(strcmp(zqnc_mode_name(table[i].mode), table[i].name), 0, "mode name");
        /* Either output may be null, for the other alone. */
        sx = sy = -7;
        expect_int(zqnc_mode_points(table[i].mode, NULL, &sy), 0, "points down alone");
        expect_int(sy, table[i].sy, "points down alone");
        expect_int(zqnc_mode_points(table[i].mode, &sx, NULL), 0, "points across alone");
        expect_int(sx, table[i].sx, "points across alone");
        expect_int(zqnc_mode_points(table[i].mode, NULL, NULL), 0, "neither output");
    }
    sx = sy = -7;
    expect_int(zqnc_mode_points(ZQNC_MODE_COUNT, &sx, &sy), -1, "points of an unknown mode");
    expect_int(sx == -7 && sy == -7, 1, "nothing written for an unknown mode");
    expect_int(zqnc_mode_name(ZQNC_MODE_COUNT) == NULL, 1, "no name for an unknown mode");
    expect_int(zqnc_set_mode(ZQNC_MODE_COUNT), -1, "asking for an unknown mode");
    expect_int(zqnc_set_mode(ZQNC_MODE_CELL), 0, "asking for cell mode");
    expect_int(zqnc_mode_in_effect(), ZQNC_MODE_CELL, "the mode in effect");
}

static void before_start(void) {
    expect_int(zqnc_last_error(), ZQNC_ERROR_NONE, "the reason before any start");
    expect_int(zqnc_colour_count(), 0, "colours before start-up");
    expect_int(zqnc_background_rgb(), -1, "the background before start-up");
    expect_int(zqnc_set_colour(6, 1), -1, "setting a colour before start-up");
    expect_int(zqnc_buffer_draw(), 0, "drawing before start-up");
    expect_int(zqnc_follow_size(), 0, "following the size before start-up");
    expect_int(zqnc_suspend(), -1, "suspending before start-up");
    expect_int(zqnc_resume(), -1, "resuming before start-up");
    expect_int(zqnc_read_key(), ZQNC_KEY_NONE, "a key before start-up");
    expect_int(zqnc_key_waiting(), -1, "a key waiting before start-up");
    {
        zqnc_mouse report = {ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 0, 0, 0};
        expect_int(zqnc_mouse_reports(1), 0, "the mouse asked for before start-up");
        expect_int(zqnc_mouse_reports(0), 0, "the mouse not asked for");
        expect_int(zqnc_last_mouse(&report), -1, "a mouse report before start-up");
    }
    zqnc_destroy_context();
    zqnc_destroy_context();
}

/* The encoder needs no started backend. */
static void encoded_picture(void) {
    static const int8_t points[] = {6, 0, 0, 6};
    zqnc_picture picture = {points, 1, 4, ZQNC_MODE_HALF, ZQNC_COLOURS_8, NULL};
    char bytes[64];
    size_t length = 0;
    char *allocated = NULL;
    expect_int((long)zqnc_encode_bound(&picture), 2 * (40 + 5), "the bound of 1 x 2 characters");
    expect_int(zqnc_encode(&picture, bytes, sizeof bytes, &length), ZQNC_ENCODE_OK, "encoding");
    expect_int(length == 26 && memcmp(bytes,
                                      "\x1b[36m\xe2\x96\x80\x1b[0m\n"
                                      "\x1b[36m\xe2\x96\x84\x1b[0m\n",
                                      26) == 0,
               1, "the bytes of two half blocks");
    expect_int(zqnc_encode_alloc(&picture, &allocated, &length), ZQNC_ENCODE_OK, "allocated");
    expect_int(allocated != NULL && strlen(allocated) == length, 1, "a 0 byte after them");
    free(allocated);
    expect_int(zqnc_text(0, 1, "x", 6), 0, "text over the picture");
    expect_int(zqnc_encode(&picture, bytes, sizeof bytes, &length), ZQNC_ENCODE_OK, "with text");
    expect_int(length == 24 && memcmp(bytes + 13, "\x1b[36mx\x1b[0m\n", 11) == 0, 1,
               "the text over the second character");
    zqnc_text_clear();
    expect_int(zqnc_text(0, 0, NULL, 6), -1, "no text");
    picture.w = -1;
    expect_int(zqnc_encode(&picture, bytes, sizeof bytes, &length), ZQNC_ENCODE_INVALID,
               "a negative width");
    expect_int(zqnc_colour_rgb(6), 0x00cdcd, "colour 6's RGB");
    expect_int(zqnc_nearest_colour(0, 95, 135, 256), 24, "the nearest of 256 colours");
    expect_int(zqnc_nearest_colour(0, 95, 135, 1), -1, "the nearest of one colour");
    expect_int(zqnc_terminal_colours(), ZQNC_COLOURS_NONE, "the depth of /dev/null");
}

/* A recording that cannot be written is refused at once, with errno. */
static void recording(void) {
    errno = 0;
    expect_int(zqnc_record("/dev/full"), -1, "recording to a full device");
    expect_int(errno, ENOSPC, "the reason");
    expect_int(zqnc_record_error(), 0, "no write failed after start-up");
    expect_int(zqnc_record(NULL), 0, "no recording");
}

/* Every reason and every encoder result has words of its own; any other code the fixed ones. */
static void error_texts(void) {
    static const int codes[] = {ZQNC_ERROR_NONE,          ZQNC_ERROR_NOT_A_TERMINAL,
                                ZQNC_ERROR_TERM_UNSET,    ZQNC_ERROR_TERM_UNKNOWN,
                                ZQNC_ERROR_TERM_UNUSABLE, ZQNC_ERROR_SIZE,
                                ZQNC_ERROR_NO_MEMORY,     ZQNC_ERROR_NOT_STARTED,
                                ZQNC_ERROR_TERMINAL_LOST, ZQNC_ERROR_INVALID_ARGUMENT,
                                ZQNC_ERROR_RECORDING,     ZQNC_ENCODE_INVALID,
                                ZQNC_ENCODE_NO_ROOM,      ZQNC_ENCODE_NO_MEMORY};
    static const int unknown_codes[] = {ZQNC_ERROR_RECORDING + 1, ZQNC_ENCODE_NO_MEMORY - 1,
                                        INT_MAX, INT_MIN};
    const char *unknown = zqnc_error_text(INT_MAX);
    size_t i, j;
    expect_int(unknown != NULL && strcmp(unknown, "unknown error code") == 0, 1,
               "the text of an unknown code");
    for (i = 0; i < sizeof unknown_codes / sizeof unknown_codes[0]; ++i)
        expect_int(strcmp(zqnc_error_text(unknown_codes[i]), unknown) == 0, 1,
                   "the one unknown text");
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        const char *text = zqnc_error_text(codes[i]);
        const int has_words = text != NULL && *text != '\0' && strcmp(text, unknown) != 0;
        /* A mismatch shows the code as expected, -1000 as what it was. */
        expect_int(has_words ? codes[i] : -1000, codes[i], "words of the code's own");
        /* Out of memory is the one reason the backend and the encoder share. */
        for (j = 0; j < i; ++j)
            if (codes[i] != ZQNC_ENCODE_NO_MEMORY || codes[j] != ZQNC_ERROR_NO_MEMORY)
                expect_int(strcmp(text, zqnc_error_text(codes[j])) != 0, 1, "texts apart");
    }
    expect_int(strcmp(zqnc_error_text(ZQNC_ENCODE_OK), "no error") == 0, 1, "0 is no error");
}

/* Standard output is /dev/null here: the start is refused before curses touches anything. */
static void refused_start(void) {
    zq_w = 7;
    zq_h = 5;
    expect_int(zq_create_context(), 0, "the caller's own context");
    zq_buffer_clear();
    zq_screen[3] = 9;
    expect_int(zqnc_create_context(), -1, "starting without a terminal");
    expect_int(zqnc_last_error(), ZQNC_ERROR_NOT_A_TERMINAL, "the reason");
    expect_int(zq_screen != NULL && zq_screen[3] == 9, 1, "the caller's cells are kept");
    expect_int(zq_w * 100 + zq_h, 705, "the caller's size is kept");
    zq_destroy_context();
}

int main(void) {
    if (freopen("/dev/null", "w", stdout) == NULL) {
        fputs("cannot send standard output to /dev/null\n", stderr);
        return 1;
    }
    version();
    before_start();
    modes();
    refused_start();
    encoded_picture();
    recording();
    error_texts();
    return failures == 0 ? 0 : 1;
}
