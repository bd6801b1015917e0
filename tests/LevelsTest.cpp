// Level ranges of devices, isLevelEnabled, the macros' lazy text, the C
// string and view overloads of writeMessage, and ownership by unique_ptr.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;
using QuilletTest::RecordingFormatter;

namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// The helper takes the sample message for a text and changes only its level, so the rows differ in
// nothing else.
Message WithLevel(const std::string& text, std::uint32_t level) {
    Message message = QuilletTest::MessageWithText(text);
    message.mLevel = level;
    return message;
}

struct LevelsOfManager : QuilletTest::ManagerFixture {
    // Devices share ownership of the journal, so one that is deleted late can still record its end
    // there.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

}  // namespace

TEST(LevelRange, AcceptsExactlyTheLevelsBetweenItsBounds) {
    struct Case {
        std::uint32_t lowest;
        std::uint32_t highest;
        std::uint32_t level;
        bool accepted;
    };
    // Both bounds belong to the range, so [7, 7] takes exactly one level. Bounds in reversed order
    // make an empty range: [10, 5] refuses 5, 7 and also 10. The rows at 0 and kMax look for
    // comparisons that wrap around at the ends.
    const std::vector<Case> cases = {
        {0, kMax, 0, true},       {0, kMax, kMax, true},
        {5, 10, 4, false},        {5, 10, 5, true},
        {5, 10, 7, true},         {5, 10, 10, true},
        {5, 10, 11, false},       {7, 7, 6, false},
        {7, 7, 7, true},          {7, 7, 8, false},
        {0, 0, 0, true},          {0, 0, 1, false},
        {kMax, kMax, kMax, true}, {kMax, kMax, kMax - 1, false},
        {10, 5, 5, false},        {10, 5, 7, false},
        {10, 5, 10, false},       {1, 0, 0, false},
        {kMax, 0, kMax, false},
    };
    for (const Case& c : cases) {
        const std::string what = "[" + std::to_string(c.lowest) + ", " + std::to_string(c.highest) +
                                 "] level " + std::to_string(c.level);
        for (const bool buffered : {false, true}) {
            auto journal = std::make_shared<Journal>();
            // A buffer for one message is full at once, so the buffered device writes its batch
            // within the same call and both variants can be checked right after it.
            RecordingDevice device(journal, "d", true, buffered, 1);
            device.SetLevelRange(c.lowest, c.highest);
            EXPECT_EQ(device.LowestLevel(), c.lowest);
            EXPECT_EQ(device.HighestLevel(), c.highest);
            EXPECT_EQ(device.AcceptsLevel(c.level), c.accepted) << what;
            // The message goes straight to the device, without the manager, so the device itself
            // has to refuse the level.
            device.WriteMessage(WithLevel("m", c.level));
            // Rejected: not formatted, not held, not written.
            EXPECT_EQ(journal->formatted.size(), c.accepted ? 1U : 0U) << what;
            const std::vector<std::string> written =
                !c.accepted ? std::vector<std::string>{}
                            : std::vector<std::string>{buffered ? "d:batch(m)" : "d:m"};
            EXPECT_EQ(journal->events, written) << what << (buffered ? ", buffered" : "");
        }
    }
}

TEST(LevelRange, DefaultsToEveryLevel) {
    RecordingDevice device(std::make_shared<Journal>(), "d");
    EXPECT_EQ(device.LowestLevel(), 0U);
    EXPECT_EQ(device.HighestLevel(), kMax);
}

TEST(LevelRange, HeldTextsStayWhenTheRangeChangesAndAreWrittenAsUsual) {
    auto journal = std::make_shared<Journal>();
    // The buffer holds three messages, so nothing may be written before the third one is accepted.
    RecordingDevice device(journal, "d", true, true, 3);
    device.WriteMessage(WithLevel("a", 1));
    // Level 1, at which the held text came in, is now outside the range. A message is judged when
    // it arrives, so the text must stay in the buffer.
    device.SetLevelRange(5, 5);
    EXPECT_TRUE(journal->events.empty()) << "a range change writes nothing out";
    device.WriteMessage(WithLevel("rejected", 1));
    device.WriteMessage(WithLevel("b", 5));
    // Reversed bounds close the device to every level, and the held texts must outlast that too.
    device.SetLevelRange(9, 0);
    device.WriteMessage(WithLevel("rejected", 5));
    EXPECT_TRUE(journal->events.empty());
    device.SetLevelRange(0, kMax);
    // This is the third accepted message after a and b. It fills the buffer, and the batch holds
    // all three in order of arrival; the two refused texts took no place in it.
    device.WriteMessage(WithLevel("c", 1));
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(a,b,c)"}));
}

TEST_F(LevelsOfManager, ARejectedWriteReachesNoFormatterAndLeavesTheCallStackAlone) {
    // The manager takes the device over when it is registered, so the test does not delete it.
    auto* device = new RecordingDevice(journal, "d");
    device->SetLevelRange(2, 3);
    addLoggingDevice(device);
    {
        AddToCallStack guard("g", "guarded", 1);
        // Levels 1 and 4 lie directly beside the range 2 to 3. Had either write left its call on
        // the stack, the accepted write would show more than the two entries checked below.
        writeMessage("f", "rejected", 2, 1, "no");
        writeMessage("f", "rejected", 3, 4, "no");
        writeMessage("f", "accepted", 4, 3, "yes");
    }
    ASSERT_EQ(journal->formatted.size(), 1U);
    EXPECT_EQ(journal->formatted[0].text, "yes");
    ASSERT_EQ(journal->formatted[0].callStack.size(), 2U);
    EXPECT_EQ(journal->formatted[0].callStack[0].mFuncName, "guarded");
    EXPECT_EQ(journal->formatted[0].callStack[1].mFuncName, "accepted");
    // The guard has ended with its block, so only this write's own call may be on the stack.
    writeMessage("f", "after", 5, 2, "again");
    ASSERT_EQ(journal->formatted.back().callStack.size(), 1U);
    EXPECT_EQ(journal->formatted.back().callStack[0].mFuncName, "after");
}

// Each step changes the manager or a device, then every probe level must give
// the answer in `expected` ('1' enabled, '0' not), in the order of the probes.
TEST_F(LevelsOfManager, IsLevelEnabledFollowsDevicesRangesAndSwitches) {
    // The probes are the bounds used by the steps, the levels beside them and the two ends of the
    // type. Each character of an expected string answers the probe at the same index: with one
    // device at [10, 20] only the third and fourth are 1, which gives 00110000000.
    const std::vector<std::uint32_t> probes = {0, 9, 10, 20, 21, 25, 29, 30, 40, 41, kMax};
    // The steps capture these pointers by reference and fill them in as they run, so a step
    // depends on those before it and the order cannot be changed freely.
    RecordingDevice* a = nullptr;
    RecordingDevice* b = nullptr;
    RecordingDevice* c = nullptr;
    // This device would take every level, but the manager does not know it, so it may not affect
    // the answers even when its range is set.
    RecordingDevice unregistered(journal, "unregistered");
    struct Step {
        const char* what;
        std::function<void()> action;
        std::string expected;
    };
    // The range of b is set before it is registered and that of c afterwards, so both routes have
    // to reach the summary. A range changed while logging is off shows no effect at first, but
    // must count once logging is on again: a then covers 10 and 20, c covers 21 to 29, and b is
    // still empty.
    const std::vector<Step> steps = {
        {"no device", [] {}, "00000000000"},
        {"one device, every level",
         [&] { addLoggingDevice(a = new RecordingDevice(journal, "a")); }, "11111111111"},
        {"a takes [10, 20]", [&] { a->SetLevelRange(10, 20); }, "00110000000"},
        {"b takes [30, 40]",
         [&] {
             b = new RecordingDevice(journal, "b");
             b->SetLevelRange(30, 40);  // before registration
             addLoggingDevice(b);
         },
         "00110001100"},
        {"c fills the gap [21, 29]",
         [&] {
             addLoggingDevice(c = new RecordingDevice(journal, "c"));
             c->SetLevelRange(21, 29);
         },
         "00111111100"},
        {"c disabled", [&] { c->Disable(); }, "00110001100"},
        {"c enabled", [&] { c->SetIsEnabled(true); }, "00111111100"},
        {"b empty", [&] { b->SetLevelRange(40, 30); }, "00111110000"},
        {"a overlaps c", [&] { a->SetLevelRange(0, 25); }, "11111110000"},
        {"logging off", [] { disableLogging(); }, "00000000000"},
        {"a range changed while off", [&] { a->SetLevelRange(10, 20); }, "00000000000"},
        {"logging on", [] { enableLogging(); }, "00111110000"},
        {"an unregistered device changes", [&] { unregistered.SetLevelRange(0, kMax); },
         "00111110000"},
        {"c removed by name", [] { removeLoggingDevice("c"); }, "00110000000"},
        {"b takes the top", [&] { b->SetLevelRange(kMax, kMax); }, "00110000001"},
        {"a removed", [&] { removeLoggingDevice(a); }, "00000000001"},
        {"all removed", [] { removeAllLoggingDevices(); }, "00000000000"},
    };
    for (const Step& step : steps) {
        step.action();
        std::string answers;
        for (const std::uint32_t level : probes) {
            answers += isLevelEnabled(level) ? '1' : '0';
            // The free function and the manager's method have to agree at each probe after each
            // step.
            EXPECT_EQ(LoggingManager::Instance().IsLevelEnabled(level), isLevelEnabled(level));
        }
        EXPECT_EQ(answers, step.expected) << step.what;
    }
}

TEST_F(LevelsOfManager, ADeviceThatChangesOrRemovesItselfDuringAWriteCountsAtOnce) {
    auto* self = new RecordingDevice(journal, "self");
    addLoggingDevice(self);
    // The callback runs inside the write and changes the device the manager is just using. The new
    // range must be visible to isLevelEnabled as soon as the write returns.
    self->onWrite = [self] { self->SetLevelRange(5, 6); };
    writeMessage("f", "fn", 1, 1, "narrows");
    EXPECT_FALSE(isLevelEnabled(1));
    EXPECT_TRUE(isLevelEnabled(5));
    // The device asks for its own removal while its code is still running, so deleting it at once
    // would pull the object away beneath the call. The manager stops counting it but deletes it
    // after the write, which is why ~self comes last in the journal.
    self->onWrite = [self] { removeLoggingDevice(self); };
    // Level 5 is needed here because the first callback left the range at 5 to 6.
    writeMessage("f", "fn", 2, 5, "leaves");
    EXPECT_FALSE(isLevelEnabled(5)) << "removed during the write, deleted after it";
    EXPECT_EQ(journal->events, (std::vector<std::string>{"self:narrows", "self:leaves", "~self"}));
}

// The summary against the definition, over random registrations and ranges:
// at the bounds of every range and beside them.
TEST_F(LevelsOfManager, IsLevelEnabledAgreesWithTheDevicesOverRandomChanges) {
    // The fixed seed repeats the same rounds on each run of a build, so the round number in a
    // failure can be reached again.
    std::mt19937 random(15);
    std::vector<RecordingDevice*> registered;
    auto randomLevel = [&random] {
        // One draw in eight gives 0 and one gives kMax; the rest fall below 64, close enough
        // together for ranges to touch and overlap often. The two bounds are drawn separately, so
        // reversed and therefore empty ranges occur as well.
        const std::uint32_t pick = random() % 8;
        return pick == 0 ? 0U : pick == 1 ? kMax : static_cast<std::uint32_t>(random() % 64);
    };
    int names = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::uint32_t op = random() % 10;
        // An empty list forces a registration, since the other branches take a remainder by the
        // size of the list. Otherwise two values in ten register a device, one removes one, two
        // switch one on or off, and five change a range.
        if (op < 2 || registered.empty()) {
            auto* device = new RecordingDevice(journal, "d" + std::to_string(names++));
            device->SetLevelRange(randomLevel(), randomLevel());
            addLoggingDevice(device);
            registered.push_back(device);
        } else if (op < 3) {
            const std::size_t at = random() % registered.size();
            removeLoggingDevice(registered[at]);
            // Removal deletes the device, so its pointer must leave the list before the loops
            // below read from it.
            registered.erase(registered.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op < 5) {
            RecordingDevice* device = registered[random() % registered.size()];
            device->SetIsEnabled(!device->IsEnabled());
        } else {
            registered[random() % registered.size()]->SetLevelRange(randomLevel(), randomLevel());
        }
        // The answer can change only at a bound or right beside it, so these probes cover the
        // whole range of levels without trying each one.
        std::vector<std::uint32_t> probes = {0, 1, kMax - 1, kMax};
        for (const RecordingDevice* device : registered) {
            for (const std::uint32_t bound : {device->LowestLevel(), device->HighestLevel()}) {
                probes.push_back(bound);
                probes.push_back(bound - 1);  // wraps at 0: kMax is probed anyway
                // This wraps to 0 at kMax, a level already among the probes.
                probes.push_back(bound + 1);
            }
        }
        for (const std::uint32_t level : probes) {
            // This is the definition the manager's summary has to match: a level is enabled if at
            // least one registered device is switched on and accepts it.
            bool expected = false;
            for (const RecordingDevice* device : registered) {
                expected = expected || (device->IsEnabled() && device->AcceptsLevel(level));
            }
            ASSERT_EQ(isLevelEnabled(level), expected) << "round " << round << ", level " << level;
        }
    }
}

namespace {
// The counters are global so that plain functions can be used as macro arguments. A test that uses
// them has to set them back to zero first.
int evaluations = 0;
std::string Counted(const std::string& text) {
    ++evaluations;
    return text;
}
std::uint32_t levelEvaluations = 0;
std::uint32_t CountedLevel(std::uint32_t level) {
    ++levelEvaluations;
    return level;
}
}  // namespace

TEST_F(LevelsOfManager, MacrosEvaluateNeitherTextNorStreamForARejectedLevel) {
    auto* device = new RecordingDevice(journal, "d");
    device->SetLevelRange(5, 5);
    addLoggingDevice(device);
    evaluations = 0;
    levelEvaluations = 0;

    // Levels 4 and 6 lie on either side of the single accepted level. The counted calls show
    // whether an argument was evaluated, which the journal alone could not tell: a text that was
    // built and then thrown away leaves no trace there.
    QUILLET_LOG(CountedLevel(4), Counted("log rejected"));
    QUILLET_STREAM(CountedLevel(6)) << Counted("stream rejected");
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(journal->formatted.empty());

    QUILLET_LOG(CountedLevel(5), Counted("log accepted"));
    QUILLET_STREAM(CountedLevel(5)) << Counted("stream") << ' ' << 5;
    EXPECT_EQ(evaluations, 2);
    // The four macros above, two refused and two accepted, each ask for the level once. A second
    // evaluation would repeat any side effect in the caller's expression.
    EXPECT_EQ(levelEvaluations, 4U) << "each macro evaluates its level exactly once";
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"log accepted", "stream 5"}));

    // Level 5 is one the device accepts, so here it is the general switch that has to keep the
    // text from being evaluated.
    disableLogging();
    QUILLET_LOG(5, Counted("off"));
    QUILLET_STREAM(5) << Counted("off");
    enableLogging();
    EXPECT_EQ(evaluations, 2);

    // Still one statement each, in an if without braces.
    if (evaluations == 2)
        QUILLET_STREAM(5) << "then";
    else
        QUILLET_STREAM(5) << "else";
    // The count is 2 at this point, so the else branch runs. If the macro left an open if of its
    // own, the else would attach to that one and the choice would change.
    if (evaluations != 2)
        QUILLET_LOG(5, "not this");
    else
        QUILLET_LOG(5, "this");
    EXPECT_EQ(journal->Texts().back(), "this");
    // Two texts were recorded before the switch-off, so index 2 is the first write after it.
    EXPECT_EQ(journal->Texts()[2], "then");
}

TEST_F(LevelsOfManager, TheMacroTakesEveryKindOfText) {
    addLoggingDevice(new RecordingDevice(journal, "d"));
    const std::string text = "a std::string";
    const char* pointer = "a pointer";
    const char* null = nullptr;
    // The array is longer than its text; the text must end at the first zero byte, not at the size
    // of the array.
    char array[16] = "an array";
    QUILLET_LOG(1, "a literal");
    QUILLET_LOG(1, text);
    QUILLET_LOG(1, text + " temporary");
    // The view covers only the first six characters and has no zero byte at its end, so its length
    // must be respected.
    QUILLET_LOG(1, std::string_view("a view, cut", 6));
    QUILLET_LOG(1, pointer);
    // A null pointer held in a variable is accepted and gives an empty text.
    QUILLET_LOG(1, null);
    QUILLET_LOG(1, array);
    EXPECT_EQ(journal->Texts(),
              (std::vector<std::string>{"a literal", "a std::string", "a std::string temporary",
                                        "a view", "a pointer", "", "an array"}));
}

TEST_F(LevelsOfManager, TheOverloadsWriteTheSameBytes) {
    addLoggingDevice(new RecordingDevice(journal, "d"));
    const std::string file = "/src/some/path/file.cpp";
    const std::string func = "Namespace::Function";
    // The text holds a tab, a two-byte UTF-8 character and a byte that is not valid UTF-8. It must
    // arrive unchanged, since writing does no escaping or repair; that is left to the formatter.
    const std::string text = "bytes \t\xc3\xa9\xff end";
    writeMessage(file, func, 7, 3, text);
    writeMessage(file.c_str(), func.c_str(), 7, 3, text.c_str());
    writeMessage(std::string_view(file), std::string_view(func), 7, 3, std::string_view(text));
    LoggingManager::Instance().WriteMessage(file.c_str(), func.c_str(), 7, 3, text.c_str());
    LoggingManager::Instance().WriteMessage(std::string_view(file), std::string_view(func), 7, 3,
                                            std::string_view(text));
    // Mixed arguments, as existing calls have them.
    writeMessage(file, "Namespace::Function", 7, 3, text);
    writeMessage("/src/some/path/file.cpp", func, 7, 3, "bytes \t\xc3\xa9\xff end");
    // Three calls use the free function, two the manager and two mixed arguments. The texts
    // checked by index further down start after these seven.
    ASSERT_EQ(journal->formatted.size(), 7U);
    for (const QuilletTest::Seen& seen : journal->formatted) {
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.level, 3U);
        ASSERT_EQ(seen.callStack.size(), 1U);
        EXPECT_EQ(seen.callStack[0].mFileName, file);
        EXPECT_EQ(seen.callStack[0].mFuncName, func);
        EXPECT_EQ(seen.callStack[0].mLineNo, 7U);
    }

    // Where they differ by nature: a view keeps zero bytes, a C string ends
    // at one, and a null pointer is an empty text.
    const std::string zero("a\0b", 3);
    writeMessage(std::string_view("f"), std::string_view("g"), 1, 1, std::string_view(zero));
    writeMessage("f", "g", 1, 1, zero.c_str());
    // The cast gives the first argument a pointer type, which selects the C string overload.
    writeMessage(static_cast<const char*>(nullptr), nullptr, 1, 1, nullptr);
    ASSERT_EQ(journal->formatted.size(), 10U);
    EXPECT_EQ(journal->formatted[7].text, zero);
    EXPECT_EQ(journal->formatted[8].text, "a");
    EXPECT_EQ(journal->formatted[9].text, "");
    EXPECT_EQ(journal->formatted[9].callStack[0].mFileName, "");
}

namespace {
// A device that takes its formatter as a unique_ptr.
class OwningDevice : public AbstractLoggingDevice {
public:
    // The journal is copied into the formatter first and moved into the member afterwards. This
    // order is fixed, because a base class is initialised before the members, so the formatter
    // does not receive an empty pointer.
    OwningDevice(std::shared_ptr<Journal> journal, const std::string& name)
        : AbstractLoggingDevice(std::make_unique<RecordingFormatter>(journal, name), name),
          mJournal(std::move(journal)) {}
    // The base part still exists while this destructor runs, so the name can be read here.
    ~OwningDevice() override { mJournal->events.push_back("~" + Name()); }

protected:
    void _WriteMessage(const std::string& text) override {
        mJournal->events.push_back(Name() + ":" + text);
    }

private:
    std::shared_ptr<Journal> mJournal;
};
}  // namespace

TEST_F(LevelsOfManager, UniquePointersHandOverDevicesAndFormatters) {
    // The pointer to the derived class converts to one to the base class, and ownership moves to
    // the manager. What comes back is a plain pointer for looking up and removing the device.
    AbstractLoggingDevice* device = addLoggingDevice(std::make_unique<OwningDevice>(journal, "u"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(queryLoggingDevice("u"), device);
    writeMessage("f", "fn", 1, 1, "x");
    removeLoggingDevice(device);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"u:x", "~u"}));
    // Deleting the device has to delete the formatter it took over, and exactly once.
    EXPECT_EQ(journal->formattersDeleted, 1);

    // An empty pointer registers nothing and is answered with a null pointer.
    EXPECT_EQ(addLoggingDevice(std::unique_ptr<AbstractLoggingDevice>()), nullptr);
    disableLogging();
    // Registration is refused while logging is off. The caller has already given up ownership, so
    // the device and its formatter must be deleted here, which brings the count of deleted
    // formatters to 2.
    EXPECT_EQ(addLoggingDevice(std::make_unique<OwningDevice>(journal, "refused")), nullptr);
    enableLogging();
    EXPECT_EQ(queryLoggingDevice("refused"), nullptr);
    EXPECT_EQ(journal->events.back(), "~refused") << "a refused device is deleted";
    EXPECT_EQ(journal->formattersDeleted, 2);

    // A second owner of a registered device: the manager keeps it, nothing is deleted twice.
    auto* registered = new RecordingDevice(journal, "r");
    addLoggingDevice(registered);
    // The temporary unique_ptr claims a device that the manager already owns. The call has to let
    // go of it without deleting and return the same pointer; the lookup below would otherwise find
    // a deleted object.
    EXPECT_EQ(addLoggingDevice(std::unique_ptr<AbstractLoggingDevice>(registered)), registered);
    EXPECT_EQ(queryLoggingDevice("r"), registered);

    // The automatically named form, and the console device.
    ConsoleLogger console(std::make_unique<NullFormatter>());
    // Only the start of the automatic name is checked, so the test does not depend on what follows
    // it.
    EXPECT_EQ(console.Name().rfind("LoggingDevice", 0), 0U);
    // The last three arguments are the enabled state, buffering and the number of messages to
    // hold.
    ConsoleLogger named(std::make_unique<NullFormatter>(), "console", false, true, 3);
    EXPECT_FALSE(named.IsEnabled());
    EXPECT_EQ(named.numBufferedMessages(), 3U);
}
