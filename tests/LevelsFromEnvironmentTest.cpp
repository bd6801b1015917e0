// applyLevelsFromEnvironment: the grammar of the list, what happens to the
// devices registered now and later, and bad input that must be described,
// never crash.
//
// What the function keeps lasts for the process, so each test names its
// devices afresh and the fixture ends by giving every device the full range
// ahead of the names, leaving the next test's devices as they come.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace Quillet;
using QuilletTest::ScopedEnvironment;

namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
using Range = std::pair<std::uint32_t, std::uint32_t>;
// This is the range of a device that no entry has touched. A pair lets one comparison cover both
// bounds and print them on failure.
const Range kEvery{0, kMax};

struct EnvironmentLevels : QuilletTest::ManagerFixture {
    std::shared_ptr<QuilletTest::Journal> journal = std::make_shared<QuilletTest::Journal>();

    // A name no earlier test has used.
    static std::string Fresh(const std::string& stem) {
        // The counter is shared by the whole process and only goes up, giving names such as file#1
        // and console#2. A repeated name would pick up entries kept from an earlier test as soon
        // as its device was registered.
        static int serial = 0;
        return stem + "#" + std::to_string(++serial);
    }
    // The manager owns the device; the returned pointer is valid only until the device is removed.
    AbstractLoggingDevice* Register(const std::string& name) {
        return addLoggingDevice(std::make_unique<QuilletTest::RecordingDevice>(journal, name));
    }
    // No value stands for an unset variable, an empty string for one that is set but empty. The
    // result is the text describing the problems, empty if there were none.
    static std::string Apply(const std::optional<std::string>& value) {
        const ScopedEnvironment variable("QUILLET_LEVELS_TEST", value);
        return applyLevelsFromEnvironment("QUILLET_LEVELS_TEST");
    }
    static Range RangeOf(const AbstractLoggingDevice* device) {
        return {device->LowestLevel(), device->HighestLevel()};
    }
    void TearDown() override {
        // The upper bound is kMax written out in digits.
        Apply("*=0-4294967295");
        ManagerFixture::TearDown();
    }
};

// Replaces the placeholders F and C of a row by the devices' names.
std::string WithNames(std::string text, const std::string& file, const std::string& console) {
    // The word boundaries limit the replacement to an F or C standing alone, so level names are
    // left as they are. The second pass runs over the result of the first, which is harmless
    // because names such as file#1 contain no lone C.
    text = std::regex_replace(text, std::regex("\\bF\\b"), file);
    return std::regex_replace(text, std::regex("\\bC\\b"), console);
}

}  // namespace

TEST_F(EnvironmentLevels, TheGrammarSetsTheRangesOfTheNamedDevices) {
    struct Row {
        const char* name;
        const char* value;  // F and C stand for two registered devices
        Range file;
        Range console;
    };
    // The standard levels are 100 apart, from trace at 100 to emergency at 900. For devices
    // already registered a name has no priority over *: in "*=debug,F=error" both devices go to
    // 200 and then F to 600, while the reversed order leaves both at 200.
    const Row rows[] = {
        {"a name means that level and above", "F=warning", {500, kMax}, kEvery},
        {"a trailing dash means the same", "F=WARNING-", {500, kMax}, kEvery},
        {"two bounds are a closed range, names in any case", "F=Info-eRRoR", {300, 600}, kEvery},
        {"numbers between the standard levels", "C=250-299", kEvery, {250, 299}},
        {"a single level", "C=error-error", kEvery, {600, 600}},
        {"the extremes", "F=0-4294967295", kEvery, kEvery},
        {"* is every device", "*=debug", {200, kMax}, {200, kMax}},
        {"entries apply in order: the last wins", "*=debug,F=error", {600, kMax}, {200, kMax}},
        {"... also over a name", "F=error,*=debug", {200, kMax}, {200, kMax}},
        {"spaces around the pieces", " F = info - critical , C=alert ", {300, 700}, {800, kMax}},
        {"stray commas", ",F=notice,,", {400, kMax}, kEvery},
        {"every standard name", "F=trace,C=emergency", {100, kMax}, {900, kMax}},
        {"an unregistered name changes nothing", "nobody=error", kEvery, kEvery},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Fresh("file");
        const std::string console = Fresh("console");
        AbstractLoggingDevice* fileDevice = Register(file);
        AbstractLoggingDevice* consoleDevice = Register(console);
        // An empty result means that no entry was refused; this also holds for a name that no
        // device has.
        EXPECT_EQ(Apply(WithNames(row.value, file, console)), "");
        EXPECT_EQ(RangeOf(fileDevice), row.file);
        EXPECT_EQ(RangeOf(consoleDevice), row.console);
        removeAllLoggingDevices();
        // A row with * is kept for devices registered later. Without this reset it would shape the
        // devices of the next row, which expects the full range where it names nothing.
        Apply("*=0-4294967295");
    }
}

TEST_F(EnvironmentLevels, DescribesEveryEntryItCannotUseAndAppliesTheRest) {
    struct Row {
        const char* name;
        const char* entry;  // F stands for the registered device
        const char* described;
    };
    // The upper bound 4294967296 is kMax + 1, the first number that no longer fits. A plus sign
    // does not start a number, so +5 is looked up as a level name. In the last row the literal is
    // split because a hex escape takes as many hex digits as follow, and the b of "bug" would join
    // \xA9.
    const Row rows[] = {
        {"an unknown level name", "F=verbose", "unknown level \"verbose\" as the lowest level"},
        {"an unknown upper bound", "F=info-loud", "unknown level \"loud\" as the highest level"},
        {"reversed bounds", "F=error-debug", "reversed bounds"},
        {"reversed numbers", "F=7-3", "reversed bounds"},
        {"no '='", "F", "no '='"},
        {"no device", "=debug", "no device name"},
        {"no level", "F=", "the lowest level is missing"},
        {"no lower bound", "F=-error", "the lowest level is missing"},
        {"a number past 32 bits", "F=4294967296", "too large"},
        {"a signed number", "F=+5", "unknown level"},
        {"a channel without a name", "channel:=debug", "no channel name after 'channel:'"},
        {"non-ASCII bytes, shown escaped",
         "F=d\xC3\xA9"
         "bug\x01",
         "unknown level \"d\\xC3\\xA9bug\\x01\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Fresh("file");
        const std::string console = Fresh("console");
        AbstractLoggingDevice* fileDevice = Register(file);
        AbstractLoggingDevice* consoleDevice = Register(console);
        // The entry under test stands second of three. None of these rows uses *, so fresh names
        // are enough to keep the rows apart and no reset follows.
        const std::string entry = WithNames(row.entry, file, console);
        // The good entries on either side still apply.
        const std::string problems = Apply(WithNames("C=debug,", file, console) + entry +
                                           WithNames(",C=error-", file, console));
        EXPECT_NE(problems.find(row.described), std::string::npos) << problems;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. Entries are counted from 1, which makes the middle one entry 2.
        EXPECT_EQ(problems.rfind("QUILLET_LEVELS_TEST entry 2 \"", 0), 0U) << problems;
        EXPECT_EQ(problems.find('\n'), std::string::npos) << "one line: " << problems;
        EXPECT_EQ(RangeOf(fileDevice), kEvery);
        // The first entry sets 200 and the third sets 600, so this value shows that the list was
        // read on past the entry that was refused.
        EXPECT_EQ(RangeOf(consoleDevice), Range(600, kMax));
        removeAllLoggingDevices();
    }
}

TEST_F(EnvironmentLevels, AnUnsetOrEmptyVariableChangesNothing) {
    AbstractLoggingDevice* device = Register(Fresh("file"));
    // A range unlike the default lets the test notice a call that resets devices to the full
    // range.
    device->SetLevelRange(3, 4);
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(Apply(value), "");
        EXPECT_EQ(RangeOf(device), Range(3, 4));
    }
    EXPECT_EQ(RangeOf(Register(Fresh("later"))), kEvery);
}

TEST_F(EnvironmentLevels, DevicesRegisteredLaterGetTheEntriesForAllFirstThenTheirOwn) {
    const std::string file = Fresh("file");
    const std::string other = Fresh("other");
    // Named first, * second: for a device registered later the name still wins.
    EXPECT_EQ(Apply(file + "=debug-info,*=error"), "");
    // For a new device the * entry is applied first, giving 600 and above, and then its own entry,
    // giving 200 to 300. The device in the next line has no entry of its own and stays at 600.
    EXPECT_EQ(RangeOf(Register(file)), Range(200, 300));
    EXPECT_EQ(RangeOf(Register(other)), Range(600, kMax));
    // A second call adds to what the first kept, and reaches the devices now.
    AbstractLoggingDevice* both = Register(file);
    EXPECT_EQ(Apply(other + "=notice"), "");
    // This device was registered above with 600 as its lowest level; the new entry moves it
    // without registering it again.
    EXPECT_EQ(RangeOf(queryLoggingDevice(other)), Range(400, kMax));
    EXPECT_EQ(RangeOf(both), Range(200, 300)) << "every device of the name";
    EXPECT_EQ(RangeOf(Register(other)), Range(400, kMax));
    // What isLevelEnabled answers follows at once.
    removeAllLoggingDevices();
    // This is now the only device, and it gets 200 to 300 from the entry kept since the first
    // call. Trace at 100 and Warning at 500 fall outside, Debug at 200 is its lower bound.
    Register(file);
    EXPECT_FALSE(isLevelEnabled(Level::Trace));
    EXPECT_TRUE(isLevelEnabled(Level::Debug));
    EXPECT_FALSE(isLevelEnabled(Level::Warning));
}

TEST_F(EnvironmentLevels, TenThousandEntriesGoodAndBad) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows holds at most 32767 characters in a variable";
#endif
    const std::string file = Fresh("file");
    AbstractLoggingDevice* device = Register(file);
    std::string value;
    for (int i = 0; i < 10000; ++i) {
        // Every third entry is bad, each in a different way.
        const char* const kinds[] = {"=debug", "=nonsense", "-missing-equals"};
        // Entries with i = 0, 3, ..., 9999 carry their own number as the level and are usable,
        // which makes 3334. The other 6666 have either an unknown level or no '='.
        value += (i > 0 ? "," : "") + file + (i % 3 == 0 ? "=" + std::to_string(i) : kinds[i % 3]);
    }
    const std::string problems = Apply(value);
    // Problems are separated by newlines with none after the last, so the number of lines is one
    // more than the number of newlines.
    std::size_t lines = problems.empty() ? 0 : 1;
    for (const char c : problems) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 6666U) << "one line for each bad entry";
    // Entry 9999 is i = 9998, which leaves a remainder of 2 and so has no '='.
    EXPECT_NE(problems.find(" entry 9999 \""), std::string::npos) << "numbered from 1";
    // The last good entry was 9999.
    EXPECT_EQ(RangeOf(device), Range(9999, kMax));
    EXPECT_EQ(RangeOf(Register(file)), Range(9999, kMax));
}

TEST_F(EnvironmentLevels, ALongEntryIsShownCutShort) {
    // No device has this name, yet the entry is still described. The limit shows that the 30000
    // characters are not copied into the result, and the search below finds the dots right before
    // the closing quote.
    const std::string problems = Apply("F=" + std::string(30000, 'x'));
    EXPECT_LT(problems.size(), 400U) << problems;
    EXPECT_NE(problems.find("...\""), std::string::npos) << problems;
}
