// Internal: one message as the flight recorder holds it. The stamp, the level
// and the ids are kept in place; the text and the call stack's names share one
// block of storage, so a copy is one size check and a copy of each piece, and
// a full ring touches one block per message instead of a string for each
// piece and a vector of entries.
//
// Invariant: mBytes holds mCapacity bytes, more than the copy in it needs (so
// that even an empty message has storage), written front to back: the text,
// then for each scope of the call stack, outermost first, three words (the
// sizes of its file and function names, its line) and the two names. The
// storage grows as a copy needs it and, past kKeptBytes, is made smaller
// again by a copy that needs a quarter of it or less, so one huge message
// does not pin its size for good.
#ifndef QUILLET_SRC_HELDMESSAGE_H
#define QUILLET_SRC_HELDMESSAGE_H

#include <Quillet/CallInfo.h>
#include <Quillet/DateTime.h>
#include <Quillet/Message.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {
namespace detail {

class HeldMessage {
public:
    /// A text longer than this is held cut, with a mark saying how long it was.
    static constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
    /// Storage up to this size is kept whatever the next copy needs.
    static constexpr std::size_t kKeptBytes = std::size_t{4} * 1024;

    /// Copies the message's text (cut past kMaxTextBytes), stamp, level, ids
    /// and call stack; its channel, thread name and fields are not kept.
    /// Throws std::bad_alloc when the storage cannot grow, holding the
    /// message it held before.
    void Copy(const Message& message) {
        if (message.mMessage.size() > kMaxTextBytes) {
            _CopyCut(message);
            return;
        }
        _Copy(message, message.mMessage);
    }

    /// The held message, built in `message` with its call stack in
    /// `callStack` (both keep their storage for the next read). Its channel,
    /// thread name and fields are left as `message` has them.
    void Read(Message& message, std::vector<CallInfo>& callStack) const;

    const DateTime& Time() const { return mDateTime; }
    std::uint32_t Level() const { return mLevel; }
    /// The text, for the crash handler: async-signal-safe, and never reaching
    /// outside the storage if a copy was cut short by the crash.
    std::string_view TextFromSignal() const {
        const char* bytes = mBytes.get();
        const std::size_t size = mTextSize;
        if (bytes == nullptr || size > mCapacity) {
            return {};
        }
        return {bytes, size};
    }

private:
    // One scope: the sizes of its file and function names and its line, as
    // three words, each stored and loaded on its own with memcpy (the storage
    // holds bytes, not objects). A struct built on the stack and copied whole
    // is read back before its narrower stores have landed, which stalls.
    static constexpr std::size_t kEntryBytes = 3 * sizeof(std::size_t);
    static void _PutWord(char* at, std::size_t value) { std::memcpy(at, &value, sizeof(value)); }
    static std::size_t _Word(const char* at) {
        std::size_t value = 0;
        std::memcpy(&value, at, sizeof(value));
        return value;
    }

    // Texts and names are most often short: up to 64 bytes they are copied
    // here, as the first and the last bytes of the run (overlapping), which
    // spares a call per piece and the registers saved around it.
    static void _CopyBytes(char* to, const char* from, std::size_t size) {
        if (size > 64) {
            std::memcpy(to, from, size);
        } else if (size > 32) {
            _CopyEnds<32>(to, from, size);
        } else if (size >= 16) {
            _CopyEnds<16>(to, from, size);
        } else if (size >= 8) {
            _CopyEnds<8>(to, from, size);
        } else if (size >= 4) {
            _CopyEnds<4>(to, from, size);
        } else if (size > 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
    }
    // The first and the last kRun bytes of a run of kRun to 2 * kRun bytes.
    // Source and storage are apart, so each goes straight across; where the
    // two overlap in the storage, the same bytes are written twice.
    template <std::size_t kRun>
    static void _CopyEnds(char* to, const char* from, std::size_t size) {
        std::memcpy(to, from, kRun);
        std::memcpy(to + size - kRun, from + size - kRun, kRun);
    }

    void _Copy(const Message& message, std::string_view text) {
        const std::vector<CallInfo>* stack = message.mCallStack;
        const CallInfo* first = stack != nullptr ? stack->data() : nullptr;
        const CallInfo* end = stack != nullptr ? first + stack->size() : nullptr;
        std::size_t need = text.size();
        for (const CallInfo* entry = first; entry != end; ++entry) {
            need += kEntryBytes + entry->mFileName.size() + entry->mFuncName.size();
        }
        if (need >= mCapacity || mCapacity > kKeptBytes) {
            _Reserve(need);
        }
        char* bytes = mBytes.get();
        _CopyBytes(bytes, text.data(), text.size());
        bytes += text.size();
        for (const CallInfo* entry = first; entry != end; ++entry) {
            const std::size_t fileSize = entry->mFileName.size();
            const std::size_t funcSize = entry->mFuncName.size();
            _PutWord(bytes, fileSize);
            _PutWord(bytes + sizeof(std::size_t), funcSize);
            _PutWord(bytes + 2 * sizeof(std::size_t), entry->mLineNo);
            bytes += kEntryBytes;
            _CopyBytes(bytes, entry->mFileName.data(), fileSize);
            bytes += fileSize;
            _CopyBytes(bytes, entry->mFuncName.data(), funcSize);
            bytes += funcSize;
        }
        const std::size_t depth = stack != nullptr ? stack->size() : 0;
        mDepth = depth;
        mTextSize = text.size();
        mDateTime = message.mDateTime;
        mLevel = message.mLevel;
        mProcessID = message.mProcessID;
        mThreadID = message.mThreadID;
        mUtcOffsetMinutes = message.mUtcOffsetMinutes;
    }
    /// Out of line: a text over kMaxTextBytes, held cut with its mark.
    void _CopyCut(const Message& message);
    /// Makes the storage fit a copy of `need` bytes; the old bytes are not kept.
    void _Reserve(std::size_t need);

    std::unique_ptr<char[]> mBytes;
    std::size_t mCapacity = 0;
    std::size_t mDepth = 0;
    std::size_t mTextSize = 0;
    DateTime mDateTime;
    std::uint32_t mLevel = 0;
    std::uint32_t mProcessID = 0;
    std::uint32_t mThreadID = 0;
    std::int32_t mUtcOffsetMinutes = 0;
};

}  // namespace detail
}  // namespace Quillet

#endif
