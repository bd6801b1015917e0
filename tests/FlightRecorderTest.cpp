// The flight recorder: a device's ring of the messages below its range,
// written before a message at the trigger level, on demand, or never. Built
// twice: once as it is, once in thread-safe mode (FlightRecorderThreadsTest).
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;
using Events = std::vector<std::string>;

namespace {

// Register makes this the low end of the range, so 299 is held by the ring while 300 is written at
// once.
constexpr std::uint32_t kLowest = 300;
constexpr std::uint32_t kTrigger = 500;

struct FlightRecorderTest : QuilletTest::ManagerFixture {
    // Shared by all devices of a test, so one events list shows the order of writes across them.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    // Takes [300, max]; keeps `ring` messages below 300 for a trigger at 500.
    RecordingDevice* Register(std::size_t ring, const std::string& name = "d") {
        // Handed over to addLoggingDevice below; tests use the returned pointer only to change
        // settings and never delete it.
        auto* device = new RecordingDevice(journal, name);
        device->SetLevelRange(kLowest, UINT32_MAX);
        device->EnableBacktrace(ring, kTrigger);
        addLoggingDevice(device);
        return device;
    }
    // The fixed file name and line number are what the call stack test expects to find in a held
    // message.
    static void Write(std::uint32_t level, const std::string& text) {
        writeMessage("file.cpp", "func", 7, level, text);
    }
};

TEST_F(FlightRecorderTest, WritesTheNewestHeldMessagesOldestFirstBeforeTheTriggerThenHoldsNone) {
    Register(3);
    Write(100, "a");
    Write(200, "b");
    Write(100, "c");
    Write(299, "d");  // the ring is full: "a" goes
    Write(300, "taken");
    // Level 300 is in range but below the trigger at 500, so it is written alone and the held
    // messages stay where they are.
    EXPECT_EQ(journal->events, (Events{"d:taken"}));
    Write(kTrigger, "trigger");
    Write(kTrigger + 1, "again");  // the ring is empty now
    EXPECT_EQ(journal->events, (Events{"d:taken", "d:b", "d:c", "d:d", "d:trigger", "d:again"}));
    // Each held message keeps its own level.
    ASSERT_EQ(journal->formatted.size(), 6U);
    // Index 0 is "taken", so 1 to 3 are the drained "b", "c" and "d", written at 200, 100 and 299.
    EXPECT_EQ(journal->formatted[1].level, 200U);
    EXPECT_EQ(journal->formatted[3].level, 299U);
}

TEST_F(FlightRecorderTest, MakesTheRecordedLevelsEnabledOnlyWhileItRecords) {
    RecordingDevice* device = Register(4);
    // Level 0 is far below the range, yet it has to count as enabled, or callers that ask first
    // would never produce the messages the ring is meant to hold.
    EXPECT_TRUE(isLevelEnabled(0));
    EXPECT_TRUE(isLevelEnabled(kLowest - 1));
    // The trigger at 500 now lies above the range; recording of the low levels goes on regardless.
    device->SetLevelRange(kLowest, 400);
    EXPECT_TRUE(isLevelEnabled(0));
    EXPECT_FALSE(isLevelEnabled(401));  // above the range is not recorded
    device->DisableBacktrace();
    EXPECT_FALSE(isLevelEnabled(kLowest - 1));
    EXPECT_TRUE(isLevelEnabled(kLowest));
    EXPECT_EQ(device->BacktraceCapacity(), 0U);
    // Recording can be switched on again after it was disabled, and the enabled levels have to
    // follow.
    device->EnableBacktrace(2, kTrigger);
    EXPECT_TRUE(isLevelEnabled(1));
}

TEST_F(FlightRecorderTest, KeepsEachMessagesCallStackAndStampAsItWasWhenRecorded) {
    Register(4);
    {
        // The scope ends before the trigger is written. By the time of the drain "outer" has left
        // the live stack, so the held message must carry its own copy of it.
        const AddToCallStack scope("outer.cpp", "outer", 11);
        Write(100, "inside");
    }
    Write(kTrigger, "trigger");
    ASSERT_EQ(journal->formatted.size(), 2U);
    const QuilletTest::Seen& held = journal->formatted[0];
    EXPECT_EQ(held.text, "inside");
    ASSERT_EQ(held.callStack.size(), 2U);
    EXPECT_EQ(held.callStack[0].mFuncName, "outer");
    EXPECT_EQ(held.callStack[1].mFileName, "file.cpp");
    EXPECT_EQ(held.callStack[1].mLineNo, 7U);
    // The trigger was written outside the scope and has only its own call site.
    EXPECT_EQ(journal->formatted[1].callStack.size(), 1U);
    EXPECT_NE(held.dateTime.mYear, 0U);
    EXPECT_EQ(held.threadID, journal->formatted[1].threadID);
}

TEST_F(FlightRecorderTest, DumpsEveryDevicesRingOnDemandAndABufferedDeviceBatchesThem) {
    Register(4, "plain");
    // The last argument matches the three messages written below, which is why they come out as a
    // single batch.
    auto* buffered = new RecordingDevice(journal, "buffered", true, true, 3);
    buffered->SetLevelRange(kLowest, UINT32_MAX);
    buffered->EnableBacktrace(4, kTrigger);
    addLoggingDevice(buffered);
    Write(100, "a");
    Write(100, "b");
    Write(100, "c");
    dumpBacktraces();
    EXPECT_EQ(journal->events, (Events{"plain:a", "plain:b", "plain:c", "buffered:batch(a,b,c)"}));
    dumpBacktraces();  // nothing held any more
    Write(kTrigger, "t");
    // Four events came from the first dump and the second added none. The fifth is "plain:t"; the
    // buffered device has only one message waiting, too few for a batch, so it adds no event.
    EXPECT_EQ(journal->events.size(), 5U);
    EXPECT_EQ(journal->events.back(), "plain:t");
}

TEST_F(FlightRecorderTest, CutsATextOver64KiBWithAMarkOfItsLength) {
    Register(2);
    const std::string longText(100000, 'x');
    Write(100, longText);
    Write(kTrigger, "t");
    ASSERT_EQ(journal->formatted.size(), 2U);
    const std::string& held = journal->formatted[0].text;
    // The mark comes on top of the bound: 65536 bytes of text are kept, then 24 more tell the
    // original length.
    EXPECT_EQ(held, std::string(64 * 1024, 'x') + " [cut from 100000 bytes]");
}

TEST_F(FlightRecorderTest, TreatsZeroAsOffAndAllowsAHugeRingThatHoldsOnlyWhatWasWritten) {
    RecordingDevice* device = Register(1000000);
    // The capacity reports the limit asked for, not the number of messages held, which is two at
    // the drain below.
    EXPECT_EQ(device->BacktraceCapacity(), 1000000U);
    Write(100, "a");
    Write(100, "b");
    Write(kTrigger, "t");
    EXPECT_EQ(journal->events, (Events{"d:a", "d:b", "d:t"}));
    // A capacity of 0 acts like DisableBacktrace: "dropped" never shows up, and "t2" is the only
    // event added to the three before.
    device->EnableBacktrace(0, kTrigger);
    EXPECT_EQ(device->BacktraceCapacity(), 0U);
    Write(100, "dropped");
    Write(kTrigger, "t2");
    EXPECT_EQ(journal->events.back(), "d:t2");
    EXPECT_EQ(journal->events.size(), 4U);
}

TEST_F(FlightRecorderTest, ResizedKeepsTheNewestMessages) {
    RecordingDevice* device = Register(4);
    for (const char* text : {"a", "b", "c", "d"}) Write(100, text);
    // Shrinking from 4 to 2 leaves "c" and "d"; "e" then pushes out "c", so the drain gives "d"
    // and "e".
    device->EnableBacktrace(2, kTrigger);
    Write(100, "e");
    Write(kTrigger, "t");
    EXPECT_EQ(journal->events, (Events{"d:d", "d:e", "d:t"}));
}

TEST_F(FlightRecorderTest, DisabledFromInsideItsOwnDrainFinishesTheDrain) {
    RecordingDevice* device = Register(4);
    Write(100, "a");
    Write(100, "b");
    // The hook runs during the device's own write, so the ring is switched off while "b" is still
    // due. The drain must not lose "b" or touch storage that has gone.
    device->onWrite = [device] { device->DisableBacktrace(); };
    Write(kTrigger, "t");
    EXPECT_EQ(journal->events, (Events{"d:a", "d:b", "d:t"}));
    EXPECT_EQ(device->BacktraceCapacity(), 0U);
}

TEST_F(FlightRecorderTest, ATriggerFromAnotherThreadWritesWhatThisThreadRecorded) {
    if (!isThreadSafeLoggingEnabled()) GTEST_SKIP() << "thread-safe mode only";
    Register(8);
    Write(100, "mine 1");
    Write(100, "mine 2");
    // The ring belongs to the device and not to the writing thread. Joining at once makes it sure
    // that the trigger is written before the journal is read.
    std::thread([] { Write(kTrigger, "theirs"); }).join();
    EXPECT_EQ(journal->events, (Events{"d:mine 1", "d:mine 2", "d:theirs"}));
}

TEST_F(FlightRecorderTest, RecordsAndTriggersFromManyThreadsAtOnceWithinItsBound) {
    if (!isThreadSafeLoggingEnabled()) GTEST_SKIP() << "thread-safe mode only";
    constexpr std::size_t kRing = 16;
    Register(kRing);
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // The last of every 50 messages is a trigger, so each thread writes 10 triggers
                // and 490 messages for the ring.
                Write(i % 50 == 49 ? kTrigger : 100, t % 2 == 0 ? "low" : "x");
            }
        });
    }
    // After the joins nobody else writes, so the final dump and the reading of the journal need no
    // lock.
    for (std::thread& thread : threads) thread.join();
    dumpBacktraces();
    // Every trigger is written once, after at most a ring's worth of held ones.
    std::size_t triggers = 0;
    // Length of the current run of held messages; a trigger ends the run, and the final dump forms
    // the last one.
    std::size_t heldInARow = 0;
    for (const QuilletTest::Seen& seen : journal->formatted) {
        if (seen.level == kTrigger) {
            ++triggers;
            heldInARow = 0;
        } else {
            // The increment sits inside the assertion, which evaluates its argument once.
            EXPECT_LE(++heldInARow, kRing);
        }
    }
    // 8 threads with 10 triggers each make 80.
    EXPECT_EQ(triggers, std::size_t{kThreads} * (kEach / 50));
}

}  // namespace
