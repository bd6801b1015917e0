// QUILLET_LOGF: formatting with {fmt}, lazily, from the call site. That a
// mismatched format does not compile is checked by tests/format-check.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <Quillet/Format.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;

namespace {

// Each test starts with a RecordingDevice registered under the name "d". It writes to a journal
// that the fixture also holds, so a test logs through the macros and then reads back what came out
// at the far end.
struct FormatTest : QuilletTest::ManagerFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    void SetUp() override { addLoggingDevice(new RecordingDevice(journal, "d")); }
};

// Shared by the whole test program, so a test that counts must set it to 0 before its first call.
int evaluations = 0;
// Passes its value through, so it can stand as a format argument and leave a trace when that
// argument is evaluated.
int Counted(int value) {
    ++evaluations;
    return value;
}

}  // namespace

TEST_F(FormatTest, FormatsArgumentsOfSeveralTypes) {
    const std::string text = "str";
    const std::string_view view = "view";
    const char* pointer = "ptr";
    // The largest 32-bit unsigned value: taken as signed anywhere on the way, it would print as
    // -1.
    const std::uint32_t big = 4294967295U;
    QUILLET_LOGF(1, "plain text");
    // A doubled brace is {fmt}'s escape for one literal brace, while a percent sign means nothing
    // to it and stays.
    QUILLET_LOGF(1, "{{braces}} and 100%");
    QUILLET_LOGF(1, "int {} negative {} unsigned {}", 42, -7, big);
    QUILLET_LOGF(1, "double {} fixed {:.2f} exp {:e}", 0.5, 3.14159, 1500.0);
    QUILLET_LOGF(1, "{} {} {} {}", text, view, pointer, "literal");
    QUILLET_LOGF(1, "char {} bool {} {}", 'c', true, false);
    // The # adds the 0x prefix, >5 puts three blanks before "ab", <4 puts three after 1, and 05d
    // fills 42 with zeros to five digits.
    QUILLET_LOGF(1, "hex {:#x} padded [{:>5}] [{:<4}] [{:05d}]", 255, "ab", 1, 42);
    QUILLET_LOGF(1, "positional {1} {0} {1}", "a", "b");
    QUILLET_LOGF(1, "{}", std::string(300, 'x').substr(0, 3) + std::string(40, 'y'));
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{
                                    "plain text",
                                    "{braces} and 100%",
                                    "int 42 negative -7 unsigned 4294967295",
                                    "double 0.5 fixed 3.14 exp 1.500000e+03",
                                    "str view ptr literal",
                                    "char c bool true false",
                                    "hex 0xff padded [   ab] [1   ] [00042]",
                                    "positional b a b",
                                    "xxx" + std::string(40, 'y'),
                                }));
}

namespace {
// The macro and the line it reports on one line.
// clang-format off
void FormattingFunction(std::uint32_t& line) {
    QUILLET_LOGF(4, "at {}", 1); line = __LINE__;
}
// clang-format on
}  // namespace

TEST_F(FormatTest, WritesFromTheCallSiteAtTheLevelGiven) {
    std::uint32_t line = 0;
    FormattingFunction(line);
    ASSERT_EQ(journal->formatted.size(), 1U);
    const auto& seen = journal->formatted[0];
    EXPECT_EQ(seen.level, 4U);
    // The helper opens no QUILLET_SCOPE, so this one entry comes from the macro itself.
    ASSERT_EQ(seen.callStack.size(), 1U);
    EXPECT_EQ(seen.callStack[0].mFileName, __FILE__);
    EXPECT_EQ(seen.callStack[0].mFuncName, "FormattingFunction");
    EXPECT_EQ(seen.callStack[0].mLineNo, line);
}

TEST_F(FormatTest, ARejectedLevelEvaluatesNoArgument) {
    // Both ends of the range count as inside: 1 is below it and 4 above it, while 3 is still
    // taken.
    queryLoggingDevice("d")->SetLevelRange(2, 3);
    evaluations = 0;
    QUILLET_LOGF(1, "{}", Counted(1));
    QUILLET_LOGF(4, "{} {}", Counted(1), Counted(2));
    EXPECT_EQ(evaluations, 0);
    QUILLET_LOGF(3, "{} {}", Counted(1), Counted(2));
    // Two arguments, two evaluations: a macro that expanded an argument twice would raise this to
    // 4.
    EXPECT_EQ(evaluations, 2);
    // Level 3 was taken just above, so here only the global switch can keep Counted from running.
    disableLogging();
    QUILLET_LOGF(3, "{}", Counted(3));
    enableLogging();
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"1 2"}));

    // The missing braces are the point: the macro must act as one statement and leave the else to
    // this if. With evaluations at 2 the first branch runs.
    if (evaluations == 2)
        QUILLET_LOGF(2, "then {}", 1);
    else
        QUILLET_LOGF(2, "else {}", 1);
    EXPECT_EQ(journal->Texts().back(), "then 1");
}

TEST_F(FormatTest, ThroughAChannelOnlyALevelItTakesIsFormatted) {
    Channel channel("fmt.channel");
    // The device keeps its own range here, so it is the channel that refuses level 1.
    channel.SetLevelRange(2, 3);
    evaluations = 0;
    QUILLET_CLOGF(channel, 1, "{}", Counted(1));
    QUILLET_CLOGF(channel, 3, "{} of {}", Counted(2), channel.Name());
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"2 of fmt.channel"}));
}

namespace {
// Keeps each message's fields, which the journal's formatter does not.
class FieldCopy : public AbstractFormatter {
public:
    // The vector is borrowed, so it must outlive each message formatted here.
    explicit FieldCopy(std::vector<std::string>* seen) : mSeen(seen) {}
    // Stores the text with "|key=value" added for each field, such as "7 and c|named=c". The
    // result goes into the vector, and the returned string is left empty because FieldCopyDevice
    // ignores it.
    std::string FormatMessage(const Message& message) override {
        std::string line = message.mMessage;
        for (std::size_t i = 0; i < message.mFieldCount; ++i) {
            line += "|" + std::string(message.mFields[i].key) + "=" +
                    std::string(message.mFields[i].value);
        }
        mSeen->push_back(line);
        return std::string();
    }

private:
    std::vector<std::string>* mSeen;
};
class FieldCopyDevice : public AbstractLoggingDevice {
public:
    explicit FieldCopyDevice(std::vector<std::string>* seen)
        : AbstractLoggingDevice(new FieldCopy(seen), "fields") {}

private:
    // Nothing to write: FieldCopy has already stored what the test compares.
    void _WriteMessage(const std::string& /*text*/) override {}
};
}  // namespace

TEST_F(FormatTest, NamedArgumentsBecomeFieldsAndABadNamedFormatIsWrittenAsItStands) {
    std::vector<std::string> seen;
    addLoggingDevice(new FieldCopyDevice(&seen));
    const std::string name = "alice";
    // The text follows the format's .1f, where 4.25 is an exact tie and rounds to the even digit,
    // 4.2. The field does not use that specification and keeps 4.25.
    QUILLET_LOGF(1, "user {user} paid {amount:.1f}", fmt::arg("user", name),
                 fmt::arg("amount", 4.25));
    QUILLET_LOGF(1, "{} and {named}", 7, fmt::arg("named", 'c'));
    // No argument is called "absent", so the format string itself becomes the text, and the field
    // that was passed still goes along.
    QUILLET_LOGF(1, "missing {absent}", fmt::arg("there", 1));
    QUILLET_LOGF(1, "positional {}", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "user alice paid 4.2|user=alice|amount=4.25",
                        "7 and c|named=c",
                        "missing {absent}|there=1",
                        "positional 1",
                    }));
}
