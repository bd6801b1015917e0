#include "BackgroundWriter.h"

#include <Quillet/SystemQueries.h>
#include <Quillet/ThreadName.h>

#include "FileWriter.h"
#include "platform/ThisThread.h"
#include "platform/ThreadEnd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#  include <immintrin.h>
#endif

namespace Quillet {
namespace detail {
namespace background {

namespace {

// Never destroyed: file writers may close during static destruction.
struct State {
    std::mutex work;
    /// Guards thread; with wakeup, the thread's sleep.
    std::mutex wake;
    std::condition_variable wakeup;
    std::thread* thread = nullptr;
    /// Under work.
    std::vector<FileWriter*> writers;
};

/// Whether the state was ever made: a process that never wrote in the
/// background ends without making it.
std::atomic<bool> sStateMade{false};

State& TheState() {
    static State* const state = [] {
        auto* made = new State;
        sStateMade.store(true, std::memory_order_seq_cst);
        return made;
    }();
    return *state;
}

std::atomic<bool> sAccepting{false};
std::atomic<bool> sEnded{false};
/// Counts the hand-offs (and other requests): the thread watches it change.
std::atomic<std::uint64_t> sRequests{0};
std::atomic<bool> sStopRequested{false};
std::atomic<bool> sSleeping{false};
std::atomic<bool> sCrashStop{false};
std::atomic<bool> sThreadWriting{false};
/// File writers waiting for the work lock.
std::atomic<unsigned> sLockWaiters{0};
thread_local bool tIsWriterThread = false;
/// The thread's system id, for its end by the system (Windows ends every
/// other thread before the library's statics at the process's end).
std::atomic<std::uint32_t> sWriterSystemId{0};

// After a pass that wrote, the thread spins up to kSpin for the next request
// (a sleep, even a short one, wakes too late on a loaded machine: the caller
// fills the buffers first and writes them itself); then, until kBusyMs
// after the last write, it looks every kPoll; then it sleeps.
constexpr std::chrono::microseconds kSpin{200};
constexpr std::chrono::microseconds kPoll{20};
constexpr std::int64_t kBusyMs = 10;

// How long the crash handler waits for a system call of the thread to
// return, in polls: well above a second.
constexpr std::uint64_t kCrashWaitPolls = std::uint64_t{1} << 31;

// How long a caller who finds its ring full spins for the thread to free
// part of it before it takes the lock and writes the oldest buffer itself.
// The thread's writes take tens of microseconds, under a millisecond when the
// file system holds them up. A caller who waits on the lock instead sleeps,
// wakes late, and may lose the lock to the thread's next pass: it once waited
// 3 ms for writes that took under 0.7 ms.
constexpr std::chrono::microseconds kAwaitLimit{1000};

void StopAtExit() { Stop(); }

// In the spin: leaves the core's resources to a sibling thread (the caller,
// where the two share a core) and saves power.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__) && defined(__GNUC__)
    asm volatile("yield");
#endif
}

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// While there is work the thread spins and polls, so that a hand-off costs
// its caller no system call (a wake-up would); once idle for kBusyMs it
// sleeps on the condition, and only then does a hand-off wake it.
void Run() {
    setThreadName("quillet-writer");
    platform::ShortenTimerSlack();
    tIsWriterThread = true;
    sWriterSystemId.store(getCurrentThreadID(), std::memory_order_release);
    State& state = TheState();
    std::chrono::milliseconds tick = std::chrono::milliseconds::max();
    std::int64_t lastWork = SteadyMilliseconds();
    std::uint64_t seen = sRequests.load(std::memory_order_acquire);
    bool wrote = false;
    for (;;) {
        const auto requested = [&seen] {
            return sRequests.load(std::memory_order_seq_cst) != seen ||
                   sStopRequested.load(std::memory_order_seq_cst);
        };
        if (wrote) {
            const auto until = std::chrono::steady_clock::now() + kSpin;
            while (!requested() && std::chrono::steady_clock::now() < until) {
                CpuRelax();
            }
        }
        if (requested()) {
            // Work is waiting: straight to the pass.
        } else if (SteadyMilliseconds() - lastWork < kBusyMs) {
            std::this_thread::sleep_for(kPoll);
        } else {
            std::unique_lock<std::mutex> wake(state.wake);
            sSleeping.store(true, std::memory_order_seq_cst);
            if (tick == std::chrono::milliseconds::max()) {
                state.wakeup.wait(wake, requested);
            } else {
                state.wakeup.wait_for(wake, tick, requested);
            }
            sSleeping.store(false, std::memory_order_seq_cst);
        }
        seen = sRequests.load(std::memory_order_seq_cst);
        const bool stopping = sStopRequested.load(std::memory_order_seq_cst);
        wrote = false;
        // A write a writer a pass, the lock dropped in between, until none
        // waits: a caller who takes the lock waits for one write only.
        for (bool more = true; more;) {
            more = false;
            bool wroteNow = false;
            // A std::mutex is not fair: without this, a thread with work to
            // do could take it again and again before a waiting caller woke.
            while (sLockWaiters.load(std::memory_order_seq_cst) != 0) {
                CpuRelax();
            }
            const std::lock_guard<std::mutex> work(state.work);
            const std::int64_t now = SteadyMilliseconds();
            tick = std::chrono::milliseconds::max();
            for (FileWriter* writer : state.writers) {
                wroteNow = writer->BackgroundPass(now, stopping, more) || wroteNow;
                tick = std::min(tick, writer->BackgroundTick());
            }
            wrote = wrote || wroteNow;
            more = more || (stopping && wroteNow);
        }
        if (wrote) {
            lastWork = SteadyMilliseconds();
        }
        if (stopping) {
            return;
        }
    }
}

// Under work and wake.
bool StartThread(State& state) {
    if (state.thread != nullptr) {
        return true;
    }
    static const bool atExitRegistered = std::atexit(StopAtExit) == 0;
    static_cast<void>(atExitRegistered);
    try {
        state.thread = new std::thread(Run);
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    sAccepting.store(true, std::memory_order_release);
    return true;
}

}  // namespace

std::unique_lock<std::mutex> LockWork() {
    std::mutex& work = TheState().work;
    sLockWaiters.fetch_add(1, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(work);
    sLockWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return lock;
}

bool Register(FileWriter* writer) {
    State& state = TheState();
    {
        const std::lock_guard<std::mutex> wake(state.wake);
        if (sEnded.load(std::memory_order_seq_cst) || !StartThread(state)) {
            return false;
        }
    }
    if (std::find(state.writers.begin(), state.writers.end(), writer) == state.writers.end()) {
        try {
            state.writers.push_back(writer);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

void Unregister(FileWriter* writer) {
    std::vector<FileWriter*>& writers = TheState().writers;
    writers.erase(std::remove(writers.begin(), writers.end(), writer), writers.end());
}

bool Accepting() noexcept { return sAccepting.load(std::memory_order_acquire); }

// With sequentially consistent accesses on both sides, either the thread
// sees the request before it sleeps, or this sees it asleep; the wake lock,
// taken and dropped, puts the notification after its test of the request.
void Wake() noexcept {
    sRequests.fetch_add(1, std::memory_order_seq_cst);
    if (!sSleeping.load(std::memory_order_seq_cst)) {
        return;
    }
    State& state = TheState();
    { const std::lock_guard<std::mutex> wake(state.wake); }
    state.wakeup.notify_one();
}

bool AwaitFreed(const std::atomic<bool>& handedOff) noexcept {
    const auto until = std::chrono::steady_clock::now() + kAwaitLimit;
    for (unsigned spins = 1; handedOff.load(std::memory_order_acquire); ++spins) {
        // Asleep or stopped, the thread frees nothing.
        if (sSleeping.load(std::memory_order_relaxed) ||
            !sAccepting.load(std::memory_order_relaxed)) {
            return false;
        }
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            return false;
        }
        CpuRelax();
    }
    return true;
}

bool BeginSystemWrite() noexcept {
    sThreadWriting.store(true, std::memory_order_seq_cst);
    if (sCrashStop.load(std::memory_order_seq_cst)) {
        sThreadWriting.store(false, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

void EndSystemWrite() noexcept { sThreadWriting.store(false, std::memory_order_seq_cst); }

void Stop() {
    // Sequentially consistent on both sides: a Register that made the state
    // after this looked then sees the end and refuses.
    sEnded.store(true, std::memory_order_seq_cst);
    if (!sStateMade.load(std::memory_order_seq_cst)) {
        return;
    }
    State& state = TheState();
    std::thread* thread = nullptr;
    {
        const std::lock_guard<std::mutex> wake(state.wake);
        sEnded.store(true, std::memory_order_release);
        sAccepting.store(false, std::memory_order_release);
        sStopRequested.store(true, std::memory_order_seq_cst);
        std::swap(thread, state.thread);
    }
    if (thread == nullptr) {
        return;
    }
    const std::uint32_t id = sWriterSystemId.load(std::memory_order_acquire);
    if (id != 0 && ThreadWasTerminated(id)) {
        // Ended by the system, perhaps in the middle of a pass: the work lock
        // it may have held is made afresh, and the devices write the rest.
        new (&state.work) std::mutex;
        thread->detach();
        delete thread;
        return;
    }
    state.wakeup.notify_one();
    if (thread->get_id() == std::this_thread::get_id()) {
        thread->detach();
    } else {
        thread->join();
    }
    delete thread;
}

// With sequentially consistent stores and loads on both sides, either the
// thread sees the stop before its call, or this sees the call under way.
void StopFromSignal() noexcept {
    sCrashStop.store(true, std::memory_order_seq_cst);
    sAccepting.store(false, std::memory_order_seq_cst);
    if (tIsWriterThread) {
        return;
    }
    for (std::uint64_t poll = 0;
         poll < kCrashWaitPolls && sThreadWriting.load(std::memory_order_seq_cst); ++poll) {
    }
}

void PrepareFork() { TheState().work.lock(); }

void AfterForkInParent() noexcept { TheState().work.unlock(); }

// The child has no thread: its object is left alone (destroying it would
// end the process), the sleep's lock and condition made afresh, as a thread
// of the parent may have held them.
void AfterForkInChild() noexcept {
    State& state = TheState();
    for (FileWriter* writer : state.writers) {
        writer->ForgetHandedOff();
    }
    state.thread = nullptr;
    sStopRequested.store(false, std::memory_order_relaxed);
    sSleeping.store(false, std::memory_order_relaxed);
    new (&state.wake) std::mutex;
    new (&state.wakeup) std::condition_variable;
    sAccepting.store(false, std::memory_order_release);
    sThreadWriting.store(false, std::memory_order_release);
    // Callers of the parent's other threads that waited for the lock.
    sLockWaiters.store(0, std::memory_order_release);
    state.work.unlock();
}

}  // namespace background
}  // namespace detail
}  // namespace Quillet
