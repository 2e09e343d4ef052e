// The signals the programs catch, acted on at frame boundaries with the terminal given back
// first.
#ifndef ZQ_PROGRAM_SIGNALS_HPP
#define ZQ_PROGRAM_SIGNALS_HPP

#include <csignal>

namespace zq::program {

// The signals that end a program by default, and that the programs act on before they end.
inline constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                         SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// How a frame loop ended, besides by a signal's number (take_signals and begin_frame return
// them too: frames_done to go on).
constexpr int frames_done = 0;
constexpr int terminal_lost = -1;

// Takes the ending signals and Ctrl-Z's SIGTSTP, so that each is acted on at a frame
// boundary, with the terminal given back first. Call it before zqnc_create_context: curses
// then leaves these signals alone. They stay blocked except in pause_frame, which they cut
// short, and where the terminal may keep the program waiting (EndingSignalsLetThrough).
// An ending signal starts a timer (SIGRTMIN): when the program has not ended 0.12 s later (a
// write waits for a terminal whose output is stopped), the terminal is given back as far as
// it can be without waiting (zqnc_give_back_now) and the program ends by the signal. A SIGCONT
// that comes after a SIGTSTP and before the stop cancels the stop.
void catch_signals();

// While alive, the ending signals are let through, so that one ends the program even while
// the terminal keeps it waiting: around drawing, suspending, resuming and ending the backend.
class EndingSignalsLetThrough {
  public:
    EndingSignalsLetThrough();
    ~EndingSignalsLetThrough();
    EndingSignalsLetThrough(const EndingSignalsLetThrough &) = delete;
    EndingSignalsLetThrough &operator=(const EndingSignalsLetThrough &) = delete;
};

// Whether an ending signal has come, which the next take_signals returns.
bool ending_signal_noted();

// Call at each frame boundary. Acts on the signals that arrived: a SIGTSTP gives the terminal
// back (zqnc_suspend), stops the program, and when it is continued takes the terminal again
// (zqnc_resume; the next frame is drawn whole). Returns 0 to go on; the number of a signal
// that ends the program (the caller ends the backend and calls end_by); or -1 (terminal_lost)
// when the terminal could not be taken again after a stop. begin_frame calls it.
int take_signals();

// The signal mask for a pause that the caught signals cut short (the program's own mask
// without them); null before catch_signals.
const sigset_t *pause_signal_mask();

// Ends the program as the signal's default action would, which a shell reports as such
// (status 128 + signal). Call after the terminal has been given back.
[[noreturn]] void end_by(int signal_number);

} // namespace zq::program

#endif // ZQ_PROGRAM_SIGNALS_HPP
