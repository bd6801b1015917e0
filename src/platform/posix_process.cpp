// Crash signals and fork on POSIX systems: what reaches the log files when
// the process dies of a signal or splits in two.
#include <Quillet/CrashHandler.h>

#include "../CrashRecord.h"
#include "../LiveWriters.h"
#include "Clock.h"
#include "ForkHandlers.h"
#include "SignalStack.h"
#include "SystemThreadID.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#if __has_include(<execinfo.h>)
#  include <execinfo.h>
#  define QUILLET_HAS_BACKTRACE 1
#else
#  define QUILLET_HAS_BACKTRACE 0
#endif

namespace Quillet {

namespace {

struct CrashSignal {
    int number;
    const char* name;
    struct sigaction previous;
};
CrashSignal sCrashSignals[] = {{SIGSEGV, "SIGSEGV", {}},
                               {SIGBUS, "SIGBUS", {}},
                               {SIGILL, "SIGILL", {}},
                               {SIGFPE, "SIGFPE", {}},
                               {SIGABRT, "SIGABRT", {}}};
std::atomic<bool> sInstalled{false};
std::atomic<bool> sWrittenOut{false};
// The signal whose handling is under way, 0 while none is.
std::atomic<int> sHandling{0};

#if QUILLET_HAS_BACKTRACE
// The crashing thread's frames, taken once in the handler and written to
// every file.
constexpr int kMaxFrames = 64;
void* sFrames[kMaxFrames];
int sFrameCount = 0;

void WriteNativeStack(detail::platform::FileHandle file) {
    if (sFrameCount > 0) {
        backtrace_symbols_fd(sFrames, sFrameCount, static_cast<int>(file));
    }
}

// The first call of backtrace loads the unwinder, which may allocate: done
// here, at installation, so that the crash itself does not.
void LoadUnwinder() {
    void* frame[1];
    static_cast<void>(backtrace(frame, 1));
}
#else
constexpr void (*WriteNativeStack)(detail::platform::FileHandle) = nullptr;
void LoadUnwinder() {}
#endif

void AppendCrashRecord(detail::FileWriter& writer, const void* context) {
    detail::AppendCrashRecordFromSignal(writer, *static_cast<const detail::CrashContext*>(context));
}

// A second crash signal while the handler runs (a fault while writing out,
// or another thread's crash): the process ends now, of the first signal.
[[noreturn]] void EndWith(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // To this thread, unblocked: delivered, and fatal, before the call returns.
    pthread_kill(pthread_self(), signal);
    _exit(128 + signal);
}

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
    int handling = 0;
    if (!sHandling.compare_exchange_strong(handling, signal)) {
        EndWith(handling);
    }
    // Once, even if the process survives and a second crash follows.
    if (!sWrittenOut.exchange(true)) {
        detail::FlushLiveWritersFromSignal();
        detail::CrashContext crash;
        crash.signal = signal;
        crash.threadID = detail::SystemThreadID();
        crash.writeNativeStack = WriteNativeStack;
        for (const CrashSignal& known : sCrashSignals) {
            if (known.number == signal) {
                crash.signalName = known.name;
            }
        }
#if QUILLET_HAS_BACKTRACE
        sFrameCount = backtrace(sFrames, kMaxFrames);
#endif
        detail::ForEachLiveWriterFromSignal(AppendCrashRecord, &crash);
    }
    // Back to what was there before; the signal raised again goes to that
    // handler (or the default action: the same death, a core dump). A fault
    // that is not raised again would recur on return anyway.
    for (const CrashSignal& crash : sCrashSignals) {
        if (crash.number == signal) {
            sigaction(signal, &crash.previous, nullptr);
        }
    }
    // Written out: a crash from here on, should the previous handler let the
    // process live, is handled afresh.
    sHandling.store(0);
    errno = savedErrno;
    // Not blocked (SA_NODEFER): reaches the previous handler, or ends the
    // process, at once.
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
    LoadUnwinder();
    struct sigaction action {};
    action.sa_handler = OnCrash;
    // Crash signals are not blocked while the handler runs: a second one
    // (a fault while writing out) reaches it and ends the process of the
    // first, where a blocked fault would end it of its own signal.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (CrashSignal& crash : sCrashSignals) {
        sigaction(crash.number, &action, &crash.previous);
    }
}

}  // namespace Quillet
