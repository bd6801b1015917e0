#include "FlightRecorder.h"

#include <algorithm>

namespace Quillet {
namespace detail {

void FlightRecorder::Reconfigure(std::size_t capacity, std::uint32_t triggerLevel) {
    mTriggerLevel = triggerLevel;
    if (capacity == mCapacity) {
        return;
    }
    // Oldest first from slot 0, then the oldest dropped beyond the new size.
    if (!mSlots.empty()) {
        std::rotate(mSlots.begin(), mSlots.begin() + static_cast<std::ptrdiff_t>(mFirst),
                    mSlots.end());
    }
    mFirst = 0;
    if (mCount > capacity) {
        mSlots.erase(mSlots.begin(),
                     mSlots.begin() + static_cast<std::ptrdiff_t>(mCount - capacity));
        mCount = capacity;
    }
    if (mSlots.size() > capacity) {
        mSlots.resize(capacity);
    }
    mCapacity = capacity;
}

HeldMessage& FlightRecorder::_FreeSlot() {
    if (mCount < mSlots.size()) {
        // The slots are in use from mFirst on, wrapping at the end.
        const std::size_t next = mFirst + mCount;
        return mSlots[next < mSlots.size() ? next : next - mSlots.size()];
    }
    // Grown by hand, so that the storage never exceeds twice what is held
    // nor the capacity.
    if (mSlots.size() == mSlots.capacity()) {
        mSlots.reserve(std::min(mCapacity, std::max<std::size_t>(8, 2 * mSlots.size())));
    }
    mSlots.emplace_back();
    return mSlots.back();
}

}  // namespace detail
}  // namespace Quillet
