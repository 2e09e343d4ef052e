// The signals the programs catch, acted on at frame boundaries.
#include "signals.hpp"

#include <zqnc.h>

#include <cstdlib>
#include <ctime>

namespace zq::program {

namespace {

constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                  SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t stop_requested = 0;

// Signals that may cut a pause short; the rest of the mask is the program's own.
sigset_t pause_mask;
bool caught = false;

void note_signal(int signal_number) {
    if (signal_number == SIGTSTP)
        stop_requested = 1;
    else
        ending_signal = signal_number;
}

sigset_t caught_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigaddset(&set, SIGTSTP);
    return set;
}

void install_handler(int signal_number) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_mask = caught_signals();
    sigaction(signal_number, &action, nullptr);
}

// A signal ignored from the start (nohup, a shell's trap '' HUP, a shell without job control
// for SIGTSTP) stays ignored, as the one who started the program asked.
void catch_unless_ignored(int signal_number) {
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) return;
    install_handler(signal_number);
}

// Notes the caught signals that are waiting, blocked, without pausing for them.
void note_waiting_signals() {
    const sigset_t set = caught_signals();
    const timespec now{0, 0};
    for (;;) {
        const int signal_number = sigtimedwait(&set, nullptr, &now);
        if (signal_number <= 0) return;
        note_signal(signal_number);
    }
}

// Stops as SIGTSTP's default action does. With SIGTSTP blocked, raising it leaves one stop
// waiting (merged with any other Ctrl-Z that came meanwhile), which unblocking then delivers:
// one stop, and one `fg` to go on.
void stop_here() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    install_handler(SIGTSTP);
}

} // namespace

void catch_signals() {
    if (caught) return;
    caught = true;
    const sigset_t set = caught_signals();
    sigprocmask(SIG_BLOCK, &set, &pause_mask);
    for (const int signal_number : ending_signals) sigdelset(&pause_mask, signal_number);
    sigdelset(&pause_mask, SIGTSTP);
    for (const int signal_number : ending_signals) catch_unless_ignored(signal_number);
    catch_unless_ignored(SIGTSTP);
}

int take_signals() {
    if (!caught) return 0;
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    if (stop_requested == 0) return 0;
    stop_requested = 0;
    zqnc_suspend();
    stop_here();
    // A signal that ends the program may have come while it was stopped, to be acted on once
    // it is continued: then the terminal is not taken again only to be given back.
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    return zqnc_resume() == 0 ? 0 : terminal_lost;
}

const sigset_t *pause_signal_mask() {
    return caught ? &pause_mask : nullptr;
}

void end_by(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal_number);
    // Only a signal whose default action does not end the program gets here.
    std::_Exit(128 + signal_number);
}

} // namespace zq::program
