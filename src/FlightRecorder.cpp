#include "FlightRecorder.h"

#include <algorithm>
#include <string>

namespace Quillet {
namespace detail {

namespace {

// The text, or its first kMaxTextBytes (not splitting a UTF-8 sequence)
// followed by a mark that gives the full length.
void CopyText(const std::string& text, std::string& kept) {
    constexpr std::size_t kMax = FlightRecorder::kMaxTextBytes;
    if (text.size() <= kMax) {
        kept.assign(text);
        return;
    }
    std::size_t end = kMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    kept.assign(text, 0, end);
    kept += " [cut from ";
    kept += std::to_string(text.size());
    kept += " bytes]";
}

}  // namespace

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

void FlightRecorder::Record(const Message& message) {
    if (mDraining || mCapacity == 0) {
        return;
    }
    Slot* slot = nullptr;
    if (mCount < mSlots.size()) {
        slot = &_At(mFirst + mCount);
    } else if (mSlots.size() < mCapacity) {
        // Grown by hand, so that the storage never exceeds twice what is held
        // nor the capacity.
        if (mSlots.size() == mSlots.capacity()) {
            mSlots.reserve(std::min(mCapacity, std::max<std::size_t>(8, 2 * mSlots.size())));
        }
        mSlots.emplace_back();
        slot = &mSlots.back();
    } else {
        slot = &_At(mFirst);
        mFirst = (mFirst + 1) % mSlots.size();
        --mCount;
    }
    Message& kept = slot->message;
    CopyText(message.mMessage, kept.mMessage);
    if (message.mCallStack != nullptr) {
        slot->callStack.assign(message.mCallStack->begin(), message.mCallStack->end());
    } else {
        slot->callStack.clear();
    }
    kept.mDateTime = message.mDateTime;
    kept.mLevel = message.mLevel;
    kept.mProcessID = message.mProcessID;
    kept.mThreadID = message.mThreadID;
    kept.mUtcOffsetMinutes = message.mUtcOffsetMinutes;
    ++mCount;
}

}  // namespace detail
}  // namespace Quillet
