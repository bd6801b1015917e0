// Internal: what each thread keeps in thread-safe mode: its own call stack
// and message record, living as long as the thread, its reader of the
// deferred reclamation (Epoch.h), and the messages it deferred.
#ifndef QUILLET_SRC_THREADSTATE_H
#define QUILLET_SRC_THREADSTATE_H

#include "CallStack.h"
#include "Epoch.h"
#include "MessageFields.h"

#include <Quillet/Export.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Field.h>
#include <Quillet/Message.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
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
    /// The channel's name: the channel may be gone before the copy is delivered.
    std::string channel;
    /// Copies of the fields' bytes and of the thread's name, which the
    /// message's views then show.
    std::string fieldText;
    std::vector<Field> fields;
    std::string threadName;
};

struct ThreadState {
    CallStack callStack;
    /// The outermost write's record, kept so that its text storage is reused.
    Message record;
    std::uint32_t writeDepth = 0;
    /// The next write's own fields (MessageFields.h).
    OwnFields ownFields;
    /// Where a write joins its own and its scopes' fields.
    JoinedFieldStorage joinedFields;
    std::uint32_t heldDeviceLocks = 0;
    /// In a section while it reads the device list or is inside an output.
    epoch::Reader reader;
    void EnterOutput() { epoch::Enter(reader); }
    void LeaveOutput() { epoch::Leave(reader); }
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

/// The deleter of a retired device.
void DeleteDevice(const void* device);

/// Delivers the messages deferred by this thread; the caller holds no device's lock.
void DeliverDeferred(ThreadState& thread);

/// Once, when the mode is switched on: the calling thread's state is kept
/// until the process ends.
void StartThreadStates();

/// Async-signal-safe, for the crash record: visit with the state of every
/// thread that has one now (the first 256 made and not yet ended), best
/// effort: another thread's state may change, or end, while it is read.
void ForEachThreadFromSignal(void (*visit)(const ThreadState& thread, void* context),
                             void* context) noexcept;

}  // namespace detail
}  // namespace Quillet

#endif
