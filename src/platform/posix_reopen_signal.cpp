// The reopen signal on POSIX systems (Reopen.h): its handler only counts a
// request, which every file writer serves at its next write or flush.
#include <Quillet/Reopen.h>

#include "../ReopenRequests.h"

#include <csignal>
#include <mutex>
#include <set>

namespace Quillet {

namespace {

void OnReopenSignal(int) { detail::RequestReopen(); }

}  // namespace

void installReopenSignal(int signal) {
    static std::mutex installing;
    static std::set<int> installed;
    const std::lock_guard<std::mutex> lock(installing);
    if (installed.count(signal) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnReopenSignal;
    // A service's own reads and waits go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) == 0) {
        installed.insert(signal);
    }
}

}  // namespace Quillet
