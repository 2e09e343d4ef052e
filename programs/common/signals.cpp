// The signals the programs catch, acted on at frame boundaries.
#include "signals.hpp"

#include <zqnc.h>

#include <cstdlib>
#include <ctime>
#include <signal.h>
#include <time.h>

namespace zq::program {

namespace {

volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t stop_requested = 0;
// Continues counted, and their count when the stop was asked for: a continue that comes after
// (a SIGTSTP at once followed by a SIGCONT from outside) cancels the stop, as the kernel
// cancels a stop signal still waiting.
volatile sig_atomic_t continues = 0;
volatile sig_atomic_t continues_at_stop_request = 0;

// Signals that may cut a pause short; the rest of the mask is the program's own.
sigset_t pause_mask;
bool caught = false;

// The ending after an ending signal may have to wait for the terminal (output stopped with
// Ctrl-S, a slow link). A timer started by the signal gives it this long; then the terminal
// is given back as far as can be done without waiting, and the program ends by the signal.
constexpr long ending_patience_ns = 120'000'000;
timer_t ending_timer{};
bool ending_timer_made = false;
volatile sig_atomic_t ending_timer_started = 0;

void start_ending_timer() {
    if (!ending_timer_made || ending_timer_started != 0) return;
    ending_timer_started = 1;
    itimerspec patience{};
    patience.it_value.tv_nsec = ending_patience_ns;
    timer_settime(ending_timer, 0, &patience, nullptr);
}

void note_signal(int signal_number) {
    if (signal_number == SIGTSTP) {
        stop_requested = 1;
        continues_at_stop_request = continues;
    } else {
        ending_signal = signal_number;
        start_ending_timer();
    }
}

void note_continue(int /*signal_number*/) {
    continues = continues + 1;
}

void end_without_waiting(int /*signal_number*/) {
    zqnc_give_back_now();
    end_by(ending_signal);
}

// The timer's signal is one of the real-time ones, which nothing else here uses.
void make_ending_timer() {
    struct sigaction action {};
    action.sa_handler = end_without_waiting;
    sigfillset(&action.sa_mask);
    if (sigaction(SIGRTMIN, &action, nullptr) != 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    ending_timer_made = timer_create(CLOCK_MONOTONIC, &event, &ending_timer) == 0;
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
    // A write that the signal cuts short goes on, rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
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
    make_ending_timer();
    // Before the backend's own, which calls this one too.
    struct sigaction action {};
    action.sa_handler = note_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
}

EndingSignalsLetThrough::EndingSignalsLetThrough() {
    if (!caught) return;
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

EndingSignalsLetThrough::~EndingSignalsLetThrough() {
    if (!caught) return;
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool ending_signal_noted() {
    return ending_signal != 0;
}

int take_signals() {
    if (!caught) return 0;
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    if (stop_requested == 0) return 0;
    stop_requested = 0;
    {
        const EndingSignalsLetThrough open;
        zqnc_suspend();
    }
    // One that ends the program may have come while the terminal was given back: then the
    // program does not stop only to end once continued.
    if (ending_signal != 0) return ending_signal;
    if (continues == continues_at_stop_request) stop_here();
    // A signal that ends the program may have come while it was stopped, to be acted on once
    // it is continued: then the terminal is not taken again only to be given back.
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    const EndingSignalsLetThrough open;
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
