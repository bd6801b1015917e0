// The manager: stamping, dispatch, registration, lookup, the switch and the
// call stack. The fixture puts the manager back after every test.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;
using Events = std::vector<std::string>;

namespace {

// The tests call the process-wide LoggingManager and read back from a shared Journal what it did
// with its devices. Register hands a new RecordingDevice to the manager, and Write sends it a
// message from a fixed place. The journal's events hold outputs as "name:text" and destructions as
// "~name" in the order they happened, and formatted holds the stamped messages, so both can be
// checked after a device is gone. Later tests use a buffered device that removes itself and a
// FileLogger written to from other threads. Devices must be registered while logging is on, or the
// manager refuses them.
struct ManagerTest : QuilletTest::ManagerFixture {
    LoggingManager& manager = LoggingManager::Instance();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    // The returned pointer is valid only until the device is removed, since the manager then
    // deletes it.
    RecordingDevice* Register(const std::string& name) {
        auto* device = new RecordingDevice(journal, name);
        manager.AddDevice(device);
        return device;
    }
    // File, function and level are fixed, so the write's own entry in the call stack has the
    // function name "func".
    void Write(const std::string& text, std::uint32_t line = 1) {
        manager.WriteMessage("file.cpp", "func", line, 1, text);
    }
};

bool SameEntry(const CallInfo& entry, const std::string& file, const std::string& func,
               std::uint32_t line) {
    return entry.mFileName == file && entry.mFuncName == func && entry.mLineNo == line;
}

}  // namespace

TEST_F(ManagerTest, StampsOneMessageAndHandsTheSameObjectToEveryDevice) {
    Register("a");
    Register("b");
    manager.PushFunction("outer.cpp", "outer", 3);
    const std::time_t before = std::time(nullptr);
    manager.WriteMessage("w.cpp", "writer", 42, 7, "hello");

    ASSERT_EQ(journal->formatted.size(), 2U);
    const auto& seen = journal->formatted[0];
    EXPECT_EQ(seen.text, "hello");
    EXPECT_EQ(seen.level, 7U);
    EXPECT_EQ(seen.processID, getCurrentProcessID());
    EXPECT_EQ(seen.threadID, getCurrentThreadID());
    ASSERT_EQ(seen.callStack.size(), 2U);
    EXPECT_TRUE(SameEntry(seen.callStack[0], "outer.cpp", "outer", 3));
    EXPECT_TRUE(SameEntry(seen.callStack[1], "w.cpp", "writer", 42));
    // The result is copied because localtime returns a pointer to storage that a later call may
    // overwrite.
    const std::tm local = *std::localtime(&before);
    // tm_year counts from 1900, so a value of 100 must be stamped as the full year 2000.
    EXPECT_EQ(seen.dateTime.mYear, local.tm_year + 1900);

    const auto& other = journal->formatted[1];
    // Equal addresses show that both devices were given the same message object and not a copy
    // each.
    EXPECT_EQ(other.address, seen.address);
    EXPECT_EQ(other.dateTime.mMilliSeconds, seen.dateTime.mMilliSeconds);
    EXPECT_EQ(other.dateTime.mSecond, seen.dateTime.mSecond);
}

#ifndef _WIN32
TEST_F(ManagerTest, StampsTheUtcOffsetOfTheLocalTime) {
    // Zones written out in full, so no zone data files are needed.
    struct Zone {
        const char* tz;
        std::int32_t minutesEastOfUtc;
    };
    // A TZ string gives the offset west of UTC, so the sign flips: "XXX-05:30" is 5 * 60 + 30 =
    // 330 minutes east, and "ZZZ+09:45" is -(9 * 60 + 45) = -585.
    const Zone zones[] = {{"UTC", 0}, {"XXX-05:30", 330}, {"YYY+03", -180}, {"ZZZ+09:45", -585}};
    const char* previous = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    Register("a");
    for (const Zone& zone : zones) {
        setenv("TZ", zone.tz, 1);
        // Makes the C library read the changed TZ; conversions to local time need not notice it
        // otherwise.
        tzset();
        Write(zone.tz);
        EXPECT_EQ(journal->formatted.back().utcOffsetMinutes, zone.minutesEastOfUtc) << zone.tz;
    }
    // An unset TZ differs from an empty one, so it is unset again and not set to the empty copy.
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
#endif

TEST_F(ManagerTest, RemovesTheWritesOwnEntryAfterDispatch) {
    Register("a");
    manager.PushFunction("outer.cpp", "outer", 3);
    Write("x");
    // This pop must hit "outer". Had the entry of x been left on the stack, the pop would have
    // taken that one, and y would show two entries.
    manager.PopFunction();
    Write("y");
    ASSERT_EQ(journal->formatted.size(), 2U);
    EXPECT_EQ(journal->formatted[1].callStack.size(), 1U);
}

TEST_F(ManagerTest, OffersMessagesInRegistrationOrderSkippingDisabledDevices) {
    Register("first");
    // A disabled device stays registered and is merely passed over.
    Register("second")->Disable();
    Register("third");
    Write("m");
    EXPECT_EQ(journal->events, (Events{"first:m", "third:m"}));
}

TEST_F(ManagerTest, IgnoresNullAndAlreadyRegisteredDevices) {
    manager.AddDevice(nullptr);
    RecordingDevice* device = Register("once");
    manager.AddDevice(device);
    Write("m");
    EXPECT_EQ(journal->events, (Events{"once:m"}));
    manager.RemoveDevice(device);
    EXPECT_EQ(journal->events, (Events{"once:m", "~once"})) << "deleted exactly once";
    EXPECT_EQ(manager.QueryDevice("once"), nullptr);
}

TEST_F(ManagerTest, FirstOfTwoSameNamedDevicesWinsLookupAndRemoval) {
    RecordingDevice* first = Register("twin");
    RecordingDevice* second = Register("twin");
    EXPECT_EQ(manager.QueryDevice("twin"), first);
    // Removal by name takes the first match only, after which a lookup finds the second device.
    manager.RemoveDevice("twin");
    EXPECT_EQ(journal->events, (Events{"~twin"}));
    EXPECT_EQ(manager.QueryDevice("twin"), second);
    manager.RemoveDevice("twin");
    EXPECT_EQ(manager.QueryDevice("twin"), nullptr);
    EXPECT_EQ(journal->events.size(), 2U);
}

TEST_F(ManagerTest, NamesMatchExactlyOrNotAtAll) {
    RecordingDevice* device = Register("Console");
    for (const char* near : {"console", "CONSOLE", "Console ", " Console", "Consol", ""}) {
        EXPECT_EQ(manager.QueryDevice(near), nullptr) << '"' << near << '"';
        manager.RemoveDevice(near);
    }
    EXPECT_EQ(manager.QueryDevice("Console"), device);
    // An empty event list shows that none of the near misses deleted the device.
    EXPECT_TRUE(journal->events.empty());
}

TEST_F(ManagerTest, RemovingAnUnregisteredPointerLeavesItAlone) {
    Register("kept");
    // It lives on the stack, so the manager must not delete a pointer that it does not hold.
    RecordingDevice stranger(journal, "stranger");
    manager.RemoveDevice(&stranger);
    // The cast names the overload that takes a pointer, beside the one that takes a name.
    manager.RemoveDevice(static_cast<AbstractLoggingDevice*>(nullptr));
    Write("m");
    EXPECT_EQ(journal->events, (Events{"kept:m"}));
}

TEST_F(ManagerTest, WhileDisabledOnlyLookupsAndTheSwitchWork) {
    RecordingDevice* registered = Register("registered");
    manager.PushFunction("f", "scope", 1);
    manager.DisableLogging();
    EXPECT_TRUE(manager.isDisabled());

    RecordingDevice refused(journal, "refused");  // stays ours: destroyed at scope end
    manager.AddDevice(&refused);
    manager.RemoveDevice("registered");
    manager.RemoveDevice(registered);
    // If only the push took effect, the later message would hold three entries, and if only the
    // pop did, one. The two expected below mean that neither did so alone.
    manager.PushFunction("f", "ignored", 2);
    manager.PopFunction();
    Write("dropped");
    EXPECT_EQ(manager.QueryDevice("registered"), registered);
    EXPECT_EQ(manager.QueryDevice("refused"), nullptr);
    EXPECT_TRUE(journal->events.empty());

    manager.setIsDisabled(false);
    Write("kept");
    ASSERT_EQ(journal->formatted.size(), 1U);
    EXPECT_EQ(journal->formatted[0].text, "kept");
    ASSERT_EQ(journal->formatted[0].callStack.size(), 2U);
    EXPECT_EQ(journal->formatted[0].callStack[0].mFuncName, "scope");
}

TEST_F(ManagerTest, SwitchingIsAFlagNotACount) {
    EXPECT_FALSE(manager.isDisabled());
    manager.DisableLogging();
    manager.DisableLogging();
    manager.EnableLogging();
    EXPECT_FALSE(manager.isDisabled());
    manager.setIsDisabled(true);
    EXPECT_TRUE(manager.isDisabled());
}

TEST_F(ManagerTest, PushAndPopAcrossSwitching) {
    Register("d");
    manager.PopFunction();  // empty: nothing happens
    manager.PushFunction("f", "outer", 1);
    manager.PushFunction("f", "inner", 2);
    manager.DisableLogging();
    manager.PopFunction();  // ignored: inner stays
    manager.PushFunction("f", "unseen", 3);
    manager.EnableLogging();
    manager.PopFunction();  // removes inner, the entry below the unseen push
    Write("m");
    ASSERT_EQ(journal->formatted.size(), 1U);
    const auto& stack = journal->formatted[0].callStack;
    ASSERT_EQ(stack.size(), 2U);
    EXPECT_EQ(stack[0].mFuncName, "outer");
    EXPECT_EQ(stack[1].mFuncName, "func");
}

TEST_F(ManagerTest, ADeviceThatSwitchesLoggingOffDoesNotStopTheDispatch) {
    // The hook runs inside the device's output, so the switch flips halfway through the dispatch
    // of m.
    Register("switcher")->onWrite = [this] { manager.DisableLogging(); };
    Register("after");
    manager.PushFunction("f", "outer", 1);
    Write("m");
    EXPECT_EQ(journal->events, (Events{"switcher:m", "after:m"}));
    manager.EnableLogging();
    Write("n");
    // Two devices times two messages give four entries, and the last is n as "after" saw it:
    // "outer" plus the write's own entry. An entry of m left behind because logging was off at the
    // end would make it three.
    ASSERT_EQ(journal->formatted.size(), 4U);
    EXPECT_EQ(journal->formatted[3].callStack.size(), 2U) << "the entry of m was removed";
}

TEST_F(ManagerTest, ADeviceThatThrowsStopsTheDispatchButRestoresTheCallStack) {
    Register("first");
    Register("thrower")->onWrite = [] { throw std::runtime_error("device failed"); };
    Register("last");
    try {
        Write("m");
        FAIL() << "the exception must reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "device failed");
    }
    // The thrower's output is journalled although its hook threw, and "last" never got its turn.
    EXPECT_EQ(journal->events, (Events{"first:m", "thrower:m"}));

    // Without the thrower the next write can run to its end, which shows the state that the failed
    // one left behind.
    manager.RemoveDevice("thrower");
    Write("n");
    ASSERT_EQ(journal->formatted.back().text, "n");
    EXPECT_EQ(journal->formatted.back().callStack.size(), 1U) << "no stale frame of m";
}

TEST_F(ManagerTest, ADeviceMayRemoveItselfDuringItsOwnOutput) {
    Register("first");
    // The device's own code is still running when it asks to be removed, so the deletion has to
    // wait: "~quitter" comes only after "last:m".
    Register("quitter")->onWrite = [this] { manager.RemoveDevice("quitter"); };
    Register("last");
    Write("m");
    EXPECT_EQ(journal->events, (Events{"first:m", "quitter:m", "last:m", "~quitter"}));
    EXPECT_EQ(manager.QueryDevice("quitter"), nullptr);
    Write("n");
    // Four events came from m and its removal, and n adds one each for "first" and "last".
    EXPECT_EQ(journal->events.size(), 6U);
    EXPECT_EQ(journal->events.back(), "last:n");
}

TEST_F(ManagerTest, ADeviceMayRemoveOthersDuringItsOutput) {
    RecordingDevice* earlier = Register("earlier");
    RecordingDevice* remover = Register("remover");
    Register("later");
    Register("kept");
    // "later" is removed before its turn and so does not receive m, while "earlier" already has.
    // Both are deleted after the dispatch, in the order of the removals and not of registration.
    remover->onWrite = [this, earlier] {
        manager.RemoveDevice("later");
        manager.RemoveDevice(earlier);
        manager.RemoveDevice("later");  // already gone: nothing more happens
    };
    Write("m");
    EXPECT_EQ(journal->events, (Events{"earlier:m", "remover:m", "kept:m", "~later", "~earlier"}));
    // The hook holds a pointer to "earlier", which is deleted by now, so it must not run again for
    // n.
    remover->onWrite = nullptr;
    Write("n");
    EXPECT_EQ(journal->events.back(), "kept:n");
}

TEST_F(ManagerTest, ADeviceAddedDuringDispatchReceivesTheNextMessage) {
    RecordingDevice* adder = Register("adder");
    adder->onWrite = [this, adder] {
        adder->onWrite = nullptr;
        manager.AddDevice(new RecordingDevice(journal, "added"));
    };
    Write("m");
    Write("n");
    // "added" was registered while m was being handed out and is absent from that dispatch; it
    // joins after "adder" for n.
    EXPECT_EQ(journal->events, (Events{"adder:m", "adder:n", "added:n"}));
}

TEST_F(ManagerTest, ADeviceRemovedDuringDispatchCannotBeRegisteredAgainBeforeItIsDeleted) {
    RecordingDevice* quitter = Register("quitter");
    quitter->onWrite = [this, quitter] {
        manager.RemoveDevice(quitter);
        // The device is already due for deletion, so accepting it again would leave the manager
        // holding a pointer to a deleted object.
        manager.AddDevice(quitter);
    };
    Write("m");
    EXPECT_EQ(manager.QueryDevice("quitter"), nullptr);
    EXPECT_EQ(journal->events, (Events{"quitter:m", "~quitter"}));
}

TEST_F(ManagerTest, RemovingAllDevicesDeletesThemInRegistrationOrderAlsoDuringDispatch) {
    Register("a");
    Register("b");
    manager.RemoveAllDevices();
    EXPECT_EQ(journal->events, (Events{"~a", "~b"}));
    Write("nobody");
    EXPECT_EQ(journal->events.size(), 2U);

    RecordingDevice* clearer = Register("clearer");
    Register("after");
    // The clearing device is among those removed. "after" no longer receives m, and both are
    // deleted once the dispatch is over.
    clearer->onWrite = [this] { manager.RemoveAllDevices(); };
    Write("m");
    EXPECT_EQ(journal->events, (Events{"~a", "~b", "clearer:m", "~clearer", "~after"}));
    EXPECT_EQ(manager.QueryDevice("after"), nullptr);
}

namespace {

// Buffered, and writes its batches text by text through _WriteMessage, where
// it may remove itself.
class SelfRemovingDevice : public AbstractLoggingDevice {
public:
    // The base class is initialised before mJournal, so the formatter is given the journal before
    // the parameter is moved from.
    SelfRemovingDevice(std::shared_ptr<Journal> journal, std::uint32_t threshold)
        : AbstractLoggingDevice(new QuilletTest::RecordingFormatter(journal, "self"), "self", true,
                                true, threshold),
          mJournal(std::move(journal)) {}
    ~SelfRemovingDevice() override { mJournal->events.push_back("~self"); }

protected:
    // Runs once for each text of a batch, so the first call asks for removal while texts may still
    // be waiting. The device has to stay alive until the batch is done, and the repeated requests
    // must not delete it twice.
    void _WriteMessage(const std::string& text) override {
        mJournal->events.push_back("self:" + text);
        removeLoggingDevice(this);
    }

private:
    std::shared_ptr<Journal> mJournal;
};

}  // namespace

TEST_F(ManagerTest, ADeviceRemovingItselfWhileItsBufferIsWrittenOutIsDeletedAfterwardsOnce) {
    // Each way the device base writes out a buffer: a switch from the
    // client, and the threshold from a write.
    struct Case {
        const char* name;
        void (*flush)(AbstractLoggingDevice&);
    };
    const Case cases[] = {
        {"DisableBuffering", [](AbstractLoggingDevice& d) { d.DisableBuffering(); }},
        {"Disable", [](AbstractLoggingDevice& d) { d.Disable(); }},
        {"SetIsBuffered(false)", [](AbstractLoggingDevice& d) { d.SetIsBuffered(false); }},
        {"threshold reached", [](AbstractLoggingDevice&) { writeMessage("f", "g", 1, 1, "c"); }},
    };
    for (const Case& c : cases) {
        journal->events.clear();
        // With a threshold of 3, the writes of a and b stay in the buffer, so what comes out is
        // due to the flush. In the last case the text c is the third and triggers the output
        // itself.
        auto* device = new SelfRemovingDevice(journal, 3);
        manager.AddDevice(device);
        Write("a");
        Write("b");
        // The device is gone when this returns, so the pointer must not be used after it.
        c.flush(*device);
        // Both texts reach the device once each, then it is deleted exactly once.
        const Events expected = std::string(c.name) == "threshold reached"
                                    ? Events{"self:a", "self:b", "self:c", "~self"}
                                    : Events{"self:a", "self:b", "~self"};
        EXPECT_EQ(journal->events, expected) << c.name;
        EXPECT_EQ(manager.QueryDevice("self"), nullptr) << c.name;
    }
}

// Removal outside any output closes the device before it returns, so its
// file holds every line. In thread-safe mode the lines come from threads that
// exit (or log on) as the removal runs: none of them may be the one that
// deletes the device later.
TEST_F(ManagerTest, RemovalClosesTheDeviceBeforeItReturns) {
    struct Case {
        const char* name;
        void (*remove)();
    };
    const Case cases[] = {
        {"removeLoggingDevice(name)", [] { removeLoggingDevice("shared"); }},
        {"removeLoggingDevice(pointer)", [] { removeLoggingDevice(queryLoggingDevice("shared")); }},
        {"removeAllLoggingDevices", [] { removeAllLoggingDevices(); }},
        {"RemoveDevice(name)", [] { LoggingManager::Instance().RemoveDevice("shared"); }},
        {"RemoveDevice(pointer)",
         [] {
             LoggingManager& m = LoggingManager::Instance();
             m.RemoveDevice(m.QueryDevice("shared"));
         }},
        {"RemoveAllDevices", [] { LoggingManager::Instance().RemoveAllDevices(); }},
    };
    const int writers = isThreadSafeLoggingEnabled() ? 4 : 1;
    const std::string line = "one line from one writer\n";
    std::string expected;
    // The writers send identical lines, so the expected content does not depend on the order in
    // which they get through.
    for (int i = 0; i < writers; ++i) expected += QuilletTest::InTextFile(line);
    QuilletTest::TempDir dir;
    for (const Case& c : cases) {
        // Repeating the round gives the removal many chances to meet the threads at different
        // points of their exit.
        for (int round = 0; round < 40; ++round) {
            const std::string path = dir / "shared.log";
            addLoggingDevice(new FileLogger(path, new NullFormatter(), "shared"));
            std::atomic<int> written{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < writers; ++i) {
                threads.emplace_back([&] {
                    writeMessage("f", "g", 1, 1, line);
                    // Counted only after the write has returned, so the wait below ends with every
                    // line handed over while the threads may still be finishing.
                    ++written;
                });
            }
            while (written.load() < writers) std::this_thread::yield();
            c.remove();
            // The file is read before the threads are joined. Joining first would give a late
            // close time to happen and hide it.
            const std::string content = QuilletTest::ReadFile(path);
            // Joined ahead of the assertion, because a failing one leaves the function, and
            // destroying a joinable thread ends the program.
            for (auto& thread : threads) thread.join();
            ASSERT_EQ(content, expected) << c.name << ", round " << round;
        }
    }
}

// A device handed in again as a unique_ptr stays the manager's: refused or
// not, it is neither deleted nor forgotten.
TEST_F(ManagerTest, ADeviceHandedInAgainAsAUniquePointerStaysRegistered) {
    for (const bool loggingOn : {true, false}) {
        RecordingDevice* device = Register("twice");
        if (!loggingOn) manager.DisableLogging();
        // The unique_ptr claims a device that the manager already owns. If it were destroyed still
        // holding the pointer, the device would be deleted while registered, and the lookup and
        // write below would reach a dead object.
        EXPECT_EQ(addLoggingDevice(std::unique_ptr<AbstractLoggingDevice>(device)), device);
        EXPECT_EQ(manager.AddDevice(std::unique_ptr<AbstractLoggingDevice>(device)), device);
        // Logging has to be on again for both rounds, since the write and the removal below are
        // ignored while it is off.
        manager.EnableLogging();
        EXPECT_EQ(queryLoggingDevice("twice"), device);
        Write("still here");
        EXPECT_EQ(journal->events.back(), "twice:still here") << loggingOn;
        removeLoggingDevice(device);
        EXPECT_EQ(journal->events.back(), "~twice");
        journal->events.clear();
    }
}
