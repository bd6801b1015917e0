// How the flight recorder holds one message: one slot copied into again and
// again, as a full ring does, must give back exactly each message, whatever
// the sizes of its pieces (around each way of copying them) and however its
// storage had to grow or shrink for it.
#include "HeldMessage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Quillet::CallInfo;
using Quillet::Message;
using Quillet::detail::HeldMessage;

namespace {

// Bytes that differ from one position to the next, so that a piece copied
// to the wrong place or cut short shows.
std::string Bytes(std::size_t size, char first) {
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

struct Case {
    const char* name;
    std::size_t textSize;
    std::vector<std::size_t> nameSizes;  // file and function name of each scope, in turn
    bool noCallStack = false;            // mCallStack null rather than empty
};

// The case's message, the same each time it is built for the same number.
struct Written {
    Written(const Case& c, std::uint32_t number) {
        for (std::size_t i = 0; i + 1 < c.nameSizes.size(); i += 2) {
            stack.emplace_back(Bytes(c.nameSizes[i], 'A'), Bytes(c.nameSizes[i + 1], 'a'),
                               number * 10 + static_cast<std::uint32_t>(i));
        }
        message.mMessage = Bytes(c.textSize, '0');
        message.mLevel = number * 7;
        message.mProcessID = 4000 + number;
        message.mThreadID = 5000 + number;
        message.mUtcOffsetMinutes = -static_cast<std::int32_t>(number);
        message.mDateTime.mYear = static_cast<std::uint16_t>(2000 + number);
        message.mDateTime.mDay = static_cast<std::uint16_t>(number % 28 + 1);
        message.mDateTime.mSecond = static_cast<std::uint16_t>(number % 60);
        message.mDateTime.mMilliSeconds = static_cast<std::uint16_t>(number * 37 % 1000);
        message.mCallStack = c.noCallStack ? nullptr : &stack;
    }
    std::vector<CallInfo> stack;
    Message message;
};

void ExpectSameMessage(const Message& held, const Message& written) {
    EXPECT_TRUE(held.mMessage == written.mMessage) << held.mMessage.size() << " bytes";
    EXPECT_EQ(held.mLevel, written.mLevel);
    EXPECT_EQ(held.mProcessID, written.mProcessID);
    EXPECT_EQ(held.mThreadID, written.mThreadID);
    EXPECT_EQ(held.mUtcOffsetMinutes, written.mUtcOffsetMinutes);
    EXPECT_EQ(held.mDateTime.mYear, written.mDateTime.mYear);
    EXPECT_EQ(held.mDateTime.mDay, written.mDateTime.mDay);
    EXPECT_EQ(held.mDateTime.mSecond, written.mDateTime.mSecond);
    EXPECT_EQ(held.mDateTime.mMilliSeconds, written.mDateTime.mMilliSeconds);
    ASSERT_NE(held.mCallStack, nullptr);
    const std::size_t depth = written.mCallStack != nullptr ? written.mCallStack->size() : 0;
    ASSERT_EQ(held.mCallStack->size(), depth);
    for (std::size_t i = 0; i < depth; ++i) {
        const CallInfo& got = (*held.mCallStack)[i];
        const CallInfo& want = (*written.mCallStack)[i];
        EXPECT_EQ(got.mFileName, want.mFileName) << "scope " << i;
        EXPECT_EQ(got.mFuncName, want.mFuncName) << "scope " << i;
        EXPECT_EQ(got.mLineNo, want.mLineNo) << "scope " << i;
    }
}

}  // namespace

TEST(HeldMessage, GivesBackEachMessageCopiedIntoTheSameSlotExactly) {
    const Case cases[] = {
        {"empty text, no call stack", 0, {}, true},
        {"empty text, empty call stack", 0, {}},
        {"sizes 1 to 3", 1, {2, 3}},
        {"sizes 4 to 8", 4, {7, 8}},
        {"sizes 15 to 17", 15, {16, 17}},
        {"sizes 31 to 33", 31, {32, 33}},
        {"sizes 63 to 65", 63, {64, 65}},
        {"the benchmark's call site", 24, {54, 32}},
        {"empty names, three scopes", 10, {0, 0, 5, 0, 0, 9}},
        {"a text past the kept storage", 20000, {100, 40}},
        {"small again: the storage shrinks", 12, {20, 10}},
        {"deep and long names", 300, {200, 150, 120, 80, 70, 60, 1, 2}},
    };
    HeldMessage slot;
    Message read;
    std::vector<CallInfo> readStack;
    std::uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        {
            // Copied from a message that is gone before the slot is read.
            const Written written(c, number);
            slot.Copy(written.message);
        }
        slot.Read(read, readStack);
        const Written expected(c, number);
        ExpectSameMessage(read, expected.message);
        EXPECT_TRUE(slot.TextFromSignal() == expected.message.mMessage);
        EXPECT_EQ(slot.Level(), expected.message.mLevel);
        EXPECT_EQ(slot.Time().mMilliSeconds, expected.message.mDateTime.mMilliSeconds);
    }
}

TEST(HeldMessage, CutsATextOver64KiBWithoutSplittingACharacter) {
    struct Cut {
        const char* name;
        std::string text;
        std::string held;
    };
    const std::size_t max = HeldMessage::kMaxTextBytes;
    // "é" is two bytes, "€" three: placed across the limit, neither is split.
    const Cut cuts[] = {
        {"exactly the limit", std::string(max, 'x'), std::string(max, 'x')},
        {"one byte over", std::string(max + 1, 'x'),
         std::string(max, 'x') + " [cut from 65537 bytes]"},
        {"a two-byte character across the limit", std::string(max - 1, 'x') + "\xC3\xA9" + "tail",
         std::string(max - 1, 'x') + " [cut from 65541 bytes]"},
        {"a three-byte character across the limit",
         std::string(max - 2, 'x') + "\xE2\x82\xAC" + "tail",
         std::string(max - 2, 'x') + " [cut from 65541 bytes]"},
    };
    HeldMessage slot;
    Message read;
    std::vector<CallInfo> readStack;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        Message written;
        written.mMessage = cut.text;
        slot.Copy(written);
        slot.Read(read, readStack);
        EXPECT_TRUE(read.mMessage == cut.held) << read.mMessage.size() << " bytes";
        EXPECT_TRUE(slot.TextFromSignal() == cut.held);
    }
}
