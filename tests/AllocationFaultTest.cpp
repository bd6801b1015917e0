// Allocations on the write path. A steady unbuffered write with a built-in
// formatter allocates nothing: it renders into storage the device keeps. A
// buffered text, and the text of a formatter that overrides FormatMessage
// only, cost one allocation each. And when the Nth allocation of a write fails,
// for N = 1, 2, 3, ... until a write gets through. Each time the bad_alloc
// must reach the caller, the call stack must be as before the call, the log
// file must hold only whole texts, and nothing may leak (LeakSanitizer, in
// the sanitizer build).
#include "support/ExpectedBlock.h"
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace {
// Counts down allocations while armed; the one that reaches zero fails.
long gAllocationsUntilFailure = -1;
long gAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++gAllocations;
    if (gAllocationsUntilFailure > 0 && --gAllocationsUntilFailure == 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::ReadFile;
using QuilletTest::RecordingDevice;
using QuilletTest::TempDir;

namespace {

// Runs `operation` with the Nth allocation failing, for N = 1, 2, ... until
// it succeeds; `check` runs after every failure. Returns the faults injected.
template <typename Operation, typename Check>
int FailEachAllocationInTurn(Operation operation, Check check) {
    int faults = 0;
    for (long n = 1;; ++n) {
        gAllocationsUntilFailure = n;
        bool failed = false;
        try {
            operation();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        const bool armedStill = gAllocationsUntilFailure > 0;
        gAllocationsUntilFailure = -1;
        if (!failed) {
            EXPECT_TRUE(armedStill) << "an allocation failed without reaching the caller";
            return faults;
        }
        ++faults;
        check();
    }
}

// The call stack that a write shows now, as "func:line" entries.
std::string StackSeenByAWrite(const std::shared_ptr<Journal>& journal) {
    writeMessage("f", "probe", 99, 1, "probe");
    std::string stack;
    for (const CallInfo& entry : journal->formatted.back().callStack) {
        stack += entry.mFuncName + ":" + std::to_string(entry.mLineNo) + " ";
    }
    return stack;
}

}  // namespace

using AllocationFaults = QuilletTest::ManagerFixture;
using Allocations = QuilletTest::ManagerFixture;

TEST_F(AllocationFaults, AFailedWriteLeavesTheCallStackAndTheFileWhole) {
    TempDir dir;
    auto journal = std::make_shared<Journal>();
    addLoggingDevice(new RecordingDevice(journal, "recorder"));
    auto* detailed = new FileLogger(dir / "detailed.log", new DetailedFormatter(), "detailed");
    detailed->EnableAutoFlush();
    addLoggingDevice(detailed);
    auto* buffered =
        new FileLogger(dir / "buffered.log", new NullFormatter(), "buffered", true, true, 2);
    buffered->EnableAutoFlush();
    addLoggingDevice(buffered);

    const std::string longName(100, 'n');  // beyond any short-string buffer
    AddToCallStack outer("outer.cpp", "outer", 1);
    const std::string stackBefore = StackSeenByAWrite(journal);

    int faults = 0;
    int written = 0;
    for (int round = 0; round < 3; ++round) {
        faults += FailEachAllocationInTurn(
            [&] { writeMessage(longName, longName, 7, 1, "text " + std::to_string(written)); },
            [&] { EXPECT_EQ(StackSeenByAWrite(journal), stackBefore); });
        ++written;
    }
    faults += FailEachAllocationInTurn([&] { AddToCallStack guard(longName, "inner", 2); },
                                       [&] { EXPECT_EQ(StackSeenByAWrite(journal), stackBefore); });
    EXPECT_EQ(StackSeenByAWrite(journal), stackBefore);
    EXPECT_GT(faults, 10);

    // Whole texts only: each file is a run of complete texts, and every
    // write that got through is there.
    removeLoggingDevice("recorder");
    removeLoggingDevice("detailed");
    removeLoggingDevice("buffered");
    // Every write here shows the guard's entry and its own.
    const auto blockWith = [](const std::string& message) {
        const std::string number = "[0-9]+";
        const QuilletTest::BlockEntry entry{"[a-z.]+", "[a-z]+", number};
        return QuilletTest::ExpectedBlockPattern(
            {"1", "[0-9 :-]+", number, number, {entry, entry}, message});
    };
    const std::string blocks = ReadFile(dir / "detailed.log");
    const std::regex block(blockWith("[a-z0-9 ]*"));
    EXPECT_TRUE(std::regex_match(blocks, std::regex("(?:" + blockWith("[a-z0-9 ]*") + ")*")))
        << blocks;
    const std::string bare = ReadFile(dir / "buffered.log");
    EXPECT_TRUE(std::regex_match(bare, std::regex("(text [0-9]|probe)*"))) << bare;
    for (int i = 0; i < written; ++i) {
        const std::string text = "text " + std::to_string(i);
        EXPECT_TRUE(std::regex_search(blocks, std::regex(blockWith(text)))) << text;
        EXPECT_NE(bare.find(text), std::string::npos) << text;
    }
    const auto count = std::distance(std::sregex_iterator(blocks.begin(), blocks.end(), block),
                                     std::sregex_iterator());
    std::cout << "allocation faults injected: " << faults << "; log files hold " << count
              << " whole blocks\n";
}

TEST_F(AllocationFaults, AFailedScopeOrWriteWithFieldsLeavesNoEntryNorFieldBehind) {
    auto journal = std::make_shared<Journal>();
    addLoggingDevice(new RecordingDevice(journal, "recorder"));
    const std::string longText(100, 'x');  // beyond any short-string buffer
    AddToCallStack outer("outer.cpp", "outer", 1);
    const std::string stackBefore = StackSeenByAWrite(journal);
    const int faults = FailEachAllocationInTurn(
        [&] {
            AddToCallStack guard(longText, "inner", 3, {{"key", longText}, {longText, "v"}});
            writeMessage("f", "g", 4, 1, "with fields", {{"own", longText}});
        },
        [&] {
            EXPECT_EQ(StackSeenByAWrite(journal), stackBefore);
            EXPECT_EQ(journal->formatted.back().fieldCount, 0u);
        });
    EXPECT_GT(faults, 2);
    EXPECT_EQ(StackSeenByAWrite(journal), stackBefore);
    EXPECT_EQ(journal->formatted.back().fieldCount, 0u);
}

// The levels that isLevelEnabled reads live in storage that a registration
// may replace; a registration that fails must leave them readable and as they were.
TEST_F(AllocationFaults, AFailedRegistrationLeavesTheAcceptedLevelsAsTheyWere) {
    auto journal = std::make_shared<Journal>();
    auto* first = new RecordingDevice(journal, "first");
    first->SetLevelRange(5, 5);
    addLoggingDevice(first);
    const int faults = FailEachAllocationInTurn(
        [&] {
            auto second = std::make_unique<RecordingDevice>(journal, "second");
            second->SetLevelRange(7, 7);
            addLoggingDevice(std::move(second));
        },
        [&] {
            EXPECT_TRUE(isLevelEnabled(5));
            EXPECT_FALSE(isLevelEnabled(7));
            EXPECT_EQ(queryLoggingDevice("second"), nullptr);
        });
    EXPECT_GT(faults, 2);
    EXPECT_TRUE(isLevelEnabled(5));
    EXPECT_TRUE(isLevelEnabled(7));
}

// A client's formatter of the older kind: it overrides FormatMessage only.
class ReturningFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override { return message.mMessage; }
};

TEST_F(Allocations, ASteadyWriteAllocatesOnlyBufferedTextsAndTheTextsFormattersReturn) {
    TempDir dir;
    // All longer than any short-string buffer, so that each copy would show.
    const std::string text(40, 't');
    const std::string files[] = {std::string(60, 'f') + "1.cpp", std::string(60, 'f') + "2.cpp"};
    const std::string funcs[] = {std::string(40, 'g') + "One", std::string(40, 'g') + "Two"};
    AddToCallStack outer(files[0], funcs[0], 1);
    int site = 0;
    // Writes from alternating call sites inside a guard, after as many to warm up.
    const auto allocationsPerWrite = [&] {
        constexpr int kWrites = 64;  // several batches of the buffered device
        const auto write = [&] {
            AddToCallStack inner(files[site], funcs[site], 20);
            writeMessage(files[site], funcs[site], 10 + site, 1, text);
            site ^= 1;
        };
        for (int i = 0; i < kWrites; ++i) write();
        const long before = gAllocations;
        for (int i = 0; i < kWrites; ++i) write();
        return static_cast<double>(gAllocations - before) / kWrites;
    };

    EXPECT_EQ(allocationsPerWrite(), 0.0) << "no device: stamping and the call stack only";
    addLoggingDevice(new FileLogger(dir / "plain.log", new NullFormatter(), "plain"));
    EXPECT_EQ(allocationsPerWrite(), 0.0) << "one unbuffered file device";
    addLoggingDevice(
        new FileLogger(dir / "buffered.log", new NullFormatter(), "buffered", true, true, 8));
    EXPECT_EQ(allocationsPerWrite(), 1.0) << "and one buffered file device";
    addLoggingDevice(new FileLogger(
        dir / "pattern.log",
        new PatternFormatter("%Y-%m-%d %H:%M:%S.%e %z [%l] %s:%#:%! %P/%t %v %%"), "pattern"));
    EXPECT_EQ(allocationsPerWrite(), 1.0) << "and one unbuffered file device with a pattern";
    addLoggingDevice(new FileLogger(dir / "detailed.log", new DetailedFormatter(), "detailed"));
    EXPECT_EQ(allocationsPerWrite(), 1.0) << "and one unbuffered detailed device";
    addLoggingDevice(new FileLogger(dir / "client.log", new ReturningFormatter(), "client"));
    EXPECT_EQ(allocationsPerWrite(), 2.0) << "and a client's formatter that returns its text";
    for (const char* name : {"plain", "buffered", "pattern", "detailed", "client"}) {
        queryLoggingDevice(name)->SetLevelRange(2, 2);
    }
    EXPECT_EQ(allocationsPerWrite(), 0.0) << "a level that no device accepts";
    queryLoggingDevice("plain")->EnableBacktrace(16, UINT32_MAX);
    EXPECT_EQ(allocationsPerWrite(), 0.0) << "a level kept by a full flight recorder";
    removeAllLoggingDevices();
}

TEST_F(Allocations, APrintfStyleWriteAllocatesNothingOnceItsStorageHasGrown) {
    TempDir dir;
    addLoggingDevice(new FileLogger(dir / "printf.log", new NullFormatter(), "printf"));
    const std::string text(2000, 'p');
    const auto write = [&text](int number) {
        writeMessageF("f.cpp", "func", 1, 1, "%d:%s|", number, text.c_str());
    };
    write(99);  // the thread's storage grows to the longest text
    const long before = gAllocations;
    for (int i = 1; i <= 64; ++i) write(i);
    EXPECT_EQ(gAllocations - before, 0);
    removeAllLoggingDevices();
    std::string expected = "99:" + text + "|";
    for (int i = 1; i <= 64; ++i) expected += std::to_string(i) + ":" + text + "|";
    EXPECT_TRUE(ReadFile(dir / "printf.log") == expected);
}
