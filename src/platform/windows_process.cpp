// Crash signals on Windows, through the C runtime's signal(): what reaches the
// log files when the process dies of one. (There is no fork.)
#include <Quillet/CrashHandler.h>

#include "../LiveWriters.h"
#include "SignalStack.h"

#include <atomic>
#include <csignal>

namespace Quillet {

namespace {

using Handler = void (*)(int);
struct CrashSignal {
    int number;
    Handler previous;
};
CrashSignal sCrashSignals[] = {
    {SIGSEGV, SIG_DFL}, {SIGILL, SIG_DFL}, {SIGFPE, SIG_DFL}, {SIGABRT, SIG_DFL}};
std::atomic<bool> sInstalled{false};
std::atomic<bool> sWrittenOut{false};

void OnCrash(int signal) {
    if (!sWrittenOut.exchange(true)) {
        detail::FlushLiveWritersFromSignal();
    }
    for (const CrashSignal& crash : sCrashSignals) {
        if (crash.number == signal) {
            std::signal(signal, crash.previous == SIG_ERR ? SIG_DFL : crash.previous);
        }
    }
    std::raise(signal);
}

}  // namespace

// Windows reports a stack overflow as an exception, not through signal().
void detail::platform::GiveThreadASignalStack() noexcept {}

void installCrashHandler() {
    if (sInstalled.exchange(true)) {
        return;
    }
    for (CrashSignal& crash : sCrashSignals) {
        crash.previous = std::signal(crash.number, OnCrash);
    }
}

}  // namespace Quillet
