// Crash signals and fork on POSIX systems: what reaches the log files when
// the process dies of a signal or splits in two.
#include <Quillet/CrashHandler.h>

#include "../LiveWriters.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace Quillet {

namespace {

struct CrashSignal {
    int number;
    struct sigaction previous;
};
CrashSignal sCrashSignals[] = {
    {SIGSEGV, {}}, {SIGBUS, {}}, {SIGILL, {}}, {SIGFPE, {}}, {SIGABRT, {}}};
std::atomic<bool> sInstalled{false};
std::atomic<bool> sWrittenOut{false};

// Room for the handler when the crash is a stack overflow.
alignas(16) char sAlternateStack[64 * 1024];

void OnCrash(int signal) {
    const int savedErrno = errno;
    // Once, even if a second crash signal follows the first.
    if (!sWrittenOut.exchange(true)) {
        detail::FlushLiveWritersFromSignal();
    }
    // Back to what was there before; the signal raised again is blocked while
    // this handler runs, and so is delivered to that handler (or the default
    // action: the same death, a core dump) as soon as this one returns. A
    // fault that is not raised again would recur on return anyway.
    for (const CrashSignal& crash : sCrashSignals) {
        if (crash.number == signal) {
            sigaction(signal, &crash.previous, nullptr);
        }
    }
    errno = savedErrno;
    raise(signal);
}

// Before a fork, in the parent: the pending bytes go out once, from here, and
// the child starts with empty buffers.
void PrepareFork() { detail::PrepareLiveWritersForFork(); }

const int sForkHandlerRegistered = pthread_atfork(PrepareFork, nullptr, nullptr);

}  // namespace

void installCrashHandler() {
    static_cast<void>(sForkHandlerRegistered);
    if (sInstalled.exchange(true)) {
        return;
    }
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) == 0 &&
        (current.ss_sp == nullptr || (current.ss_flags & SS_DISABLE) != 0)) {
        stack_t alternate{};
        alternate.ss_sp = sAlternateStack;
        alternate.ss_size = sizeof sAlternateStack;
        sigaltstack(&alternate, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = OnCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // No crash signal interrupts the handler.
    for (const CrashSignal& crash : sCrashSignals) {
        sigaddset(&action.sa_mask, crash.number);
    }
    for (CrashSignal& crash : sCrashSignals) {
        sigaction(crash.number, &action, &crash.previous);
    }
}

}  // namespace Quillet
