// Internal: a device's ring of the recent messages it did not take because
// their level lies below its range, kept to be written when a message at the
// trigger level arrives, on demand, or at a crash.
//
// Invariant: the slots grow one by one up to the capacity and are then
// reused, oldest first, so the ring holds at most `capacity` messages and
// costs only what it holds; each slot keeps its storage for the next copy
// (HeldMessage.h). Not locked: the device calls it under its own lock. The
// crash handler reads it without one (ForEachFromSignal), best effort.
#ifndef QUILLET_SRC_FLIGHTRECORDER_H
#define QUILLET_SRC_FLIGHTRECORDER_H

#include "HeldMessage.h"

#include <Quillet/CallInfo.h>
#include <Quillet/Message.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillet {
namespace detail {

class FlightRecorder {
public:
    /// A text longer than this is held cut, with a mark saying how long it was.
    static constexpr std::size_t kMaxTextBytes = HeldMessage::kMaxTextBytes;

    /// capacity > 0.
    FlightRecorder(std::size_t capacity, std::uint32_t triggerLevel)
        : mCapacity(capacity), mTriggerLevel(triggerLevel) {}

    std::size_t Capacity() const { return mCapacity; }
    std::uint32_t TriggerLevel() const { return mTriggerLevel; }
    std::size_t Size() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }

    /// Keeps the newest `capacity` messages (capacity > 0).
    void Reconfigure(std::size_t capacity, std::uint32_t triggerLevel);

    /// Copies the message, replacing the oldest once the ring is full. A
    /// failed copy leaves the ring as it was. Inline: a full ring, the common
    /// case, costs a test and the copy.
    void Record(const Message& message) {
        if (mDraining) {
            return;
        }
        if (mCount == mCapacity) {
            // Every slot is in use (there are never more than mCapacity).
            mSlots[mFirst].Copy(message);
            mFirst = mFirst + 1 < mCapacity ? mFirst + 1 : 0;
            return;
        }
        _FreeSlot().Copy(message);
        ++mCount;
    }

    /// Calls write with each held message, oldest first, and empties the ring
    /// (also when write throws). Messages recorded meanwhile (by the writes
    /// themselves) are dropped. Returns false, doing nothing, when called
    /// from inside a write of its own.
    template <typename Write>
    bool Drain(Write&& write) {
        if (mDraining) {
            return false;
        }
        const Draining draining(*this);
        for (std::size_t i = 0; i < draining.count; ++i) {
            _At(draining.first + i).Read(mRead, mReadCallStack);
            write(static_cast<const Message&>(mRead));
        }
        return true;
    }
    bool IsDraining() const { return mDraining; }

    /// Async-signal-safe, for the crash handler: visit with each held
    /// message (a HeldMessage), oldest first, as the ring holds them at this
    /// moment.
    template <typename Visit>
    void ForEachFromSignal(Visit&& visit) const {
        const std::size_t count = mCount;
        const std::size_t slots = mSlots.size();
        if (count > slots) {
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            visit(mSlots[(mFirst + i) % slots]);
        }
    }

private:
    class Draining {
    public:
        explicit Draining(FlightRecorder& recorder)
            : count(recorder.mCount), first(recorder.mFirst), mRecorder(recorder) {
            mRecorder.mDraining = true;
        }
        ~Draining() {
            mRecorder.mDraining = false;
            mRecorder.mCount = 0;
            mRecorder.mFirst = 0;
        }
        Draining(const Draining&) = delete;
        Draining& operator=(const Draining&) = delete;
        const std::size_t count;
        const std::size_t first;

    private:
        FlightRecorder& mRecorder;
    };

    HeldMessage& _At(std::size_t index) { return mSlots[index % mSlots.size()]; }
    /// The slot after the newest while the ring is not full, made if needed.
    HeldMessage& _FreeSlot();

    std::size_t mCapacity;
    std::uint32_t mTriggerLevel;
    std::vector<HeldMessage> mSlots;
    /// The oldest message's slot and the number held.
    std::size_t mFirst = 0;
    std::size_t mCount = 0;
    bool mDraining = false;
    /// Where a drain builds each held message for the device's write.
    Message mRead;
    std::vector<CallInfo> mReadCallStack;
};

}  // namespace detail
}  // namespace Quillet

#endif
