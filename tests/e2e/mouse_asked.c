/* A program that asks for the mouse's reports and leaves SIGINT, SIGTERM and SIGTSTP to the
 * handlers curses installs: it draws a frame every 20 ms until q. */
#define _POSIX_C_SOURCE 200809L

#include <zqnc.h>

#include <time.h>

int main(void) {
    const struct timespec pause = {0, 20000000};
    zqnc_mouse_reports(1);
    if (zqnc_create_context() != 0) return 2;
    while (zqnc_read_key() != 'q') {
        if (zqnc_buffer_draw() != 0) break;
        nanosleep(&pause, NULL);
    }
    zqnc_destroy_context();
    return 0;
}
