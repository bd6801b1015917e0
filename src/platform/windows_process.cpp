// Crash signals on Windows, through the C runtime's signal(): what reaches the
// log files when the process dies of one. (There is no fork.)
#include <Quillet/CrashHandler.h>

#include "../LiveWriters.h"

#include <atomic>
#include <csignal>
#include <cstddef>

namespace Quillet {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kNumCrashSignals = sizeof kCrashSignals / sizeof kCrashSignals[0];

using Handler = void (*)(int);
Handler sPrevious[kNumCrashSignals];
std::atomic<bool> sInstalled{false};
std::atomic<bool> sWrittenOut{false};

void OnCrash(int signal) {
    if (!sWrittenOut.exchange(true)) {
        detail::FlushLiveWritersFromSignal();
    }
    for (std::size_t i = 0; i < kNumCrashSignals; ++i) {
        if (kCrashSignals[i] == signal) {
            std::signal(signal, sPrevious[i] == SIG_ERR ? SIG_DFL : sPrevious[i]);
        }
    }
    std::raise(signal);
}

}  // namespace

void installCrashHandler() {
    if (sInstalled.exchange(true)) {
        return;
    }
    for (std::size_t i = 0; i < kNumCrashSignals; ++i) {
        sPrevious[i] = std::signal(kCrashSignals[i], OnCrash);
    }
}

}  // namespace Quillet
