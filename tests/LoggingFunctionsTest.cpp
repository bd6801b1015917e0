// The free functions, the call-stack guard and the shorthand macros.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;

// These tests drive the library's free functions, the AddToCallStack guard and the QUILLET_
// macros, and read the outcome from a Journal shared with a RecordingDevice named "rec". SetUp
// registers that device with the process-wide manager, so a write made while logging is on ends up
// in journal->formatted, and LastStack turns its call stack into text to compare. Logging has to
// be on when SetUp runs, because a device added while it is off is refused. The assertions here
// pin that a guard can be assigned but not copy-constructed: a copy would bring a second
// destructor, and so a second pop, for one push.
static_assert(!std::is_copy_constructible_v<AddToCallStack>);
static_assert(std::is_copy_assignable_v<AddToCallStack>);

namespace {

struct FunctionsTest : QuilletTest::ManagerFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // The manager owns the device from here on, and removing it deletes it, which the journal
    // records as "~rec". The journal is shared, so its entries stay readable after that.
    void SetUp() override { addLoggingDevice(new RecordingDevice(journal, "rec")); }

    // The call stack of the last message, as "func:line" entries.
    std::vector<std::string> LastStack() const {
        std::vector<std::string> entries;
        for (const CallInfo& entry : journal->formatted.back().callStack) {
            entries.push_back(entry.mFuncName + ":" + std::to_string(entry.mLineNo));
        }
        return entries;
    }
};

using Stack = std::vector<std::string>;
using LoggingSwitch = QuilletTest::ManagerFixture;

}  // namespace

TEST(LoggingSwitchFresh, IsOnInAFreshProcess) {
    QuilletTest::TempDir dir;
    // A separate process is needed because tests in this one may already have moved the switch.
    const auto result =
        QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"device"}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput.substr(0, 3), "on ");
}

#ifdef QUILLET_EXPECT_START_THREAD_SAFE
// A library built with QUILLET_START_THREAD_SAFE is in thread-safe mode
// before the program's first call; by default it is not.
TEST(ModeFresh, StartsAsTheLibraryWasBuilt) {
    EXPECT_EQ(isThreadSafeLoggingEnabled(), QUILLET_EXPECT_START_THREAD_SAFE != 0);
}
#endif

TEST_F(LoggingSwitch, IsOnAfterTheFixtureAndFollowsTheLastCall) {
    EXPECT_TRUE(isLoggingEnabled());
    disableLogging();
    EXPECT_FALSE(isLoggingEnabled());
    // The free functions and the manager share one switch; the manager merely reports it with the
    // opposite sense.
    EXPECT_TRUE(LoggingManager::Instance().isDisabled());
    // Two calls to disable followed by one to enable must leave logging on, which a nesting
    // counter would not.
    disableLogging();
    enableLogging();
    EXPECT_TRUE(isLoggingEnabled());
}

TEST_F(FunctionsTest, ForwardToTheManager) {
    writeMessage("f.cpp", "fn", 9, 4, "text");
    ASSERT_EQ(journal->formatted.size(), 1U);
    EXPECT_EQ(journal->formatted[0].level, 4U);
    EXPECT_EQ(LastStack(), (Stack{"fn:9"}));
    EXPECT_EQ(journal->formatted[0].callStack[0].mFileName, "f.cpp");

    AbstractLoggingDevice* device = queryLoggingDevice("rec");
    ASSERT_NE(device, nullptr);
    auto* second = new RecordingDevice(journal, "second");
    addLoggingDevice(second);
    addLoggingDevice(nullptr);
    EXPECT_EQ(queryLoggingDevice("second"), second);
    removeLoggingDevice(second);
    removeLoggingDevice("rec");
    EXPECT_EQ(queryLoggingDevice("rec"), nullptr);
    // The destructor entries show that removal by pointer and by name both delete the device, in
    // the order of the calls. The null device left no trace.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"rec:text", "~second", "~rec"}));
}

TEST_F(FunctionsTest, WhileDisabledNothingIsWrittenAddedOrRemoved) {
    disableLogging();
    writeMessage("f", "fn", 1, 1, "dropped");
    // A refused device stays with the caller, so it can live on the stack. It is destroyed only
    // after the last check, which is why the event list can still be empty there.
    RecordingDevice refused(journal, "refused");
    addLoggingDevice(&refused);
    removeLoggingDevice("rec");
    EXPECT_NE(queryLoggingDevice("rec"), nullptr);
    EXPECT_EQ(queryLoggingDevice("refused"), nullptr);
    EXPECT_TRUE(journal->events.empty());
}

TEST_F(FunctionsTest, AGuardPutsItsEntryBeforeTheWritesOwn) {
    writeMessage("f", "plain", 1, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"plain:1"}));
    {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the write.
        AddToCallStack guard("g.cpp", "guarded", 10);
        writeMessage("f", "inside", 11, 1, "m");
        EXPECT_EQ(LastStack(), (Stack{"guarded:10", "inside:11"}));
        EXPECT_EQ(journal->formatted.back().callStack[0].mFileName, "g.cpp");
    }
    writeMessage("f", "after", 12, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"after:12"}));
}

TEST_F(FunctionsTest, NestedGuardsAppearOutermostFirst) {
    AddToCallStack outer("f", "outer", 1);
    {
        AddToCallStack inner("f", "inner", 2);
        writeMessage("f", "write", 3, 1, "m");
        EXPECT_EQ(LastStack(), (Stack{"outer:1", "inner:2", "write:3"}));
    }
    writeMessage("f", "write", 4, 1, "m");
    // The inner guard popped its entry at the end of its block, while the outer one keeps its
    // entry until the test ends.
    EXPECT_EQ(LastStack(), (Stack{"outer:1", "write:4"}));
}

// In thread-safe mode a guard pushes and pops whatever the switch (another
// thread may flip it), so the expected stacks differ where the switch moved.
TEST_F(FunctionsTest, GuardsFollowTheSwitchAtConstructionAndAtDestruction) {
    const bool threadSafe = isThreadSafeLoggingEnabled();
    // The return type is deduced as a value, so the caller gets a copy and not a reference to one
    // of the temporary stacks passed in.
    auto expect = [&](const Stack& single, const Stack& safe) {
        return threadSafe ? safe : single;
    };
    {
        disableLogging();
        AddToCallStack ignored("f", "ignored", 1);
        enableLogging();
        disableLogging();
    }
    enableLogging();
    writeMessage("f", "write", 2, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"write:2"})) << "pushed and popped while off";

    {
        // Pushed while on, destroyed while off: in single-thread mode the pop is skipped and
        // "stays:3" is left behind for the following steps.
        AddToCallStack stays("f", "stays", 3);
        disableLogging();
    }
    enableLogging();
    writeMessage("f", "write", 4, 1, "m");
    EXPECT_EQ(LastStack(), expect({"stays:3", "write:4"}, {"write:4"})) << "popped while off";

    {
        // In single-thread mode the stack is now stays, enclosing. "late" is not pushed because
        // logging is off, but its destructor runs with logging on and pops "enclosing", leaving
        // "stays". In thread-safe mode "late" is pushed and pops itself.
        AddToCallStack enclosing("f", "enclosing", 5);
        {
            disableLogging();
            AddToCallStack late("f", "late", 6);
            enableLogging();
        }  // single-thread: pops the enclosing guard's entry
        writeMessage("f", "write", 7, 1, "m");
        EXPECT_EQ(LastStack(), expect({"stays:3", "write:7"}, {"enclosing:5", "write:7"}));
    }  // single-thread: pops the stale entry of "stays"
    writeMessage("f", "write", 8, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"write:8"}));
    {
        disableLogging();
        AddToCallStack unpaired("f", "unpaired", 9);
        enableLogging();
    }  // single-thread: pops on an empty call stack, so nothing happens
    writeMessage("f", "write", 10, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"write:10"}));
}

TEST_F(FunctionsTest, AssigningGuardsChangesNothing) {
    AddToCallStack first("f", "first", 1);
    AddToCallStack second("f", "second", 2);
    // Assignment neither pushes nor pops. Each guard still pops once when destroyed, so the two
    // pushes stay balanced.
    first = second;
    writeMessage("f", "write", 3, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"first:1", "second:2", "write:3"}));
}

namespace {
// Each macro and the line it reports on one line.
// clang-format off
void MarkedFunction(std::uint32_t& scopeLine, std::uint32_t& logLine) {
    QUILLET_SCOPE(); scopeLine = __LINE__;
    QUILLET_LOG(5, "from the macro"); logLine = __LINE__;
}
// clang-format on
}  // namespace

TEST_F(FunctionsTest, ShorthandFillsInFileFunctionAndLine) {
    std::uint32_t scopeLine = 0;
    std::uint32_t logLine = 0;
    MarkedFunction(scopeLine, logLine);
    ASSERT_EQ(journal->formatted.size(), 1U);
    const auto& seen = journal->formatted[0];
    EXPECT_EQ(seen.text, "from the macro");
    EXPECT_EQ(seen.level, 5U);
    ASSERT_EQ(seen.callStack.size(), 2U);
    for (const CallInfo& entry : seen.callStack) {
        EXPECT_EQ(entry.mFileName, __FILE__);
        EXPECT_EQ(entry.mFuncName, "MarkedFunction");
    }
    // The scope's entry comes first because its guard was constructed before the log statement
    // ran, and it is still alive then.
    EXPECT_EQ(seen.callStack[0].mLineNo, scopeLine);
    EXPECT_EQ(seen.callStack[1].mLineNo, logLine);

    writeMessage("f", "after", 1, 1, "m");
    EXPECT_EQ(LastStack(), (Stack{"after:1"})) << "the macro's guard ended with its scope";
}

namespace {
// clang-format off
void LogFromOneSite() { QUILLET_LOG(1, "site"); }
void StreamFromOneSite() { QUILLET_STREAM(1) << "stream"; }
// clang-format on
}  // namespace

// A call site's names are kept between its writes; whatever else wrote or
// was marked in between, each write still shows its own site.
TEST_F(FunctionsTest, EveryWriteShowsItsOwnSiteWhateverWroteBetween) {
    // The cases are a plain write, a guard without a write, a guard around a write, a write from
    // another macro site, and nothing at all.
    const std::function<void()> between[] = {
        [] { writeMessage("other.cpp", "other", 7, 1, "o"); },
        [] { const AddToCallStack guard("guard.cpp", "guarded", 3); },
        [] {
            const AddToCallStack guard("guard.cpp", "guarded", 3);
            writeMessage("other.cpp", "other", 7, 1, "o");
        },
        [] { StreamFromOneSite(); },
        [] {},
    };
    for (const auto& write : between) {
        // The second round meets a site that has already written and been interrupted in the same
        // way.
        for (int round = 0; round < 2; ++round) {
            LogFromOneSite();
            write();
            LogFromOneSite();
        }
    }
    std::size_t fromSite = 0;
    for (const auto& seen : journal->formatted) {
        ASSERT_FALSE(seen.callStack.empty());
        const CallInfo& top = seen.callStack.back();
        if (seen.text == "site" || seen.text == "stream") {
            ++fromSite;
            EXPECT_EQ(top.mFileName, __FILE__);
            EXPECT_EQ(top.mFuncName, seen.text == "site" ? "LogFromOneSite" : "StreamFromOneSite");
            EXPECT_EQ(seen.callStack.size(), 1U);
        } else {
            EXPECT_EQ(top.mFileName, "other.cpp");
        }
    }
    // Five cases times two rounds times two writes give 20 "site" messages, and the stream case
    // adds one "stream" message per round, so 22.
    EXPECT_EQ(fromSite, 5U * 2 * 2 + 2);
}

namespace {
int evaluations = 0;
int Counted(int value) {
    ++evaluations;
    return value;
}
// clang-format off
void StreamingFunction(std::uint32_t& line) {
    QUILLET_STREAM(3) << "a = " << Counted(10) << " b = " << 15.3; line = __LINE__;
}
// clang-format on
}  // namespace

TEST_F(FunctionsTest, StreamShorthandWritesWhenTheStatementEndsAndEvaluatesNothingWhileOff) {
    evaluations = 0;  // the counter outlives a test run by --gtest_repeat
    std::uint32_t line = 0;
    StreamingFunction(line);
    ASSERT_EQ(journal->formatted.size(), 1U);
    const auto& seen = journal->formatted[0];
    EXPECT_EQ(seen.text, "a = 10 b = 15.3");
    EXPECT_EQ(seen.level, 3U);
    ASSERT_EQ(seen.callStack.size(), 1U);
    EXPECT_EQ(seen.callStack[0].mFileName, __FILE__);
    EXPECT_EQ(seen.callStack[0].mFuncName, "StreamingFunction");
    EXPECT_EQ(seen.callStack[0].mLineNo, line);
    EXPECT_EQ(evaluations, 1);

    disableLogging();
    // The second call passes through the same statement with logging off, so an unchanged count
    // shows that Counted was skipped along with the write.
    StreamingFunction(line);
    enableLogging();
    EXPECT_EQ(evaluations, 1) << "the operands must not be evaluated while logging is off";
    EXPECT_EQ(journal->formatted.size(), 1U);

    // Without braces the macro has to act as a single statement; if it expanded to two, the else
    // would have no if to belong to and the test would not compile.
    if (evaluations == 1)
        QUILLET_STREAM(1) << "in an if";
    else
        FAIL();
    EXPECT_EQ(journal->formatted.back().text, "in an if");
}
