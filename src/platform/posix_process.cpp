// Crash signals and fork on POSIX systems: what reaches the log files when
// the process dies of a signal or splits in two.
#include <Quillet/CrashHandler.h>

#include "../LiveWriters.h"
#include "Clock.h"
#include "ForkHandlers.h"
#include "SignalStack.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <sys/mman.h>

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

// Room for the handler when the crash is a stack overflow: the installing
// thread's, and one for each other thread that logs (GiveThreadASignalStack).
constexpr std::size_t kSignalStackBytes = std::size_t{64} * 1024;
alignas(16) char sAlternateStack[kSignalStackBytes];

// No alternate stack yet (or one switched off), and not running on one.
bool HasNoSignalStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) == 0 &&
           (current.ss_sp == nullptr || (current.ss_flags & SS_DISABLE) != 0);
}

// At the end of a thread that got a stack of ours: switched off if it is
// still the thread's, then returned.
void ReleaseSignalStack(void* memory) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory &&
        (current.ss_flags & SS_DISABLE) == 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(memory, kSignalStackBytes);
}

// Made while the library loads, before any thread can ask.
pthread_key_t MakeSignalStackKey() {
    pthread_key_t key{};
    pthread_key_create(&key, ReleaseSignalStack);
    return key;
}
const pthread_key_t sSignalStackKey = MakeSignalStackKey();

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
// the child starts with empty buffers. Then the local-time lock, which writing
// them out may take (a rotating device computing its next midnight).
void PrepareFork() {
    detail::PrepareLiveWritersForFork();
    detail::platform::LockLocalTimeForFork();
}

void AfterForkInParent() {
    detail::platform::UnlockLocalTimeAfterFork();
    detail::LiveWritersAfterForkInParent();
}

void AfterForkInChild() {
    detail::platform::UnlockLocalTimeAfterFork();
    detail::LiveWritersAfterForkInChild();
}

const bool sForkHandlerRegistered =
    (detail::RegisterForkHandlers(PrepareFork, AfterForkInParent, AfterForkInChild), true);

}  // namespace

// Mapped rather than allocated: untouched pages cost no memory, and the
// release at the thread's end needs no allocator.
void detail::platform::GiveThreadASignalStack() noexcept {
    if (!HasNoSignalStack()) {
        return;
    }
    void* memory = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t alternate{};
    alternate.ss_sp = memory;
    alternate.ss_size = kSignalStackBytes;
    if (sigaltstack(&alternate, nullptr) != 0 ||
        pthread_setspecific(sSignalStackKey, memory) != 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kSignalStackBytes);
    }
}

void installCrashHandler() {
    static_cast<void>(sForkHandlerRegistered);
    if (sInstalled.exchange(true)) {
        return;
    }
    if (HasNoSignalStack()) {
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
