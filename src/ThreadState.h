// Internal: what each thread keeps in thread-safe mode, and how the threads
// agree on when shared things may be deleted.
//
// Every thread has its own call stack and message record, living as long as
// the thread. A thread that looks at the device list or is inside a device's
// output is "in a section": its counter is odd. A removed device (or an old
// device list) is retired rather than deleted, and deleted once every thread
// that was in a section at that moment has left it. Entering and leaving
// touch only the thread's own counter, so threads that write to different
// devices share no cache line on the way.
#ifndef QUILLET_SRC_THREADSTATE_H
#define QUILLET_SRC_THREADSTATE_H

#include "CallStack.h"

#include <Quillet/Export.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Message.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillet {
namespace detail {

/// A message for a device that another thread was using while this thread
/// was inside an output of its own; delivered once this thread holds no
/// device's lock, so that two threads never wait on each other's device.
struct DeferredMessage {
    AbstractLoggingDevice* device = nullptr;
    Message message;
    std::vector<CallInfo> callStack;
};

struct ThreadState {
    CallStack callStack;
    /// The outermost write's record, kept so that its text storage is reused.
    Message record;
    std::uint32_t writeDepth = 0;
    std::uint32_t sectionDepth = 0;
    std::uint32_t heldDeviceLocks = 0;
    std::uint32_t systemThreadID = 0;
    /// Odd while in a section; written by this thread only, on every write,
    /// so on a cache line of its own.
    alignas(64) std::atomic<std::uint64_t> section{0};
    std::vector<std::unique_ptr<DeferredMessage>> deferred;
    /// In a section on behalf of the deferred messages until they are delivered.
    bool isPinnedForDeferred = false;
};

/// This thread's state once made. Defined here, constant-initialised, so that
/// no compiler reaches it through a thread-local initialisation wrapper.
inline thread_local ThreadState* tCurrentThread = nullptr;
ThreadState* MakeCurrentThread();

/// This thread's state, made on first use; null once the thread's storage
/// has ended (then the call does nothing).
inline ThreadState* CurrentThread() {
    ThreadState* thread = tCurrentThread;
    return thread != nullptr ? thread : MakeCurrentThread();
}

/// What a device's lock knows a thread by: its state, or, once that has
/// ended, an address of the thread's own.
const void* ThreadIdentity(const ThreadState* thread);

inline void EnterSection(ThreadState& thread) {
    if (thread.sectionDepth++ == 0) {
        // A full barrier: the list or device read next must not be read
        // before the counter is seen to be odd.
        thread.section.fetch_add(1, std::memory_order_seq_cst);
    }
}
void ReclaimIfDue();
inline void LeaveSection(ThreadState& thread) {
    if (--thread.sectionDepth == 0) {
        thread.section.store(thread.section.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
        ReclaimIfDue();
    }
}

class Section {
public:
    explicit Section(ThreadState& thread) : mThread(thread) { EnterSection(thread); }
    ~Section() { LeaveSection(mThread); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    ThreadState& mThread;
};

/// Deletes the devices (in order) and the list once no thread that may still
/// see them is in a section; at once if none is.
void Retire(std::vector<AbstractLoggingDevice*> devices, const void* list,
            void (*deleteList)(const void*));

/// Returns once every other thread that is in a section now has left it, or
/// has been terminated inside it (then false: what it held stays held).
bool WaitForOtherThreads();

/// Delivers the messages deferred by this thread; the caller holds no device's lock.
void DeliverDeferred(ThreadState& thread);

/// Once, when the mode is switched on: the calling thread's state is kept
/// until the process ends.
void StartThreadStates();

/// Around fork: the registry is consistent and locked in the forking thread;
/// in the child, only the forking thread exists any more.
void LockThreadStates();
void UnlockThreadStates(bool inChild);

}  // namespace detail
}  // namespace Quillet

#endif
