// The call stack's storage recycling: entries count exactly as pushed and
// popped, and the storage of a retired or popped entry serves the next push.
#include "CallStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Quillet::detail::CallStack;

namespace {

std::vector<std::string> Functions(const CallStack& stack) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < stack.Depth(); ++i) names.push_back(stack.Entries()[i].mFuncName);
    return names;
}

// Long enough to live outside the string's own small buffer.
const std::string kLongName(100, 'f');

}  // namespace

TEST(CallStack, CountsWhatWasPushedAndNotYetPoppedOrRetired) {
    struct Step {
        const char* operation;  // "push NAME", "pop", "retire"
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {"pop", {}},  // nothing on an empty stack
        {"retire", {}},
        {"push a", {"a"}},
        {"push w", {"a", "w"}},
        {"retire", {"a"}},       // the write's own entry stops counting
        {"push x", {"a", "x"}},  // and is reused by the next push
        {"retire", {"a"}},
        {"pop", {}},  // pops the real top, not the retired one
        {"push b", {"b"}},
        {"push c", {"b", "c"}},
        {"pop", {"b"}},
        {"pop", {}},
        {"pop", {}},
    };
    CallStack stack;
    for (const Step& step : steps) {
        const std::string operation = step.operation;
        if (operation.rfind("push ", 0) == 0) {
            stack.Push("file.cpp", operation.substr(5), 1);
        } else if (operation == "pop") {
            stack.Pop();
        } else {
            stack.RetireTop();
        }
        EXPECT_EQ(Functions(stack), step.expected) << "after " << operation;
    }
}

// A site's names are taken as already in place only while the retired top
// still holds them: any other push, pop or drop in between forgets the site.
TEST(CallStack, ASitesNamesAreReusedOnlyWhileTheTopStillHoldsThem) {
    struct Step {
        const char* operation;  // "site ID NAME", "push NAME", "pop", "retire"
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {"site 1 a", {"a"}},      {"retire", {}},
        {"site 1 a", {"a"}},      {"retire", {}},  // the names already in place
        {"push b", {"b"}},        {"retire", {}},
        {"site 1 a", {"a"}},  // b took the entry over
        {"retire", {}},           {"site 2 c", {"c"}},
        {"push g", {"c", "g"}},   {"pop", {"c"}},
        {"retire", {}},           {"site 1 a", {"a"}},
        {"site 3 d", {"a", "d"}}, {"pop", {"a"}},
        {"retire", {}},           {"site 3 d", {"d"}},  // the popped entry's storage
    };
    CallStack stack;
    for (const Step& step : steps) {
        const std::string operation = step.operation;
        if (operation.rfind("site ", 0) == 0) {
            const std::uint64_t id = std::stoull(operation.substr(5, 1));
            stack.Push("file.cpp", operation.substr(7), 1, id);
        } else if (operation.rfind("push ", 0) == 0) {
            stack.Push("file.cpp", operation.substr(5), 1);
        } else if (operation == "pop") {
            stack.Pop();
        } else {
            stack.RetireTop();
        }
        EXPECT_EQ(Functions(stack), step.expected) << "after " << operation;
    }
}

TEST(CallStack, APushAfterARetiredWriteReusesItsStorage) {
    CallStack stack;
    stack.Push(kLongName, kLongName, 1);
    const char* storage = stack.Entries().back().mFuncName.data();
    stack.RetireTop();
    stack.Push(kLongName, std::string(100, 'g'), 2);
    EXPECT_EQ(stack.Entries().back().mFuncName.data(), storage);
    EXPECT_EQ(stack.Entries().back().mFuncName, std::string(100, 'g'));
    EXPECT_EQ(stack.Entries().back().mLineNo, 2U);
}

TEST(CallStack, APoppedEntrysStorageServesTheNextPush) {
    CallStack stack;
    stack.Push("outer", "outer", 1);
    stack.Push(kLongName, kLongName, 2);
    const char* storage = stack.Entries().back().mFileName.data();
    stack.Pop();
    stack.Push(kLongName, "inner", 3);
    ASSERT_EQ(stack.Depth(), 2U);
    EXPECT_EQ(stack.Entries().back().mFileName.data(), storage);
    EXPECT_EQ(stack.Entries().back().mFuncName, "inner");
}
