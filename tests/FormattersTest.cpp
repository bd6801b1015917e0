// The two header-level formatters, byte for byte.
#include "support/ExpectedBlock.h"
#include "support/SampleMessage.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Quillet;

namespace {

Message Sample(const std::string& text, const std::vector<CallInfo>* stack) {
    return QuilletTest::SampleMessage(text, stack);
}

// What the block of Sample(text, stack) holds.
QuilletTest::BlockFields SampleFields(const std::string& text,
                                      std::vector<QuilletTest::BlockEntry> stack) {
    // These values mirror the message that Sample returns, so the two must change together. The
    // time has no zero padding: 8:5:3:7 is hour, minute, second and millisecond.
    return {"1", "2026-1-4 8:5:3:7", "100", "7", std::move(stack), text};
}

// Takes the base class by rvalue reference, so a test can pass a temporary of either formatter.
// The mode is set before formatting, and the text is returned by value, so it outlives that
// temporary.
std::string Format(AbstractFormatter&& formatter, const Message& message, std::int32_t mode = 0) {
    formatter.SetFormatMode(mode);
    return formatter.FormatMessage(message);
}

}  // namespace

TEST(NullFormatter, ReturnsTheBareTextAndAddsALineFeedOnlyInModeOne) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t mode;
        std::string expected;
    };
    // The last row needs its explicit length, since a plain literal would end at the zero byte: a,
    // NUL, b, CR, LF and 0xFF make 6. Mode 1 adds its line feed without looking at the text, hence
    // the doubled one after "done".
    const std::vector<Case> cases = {
        {"mode 0", "Success", 0, "Success"},
        {"mode 1", "Success", 1, "Success\n"},
        {"empty, mode 0", "", 0, ""},
        {"empty, mode 1", "", 1, "\n"},
        {"line feed kept, mode 0", "done\n", 0, "done\n"},
        {"line feed doubled, mode 1", "done\n", 1, "done\n\n"},
        {"mode 2 acts as 0", "Success", 2, "Success"},
        {"mode -1 acts as 0", "Success", -1, "Success"},
        {"bytes untouched", std::string("a\0b\r\n\xff", 6), 0, std::string("a\0b\r\n\xff", 6)},
    };
    // The messages carry a call stack although no expected text shows it, which proves that this
    // formatter leaves the position out.
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    for (const Case& c : cases) {
        EXPECT_EQ(Format(NullFormatter(), Sample(c.text, &stack), c.mode), c.expected) << c.name;
    }
    // A default-constructed message has empty text, and mode 0 adds nothing to it.
    EXPECT_EQ(Format(NullFormatter(), Message()), "");
}

TEST(DetailedFormatter, RendersTheLabelledBlockExactly) {
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    // Spelt out once here, where the layout itself is checked; everywhere
    // else the expected block comes from tests/support/ExpectedBlock.h.
    const std::string expected =
        "Msg Level  : 1\n"
        "Time       : 2026-1-4 8:5:3:7\n"
        "Process ID : 100\n"
        "Thread ID  : 7\n"
        "FileName   : f\n"
        "FuncName   : main\n"
        "Line No.   : 27\n"
        "CallStack  : f : main [27]\n"
        "Message    : Success\n"
        "\n";
    EXPECT_EQ(Format(DetailedFormatter(), Sample("Success", &stack)), expected);
    EXPECT_EQ(Format(DetailedFormatter(), Sample("Success", &stack), 1), expected)
        << "the mode is ignored";
    // Ties the helper to the literal above. Without this check, a mistake in the helper would
    // shift the expectation of each test that uses it.
    EXPECT_EQ(QuilletTest::ExpectedBlock(SampleFields("Success", {{"f", "main", "27"}})), expected)
        << "the helper the other tests use";
}

TEST(DetailedFormatter, ListsEveryCallStackEntryAndShowsTheLastAsThePosition) {
    // Entries run from the outermost call to the innermost, so the FileName, FuncName and Line No.
    // lines must show c.cpp, log and 333, while the CallStack part lists all three in this order.
    const std::vector<CallInfo> stack{
        {"a.cpp", "run", 1}, {"b.cpp", "step", 22}, {"c.cpp", "log", 333}};
    const std::string expected = QuilletTest::ExpectedBlock(SampleFields(
        "deep", {{"a.cpp", "run", "1"}, {"b.cpp", "step", "22"}, {"c.cpp", "log", "333"}}));
    EXPECT_EQ(Format(DetailedFormatter(), Sample("deep", &stack)), expected);
}

TEST(DetailedFormatter, WritesNumbersAsPlainUnsignedDecimals) {
    // A signed conversion would turn this value into -1, and a conversion to 16 bits into 65535.
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    const std::string maxText = std::to_string(max);
    const std::vector<CallInfo> stack{{"f", "g", max}};
    Message message = Sample("x", &stack);
    // Clears the sample's time, so that the parts not set below are expected as 0:0:0:0.
    message.mDateTime = DateTime();
    message.mDateTime.mYear = 2027;
    message.mDateTime.mMonth = 1;
    message.mDateTime.mDay = 1;
    message.mLevel = max;
    message.mProcessID = max;
    message.mThreadID = max;
    QuilletTest::BlockFields fields = SampleFields("x", {{"f", "g", maxText}});
    fields.level = fields.processID = fields.threadID = maxText;
    fields.time = "2027-1-1 0:0:0:0";
    EXPECT_EQ(Format(DetailedFormatter(), message), QuilletTest::ExpectedBlock(fields));
    // maxText went into the expected block, so its own spelling is pinned here: digits only, with
    // no grouping.
    EXPECT_EQ(maxText, "4294967295");
    // The year is a 16-bit field, and 65535 is its largest value. The rest of the message is
    // unchanged, so only the time line of the expectation moves.
    message.mDateTime.mYear = std::numeric_limits<std::uint16_t>::max();
    fields.time = "65535-1-1 0:0:0:0";
    EXPECT_EQ(Format(DetailedFormatter(), message), QuilletTest::ExpectedBlock(fields));
}

TEST(DetailedFormatter, WritesTextsAndNamesByteForByte) {
    // The names contain the layout's own separators, " : " and brackets. They must come through
    // unescaped, so the call stack line reads "odd : [file] : op[] : x [5]".
    const std::vector<CallInfo> stack{{"odd : [file]", "op[] : x", 5}};
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty text", ""},
        {"text with a line feed", "one\ntwo"},
        {"carriage return kept", "a\r\nb"},
        {"bytes untouched", std::string("a\0b\xff", 4)},
    };
    for (const Case& c : cases) {
        const std::string expected =
            QuilletTest::ExpectedBlock(SampleFields(c.text, {{"odd : [file]", "op[] : x", "5"}}));
        EXPECT_EQ(Format(DetailedFormatter(), Sample(c.text, &stack)), expected) << c.name;
    }
}

TEST(DetailedFormatter, WithoutACallStackShowsNoPosition) {
    const std::vector<CallInfo> empty;
    const std::string expected = QuilletTest::ExpectedBlock(SampleFields("lonely", {}));
    // A null call stack and an empty one must give the same block, so the formatter has to check
    // the pointer before it looks at the size.
    EXPECT_EQ(Format(DetailedFormatter(), Sample("lonely", nullptr)), expected);
    EXPECT_EQ(Format(DetailedFormatter(), Sample("lonely", &empty)), expected);
}
