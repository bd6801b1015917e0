#include "FlightRecorder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Quillet {
namespace detail {

namespace {

// A copy into storage the slot kept: a name or text as long as the last one
// (the common case: the same call site again) costs one memcpy.
void CopyInto(const std::string& from, std::string& to) {
    if (from.size() == to.size()) {
        if (!from.empty()) {
            std::memcpy(&to[0], from.data(), from.size());
        }
        return;
    }
    to.assign(from);
}

// The text, or its first kMaxTextBytes (not splitting a UTF-8 sequence)
// followed by a mark that gives the full length.
void CopyText(const std::string& text, std::string& kept) {
    constexpr std::size_t kMax = FlightRecorder::kMaxTextBytes;
    if (text.size() <= kMax) {
        CopyInto(text, kept);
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

void CopyCallStack(const std::vector<CallInfo>& from, std::vector<CallInfo>& to) {
    if (from.size() != to.size()) {
        to.resize(from.size());
    }
    for (std::size_t i = 0; i < from.size(); ++i) {
        CopyInto(from[i].mFileName, to[i].mFileName);
        CopyInto(from[i].mFuncName, to[i].mFuncName);
        to[i].mLineNo = from[i].mLineNo;
    }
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
        // The slots are in use from mFirst on, wrapping at the end.
        const std::size_t next = mFirst + mCount;
        slot = &mSlots[next < mSlots.size() ? next : next - mSlots.size()];
    } else if (mSlots.size() < mCapacity) {
        // Grown by hand, so that the storage never exceeds twice what is held
        // nor the capacity.
        if (mSlots.size() == mSlots.capacity()) {
            mSlots.reserve(std::min(mCapacity, std::max<std::size_t>(8, 2 * mSlots.size())));
        }
        mSlots.emplace_back();
        slot = &mSlots.back();
    } else {
        slot = &mSlots[mFirst];
        mFirst = mFirst + 1 < mSlots.size() ? mFirst + 1 : 0;
        --mCount;
    }
    Message& kept = slot->message;
    CopyText(message.mMessage, kept.mMessage);
    if (message.mCallStack != nullptr) {
        CopyCallStack(*message.mCallStack, slot->callStack);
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
