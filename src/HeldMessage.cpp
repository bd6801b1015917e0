#include "HeldMessage.h"

#include <algorithm>

namespace Quillet {
namespace detail {

void HeldMessage::_CopyCut(const Message& message) {
    const std::string& text = message.mMessage;
    // The first kMaxTextBytes, not splitting a UTF-8 sequence, then the mark.
    std::size_t end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    std::string cut(text, 0, end);
    cut += " [cut from ";
    cut += std::to_string(text.size());
    cut += " bytes]";
    _Copy(message, cut);
}

void HeldMessage::_Reserve(std::size_t need) {
    // Small storage that fits is kept; so is large storage not four times
    // what is needed.
    if (need < mCapacity && (mCapacity <= kKeptBytes || need > mCapacity / 4)) {
        return;
    }
    // Grown by half at least, so that texts growing a little at a time do not
    // reallocate on every copy; in whole cache lines.
    std::size_t capacity = need + 1;
    if (need >= mCapacity) {
        capacity = std::max(capacity, mCapacity + mCapacity / 2);
    }
    capacity = (capacity + 63) / 64 * 64;
    mBytes = std::make_unique<char[]>(capacity);
    mCapacity = capacity;
    // Nothing valid is held until the copy ends.
    mDepth = 0;
    mTextSize = 0;
}

void HeldMessage::Read(Message& message, std::vector<CallInfo>& callStack) const {
    const char* bytes = mBytes.get();
    message.mMessage.assign(bytes, mTextSize);
    bytes += mTextSize;
    callStack.resize(mDepth);
    for (CallInfo& entry : callStack) {
        const std::size_t fileSize = _Word(bytes);
        const std::size_t funcSize = _Word(bytes + sizeof(std::size_t));
        entry.mLineNo = static_cast<std::uint32_t>(_Word(bytes + 2 * sizeof(std::size_t)));
        bytes += kEntryBytes;
        entry.mFileName.assign(bytes, fileSize);
        bytes += fileSize;
        entry.mFuncName.assign(bytes, funcSize);
        bytes += funcSize;
    }
    message.mDateTime = mDateTime;
    message.mLevel = mLevel;
    message.mProcessID = mProcessID;
    message.mThreadID = mThreadID;
    message.mUtcOffsetMinutes = mUtcOffsetMinutes;
    message.mCallStack = &callStack;
}

}  // namespace detail
}  // namespace Quillet
