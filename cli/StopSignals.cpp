/*
 * The handler does no more than store the signal's number; the program asks for it when it is
 * ready and then ends itself by the same signal.
 */
#include "StopSignals.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStop(int signal)
{
    stopSignal = signal;
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = &NoteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int StopSignal()
{
    return stopSignal;
}

void EndByStopSignal()
{
    const int signal = stopSignal;
    // The default action has to come back first, or raise() would only run NoteStop() again.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    // Reached only if raise() returns; SIGINT, number 2, then gives 130.
    std::_Exit(128 + signal);
}
