// PatternFormatter, byte for byte.
#include <Quillet/PatternFormatter.h>

#include "support/SampleMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Quillet;

namespace {

// Sample() hands out this vector's address, so it must outlive the messages that point to it. The
// call-site fields read the last entry: %s, %! and %# give src/f.cpp, main and 27, and nothing of
// outer.cpp may appear.
const std::vector<CallInfo> kStack{{"outer.cpp", "run", 12}, {"src/f.cpp", "main", 27}};

// Sets the level, thread and offset that the tables expect. The date, the text and process id 100
// come from SampleMessage, so a change there breaks the expected strings here.
Message Sample() {
    Message message = QuilletTest::SampleMessage("Success", &kStack);
    message.mLevel = 3;
    message.mThreadID = 4711;
    message.mUtcOffsetMinutes = 60;
    return message;
}

}  // namespace

// One formatter serves both modes of a row, so the switch to mode 1 must also work after a message
// has been formatted in mode 0.
TEST(PatternFormatter, RendersEachFieldExactly) {
    struct Case {
        std::string pattern;
        std::string expected;  // before the line feed of mode 0
    };
    // Patterns are read from left to right and "%%" is used up as a pair: "%%%v" is a percent sign
    // and then the text, while "%%v" leaves a plain v. An unknown letter or a single % at the end
    // is copied as it stands, so "%%%" gives two signs.
    const std::vector<Case> cases = {
        {"%Y/%m/%d-%H:%M:%S.%e %t %v", "2026/01/04-08:05:03.007 4711 Success"},
        {"%Y", "2026"},
        {"%m", "01"},
        {"%d", "04"},
        {"%H", "08"},
        {"%M", "05"},
        {"%S", "03"},
        {"%e", "007"},
        {"%z", "+01:00"},
        {"%l", "3"},
        {"%L", "TRACE"},
        {"[%L] %v", "[TRACE] Success"},
        {"%P", "100"},
        {"%t", "4711"},
        {"%s", "src/f.cpp"},
        {"%#", "27"},
        {"%!", "main"},
        {"%v", "Success"},
        {"[%s:%#] %!: %v", "[src/f.cpp:27] main: Success"},
        {"%%", "%"},
        {"100%% %v", "100% Success"},
        {"%%v", "%v"},
        {"%%%v", "%Success"},
        {"%q %x%", "%q %x%"},
        {"%", "%"},
        {"%%%", "%%"},
        {"a%", "a%"},
        {"", ""},
        {"plain text", "plain text"},
        {"%v%v", "SuccessSuccess"},
        {"%H%M%S", "080503"},
    };
    for (const Case& c : cases) {
        PatternFormatter formatter(c.pattern);
        EXPECT_EQ(formatter.FormatMessage(Sample()), c.expected + "\n") << '"' << c.pattern << '"';
        formatter.SetFormatMode(1);
        EXPECT_EQ(formatter.FormatMessage(Sample()), c.expected)
            << '"' << c.pattern << "\", mode 1";
    }
}

// The widths are minimums: a shorter number gets leading zeros, a longer one is printed whole.
TEST(PatternFormatter, PadsToTheWidthAndWidensForLargerValues) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so a row can change
        // nothing but the message it is given.
        void (*change)(Message&);
        std::string pattern;
        std::string expected;
    };
    // An offset prints its sign, then hours and minutes of its magnitude. At -25 the hours are
    // zero, so the sign cannot come from them. The smallest 32-bit value, -2147483648, is 35791394
    // hours and 8 minutes west; its magnitude does not fit the signed type it came in.
    const std::vector<Case> cases = {
        {"all zero", [](Message& m) { m.mDateTime = DateTime(); }, "%Y-%m-%d %H:%M:%S.%e",
         "0000-00-00 00:00:00.000"},
        {"two-digit fields full",
         [](Message& m) {
             m.mDateTime.mMonth = 12;
             m.mDateTime.mDay = 31;
             m.mDateTime.mHour = 23;
             m.mDateTime.mMinute = 59;
             m.mDateTime.mSecond = 59;
             m.mDateTime.mMilliSeconds = 999;
         },
         "%m-%d %H:%M:%S.%e", "12-31 23:59:59.999"},
        {"early year", [](Message& m) { m.mDateTime.mYear = 987; }, "%Y", "0987"},
        {"values wider than the width",
         [](Message& m) {
             // Each value is one digit wider than its padding: five digits against four, three
             // against two, four against three.
             m.mDateTime.mYear = 65535;
             m.mDateTime.mMonth = 100;
             m.mDateTime.mMilliSeconds = 1000;
         },
         "%Y %m %e", "65535 100 1000"},
        {"numbers at their limits",
         [](Message& m) {
             // Zero must print as one digit, not as nothing; these three fields have no padding.
             m.mLevel = 0;
             m.mProcessID = std::numeric_limits<std::uint32_t>::max();
             m.mThreadID = 0;
         },
         "%l %P %t", "0 4294967295 0"},
        {"UTC", [](Message& m) { m.mUtcOffsetMinutes = 0; }, "%z", "+00:00"},
        {"west, with minutes", [](Message& m) { m.mUtcOffsetMinutes = -(3 * 60 + 30); }, "%z",
         "-03:30"},
        {"east, with minutes", [](Message& m) { m.mUtcOffsetMinutes = 5 * 60 + 45; }, "%z",
         "+05:45"},
        {"minutes only, west", [](Message& m) { m.mUtcOffsetMinutes = -25; }, "%z", "-00:25"},
        {"far east", [](Message& m) { m.mUtcOffsetMinutes = 14 * 60; }, "%z", "+14:00"},
        {"out of range offset",
         [](Message& m) { m.mUtcOffsetMinutes = std::numeric_limits<std::int32_t>::min(); }, "%z",
         "-35791394:08"},
        {"no call stack", [](Message& m) { m.mCallStack = nullptr; }, "[%s|%!|%#]", "[||0]"},
        {"bytes untouched", [](Message& m) { m.mMessage = std::string("a\0b\n\xff", 5); }, "<%v>",
         std::string("<a\0b\n\xff>", 7)},
    };
    for (const Case& c : cases) {
        // Each row starts from a new message, so the changes of one row cannot reach the next.
        Message message = Sample();
        c.change(message);
        PatternFormatter formatter(c.pattern);
        formatter.SetFormatMode(1);
        // The comparison goes by length, so a zero byte does not end it. In the last row, five
        // message bytes and two brackets make the seven expected.
        EXPECT_EQ(formatter.FormatMessage(message), c.expected) << c.what;
    }
}

// Without a naming, or when it throws or returns an empty name, the standard names apply. They
// cover ranges of levels: 250 still prints DEBUG.
TEST(PatternFormatter, NamesTheLevelAsTheStandardOrTheClientSays) {
    // The lambda below returns a view into this string, so it must live until the loop is done.
    const std::string longName(300, 'N');  // longer than any field's reserve
    struct Case {
        const char* name;
        // A row's nullptr makes this empty, which means no naming at all. The throwing lambda has
        // to spell out its return type: without a return statement it would be deduced as void and
        // would not convert.
        std::function<std::string_view(std::uint32_t)> naming;
        std::uint32_t level;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"standard, 0", nullptr, 0, "0 TRACE"},
        {"standard, between Debug and Info", nullptr, 250, "250 DEBUG"},
        {"standard, the highest level", nullptr, std::numeric_limits<std::uint32_t>::max(),
         "4294967295 EMERGENCY"},
        {"the client's", [](std::uint32_t level) { return level > 2 ? "BAD" : "FINE"; }, 3,
         "3 BAD"},
        {"a long name of the client's, byte for byte",
         [&longName](std::uint32_t) { return std::string_view(longName); }, 1, "1 " + longName},
        {"a naming that throws: standard",
         [](std::uint32_t) -> std::string_view { throw std::runtime_error("no"); }, Level::Error,
         "600 ERROR"},
        {"an empty name: standard", [](std::uint32_t) { return std::string_view(); }, Level::Notice,
         "400 NOTICE"},
    };
    for (const Case& c : cases) {
        PatternFormatter formatter("%l %L");
        formatter.SetFormatMode(1);
        formatter.SetLevelNaming(c.naming);
        Message message = Sample();
        message.mLevel = c.level;
        EXPECT_EQ(formatter.FormatMessage(message), c.expected) << c.name;
        std::string kept;
        // The second entry point, given a string of the caller's, must return the same text as the
        // first.
        EXPECT_EQ(formatter.FormatMessageInto(message, kept), c.expected) << c.name << ", into";
    }
}

TEST(PatternFormatter, KeepsItsPatternAfterTheStringIsGoneAndEndsOnlyModeOneWithoutALineFeed) {
    auto pattern = std::make_unique<std::string>("%l:%v");
    PatternFormatter formatter(*pattern);
    // The text is freed before the first message, so a formatter that kept only a view of it would
    // now read freed memory.
    pattern.reset();
    // Values other than 0 and 1 act like 0 here and end the text with a line feed.
    for (const std::int32_t mode : {0, 2, -1}) {
        formatter.SetFormatMode(mode);
        EXPECT_EQ(formatter.FormatMessage(Sample()), "3:Success\n") << "mode " << mode;
    }
    // The copy must bring the pattern along and take a mode of its own.
    PatternFormatter copy = formatter;
    copy.SetFormatMode(1);
    EXPECT_EQ(copy.FormatMessage(Sample()), "3:Success");
}

TEST(PatternFormatter, WritesFieldsByKeyAllOfThemAndTheThreadName) {
    // The key "id" appears twice, and the later value wins, both in %{id} and in %F, which lists
    // the key once. The message stores a pointer into this vector, so it must neither grow nor go
    // away before the last call.
    const std::vector<Quillet::Field> fields = {{"user", "alice"}, {"id", "1"}, {"id", "2"}};
    Quillet::Message message = QuilletTest::SampleMessage("m", nullptr);
    message.mThreadName = "worker";
    message.mFields = fields.data();
    message.mFieldCount = fields.size();
    struct Case {
        const char* pattern;
        std::string expected;
    };
    // A missing key and the empty key give no text, but "%{user" without its closing brace is
    // copied as it stands.
    const std::vector<Case> cases = {
        {"%{user} %{id} [%{absent}]", "alice 2 []"},
        {"%F|%T|%v", "user=alice id=2|worker|m"},
        {"%{user", "%{user"},
        {"%{}", ""},
        {"%{user}%{user}", "alicealice"},
    };
    for (const Case& c : cases) {
        Quillet::PatternFormatter formatter(c.pattern);
        formatter.SetFormatMode(1);
        EXPECT_EQ(formatter.FormatMessage(message), c.expected) << c.pattern;
    }
    // With no fields at all, both forms give nothing and only the brackets remain.
    message.mFields = nullptr;
    message.mFieldCount = 0;
    Quillet::PatternFormatter formatter("[%F][%{user}]");
    formatter.SetFormatMode(1);
    EXPECT_EQ(formatter.FormatMessage(message), "[][]");
}
