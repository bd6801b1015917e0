// JsonLinesFormatter byte for byte, the time with its UTC offset, and every
// line read back by a real JSON parser.
#include <Quillet/Quillet.h>

#include "support/AwkwardFields.h"
#include "support/JsonValues.h"
#include "support/ManagerFixture.h"
#include "support/RemoteLayouts.h"
#include "support/SampleMessage.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace Quillet;
using QuilletTest::JsonLine;
using QuilletTest::JsonLineParts;

namespace {

// A new formatter for each call keeps a format mode or level naming set in one check from reaching
// another, so the lines come out with the default settings.
std::string Json(const Message& message) { return JsonLinesFormatter().FormatMessage(message); }

}  // namespace

TEST(Iso8601Time, WritesTheOffsetEastWestAndZeroAndPadsEveryField) {
    // The offset is in minutes. The third initialiser of the time does not show in the text:
    // {2026, 12, 2, 22, ...} is written as 2026-12-22, so a row that changes only that value must
    // keep its expected string.
    struct Case {
        DateTime time;
        std::int32_t offset;
        const char* expected;
    };
    // The sign is written apart from the hours and minutes: -210 is 3 * 60 + 30 minutes west and
    // gives -03:30, and -1 gives -00:01, where the hour alone could not carry the sign. Offsets of
    // a day or more stop at 23:59, so 24 * 60 gives +23:59. The smallest 32-bit value must also
    // end at -23:59, although its magnitude does not fit in the same signed type.
    const std::vector<Case> cases = {
        {{2026, 12, 2, 22, 7, 17, 41, 587}, 60, "2026-12-22T07:17:41.587+01:00"},
        {{2026, 12, 2, 22, 7, 17, 41, 587}, 0, "2026-12-22T07:17:41.587+00:00"},
        {{2026, 12, 2, 22, 7, 17, 41, 587}, -210, "2026-12-22T07:17:41.587-03:30"},
        {{2026, 3, 0, 1, 0, 0, 0, 0}, 345, "2026-03-01T00:00:00.000+05:45"},
        {{999, 1, 0, 2, 3, 4, 5, 6}, -1, "0999-01-02T03:04:05.006-00:01"},
        {{2026, 1, 0, 1, 23, 59, 59, 999}, 14 * 60, "2026-01-01T23:59:59.999+14:00"},
        {{}, 0, "0000-00-00T00:00:00.000+00:00"},
        {{2026, 1, 0, 1, 0, 0, 0, 0}, 24 * 60, "2026-01-01T00:00:00.000+23:59"},
        {{2026, 1, 0, 1, 0, 0, 0, 0},
         std::numeric_limits<std::int32_t>::min(),
         "2026-01-01T00:00:00.000-23:59"},
    };
    for (const Case& c : cases) {
        // The text starts with one character so that a function that replaced the string instead
        // of appending to it would fail each row.
        std::string text = "x";
        appendIso8601Time(text, c.time, c.offset);
        EXPECT_EQ(text, std::string("x") + c.expected) << c.offset;
    }
}

TEST(JsonLinesFormatter, WritesTheKeysInOrderExactly) {
    const std::vector<CallInfo> one{{"f", "main", 27}};
    // The last entry is the same call as in the one-entry stack. The top-level file, function and
    // line are taken from that last entry, so the expected line for this stack differs from the
    // default one only in its call stack.
    const std::vector<CallInfo> three{
        {"outer.cpp", "run", 12}, {"mid.cpp", "step", 0}, {"f", "main", 27}};
    const std::vector<CallInfo> empty;

    EXPECT_EQ(Json(QuilletTest::SampleMessage("Success", &one)), JsonLine({}));

    JsonLineParts deep;
    // These are the elements of the array without its brackets, which JsonLine adds itself; an
    // empty string here therefore stands for an empty array.
    deep.callStack =
        "{\"file\":\"outer.cpp\",\"function\":\"run\",\"line\":12},"
        "{\"file\":\"mid.cpp\",\"function\":\"step\",\"line\":0},"
        "{\"file\":\"f\",\"function\":\"main\",\"line\":27}";
    EXPECT_EQ(Json(QuilletTest::SampleMessage("Success", &three)), JsonLine(deep))
        << "oldest first, the write last";

    // Without a call the keys stay in the line: file and function become empty strings, line
    // becomes 0 and the array is empty. A reader can count on the same keys for both kinds of
    // message, and a null stack pointer must give the same bytes as a stack with no entries.
    JsonLineParts none;
    none.file = "";
    none.function = "";
    none.line = "0";
    none.callStack = "";
    EXPECT_EQ(Json(QuilletTest::SampleMessage("Success", nullptr)), JsonLine(none))
        << "null call stack";
    EXPECT_EQ(Json(QuilletTest::SampleMessage("Success", &empty)), JsonLine(none))
        << "empty call stack";

    // Level and thread id hold the largest 32-bit value, which would come out as -1 if it passed
    // through a signed type on the way to the text. The offset of -300 minutes must give -05:00,
    // and the empty message must still be written as a key with an empty string.
    Message extremes = QuilletTest::SampleMessage("", &one);
    extremes.mLevel = std::numeric_limits<std::uint32_t>::max();
    extremes.mProcessID = 0;
    extremes.mThreadID = std::numeric_limits<std::uint32_t>::max();
    extremes.mUtcOffsetMinutes = -300;
    JsonLineParts big;
    big.time = "2026-01-04T08:05:03.007-05:00";
    big.level = "4294967295";
    big.severity = "EMERGENCY";
    big.pid = "0";
    big.tid = "4294967295";
    big.message = "";
    EXPECT_EQ(Json(extremes), JsonLine(big));

    // Setting a mode must leave the bytes as they are: the result is compared with the same
    // default line that a formatter without a mode has to give.
    JsonLinesFormatter moded;
    moded.SetFormatMode(1);
    EXPECT_EQ(moded.FormatMessage(QuilletTest::SampleMessage("Success", &one)), JsonLine({}))
        << "the mode is ignored";
}

TEST(JsonLinesFormatter, EscapesAndRepairsEveryString) {
    // The raw text is what the message carries; the expected text is what stands between the
    // quotes in the JSON line, after escaping.
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    };
    // The repair works byte by byte: each byte that is not part of a valid UTF-8 sequence becomes
    // one U+FFFD, the bytes EF BF BD. The cut sequence E2 82 therefore gives two of them, not one.
    // In the last row the quote after the cut sequence must not be swallowed as a continuation
    // byte; it is still escaped. The row of control characters passes a length of 3, since a plain
    // C string would end at its first byte.
    const std::vector<Case> cases = {
        {"quote and backslash", "say \"hi\" \\o/", "say \\\"hi\\\" \\\\o/"},
        {"short escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {"other controls", std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"DEL and slash kept", "\x7f/", "\x7f/"},
        {"valid UTF-8 kept", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three bytes", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"cut at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut before ASCII", "\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD\\\""},
    };
    // One raw text goes into the file, the function and the message together. File and function
    // are written twice, at the top level and inside the call stack, so each row checks five
    // places where a string is written.
    for (const Case& c : cases) {
        const std::vector<CallInfo> stack{{c.raw, c.raw, 1}};
        JsonLineParts parts;
        parts.file = c.expected;
        parts.function = c.expected;
        parts.line = "1";
        // The stack has a single entry, so its text repeats the top-level file, function and line.
        parts.callStack =
            "{\"file\":\"" + c.expected + "\",\"function\":\"" + c.expected + "\",\"line\":1}";
        parts.message = c.expected;
        EXPECT_EQ(Json(QuilletTest::SampleMessage(c.raw, &stack)), JsonLine(parts)) << c.name;
    }
}

TEST(JsonLinesFormatter, EveryLineParsesAndRoundTripsWithARealParser) {
    const std::vector<std::string> texts = {
        "plain",
        "",
        "multi\nline\r\nwith \"quotes\" and \\ and \t",
        std::string("nul\0byte\x1b[31m", 13),
        "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
        "broken \xFF\xFE\xC3 utf-8 \xED\xBF\xBF",
        std::string(70000, 'x') + "\xE2\x82",
    };
    // What the parser must read: each invalid byte became U+FFFD.
    const std::vector<std::string> decoded = {
        texts[0],
        texts[1],
        texts[2],
        texts[3],
        texts[4],
        "broken \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD utf-8 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
        std::string(70000, 'x') + "\xEF\xBF\xBD\xEF\xBF\xBD",
    };
    // The quote, backslash, newline and invalid byte sit in the call stack entries, so that nested
    // strings go through the parser as well. The newline is in the newest file name, which is also
    // the top-level one; left unescaped it would split the record over two lines.
    const std::vector<CallInfo> stack{{"dir/outer \"x\".cpp", "run<\\>", 12},
                                      {"f\n", "main\xFF", 27}};
    QuilletTest::TempDir dir;
    const std::string path = dir / "lines.jsonl";
    {
        // Binary mode keeps the bytes as the formatter made them on platforms that translate line
        // ends. No newline is added after a record, so the separation between lines has to come
        // from the formatter. The block closes the stream before the parser opens the file.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Even indexes carry the stack of two calls and odd ones carry none; the checks at the
            // end of the loop below split the same way.
            Message message = QuilletTest::SampleMessage(texts[i], i % 2 == 0 ? &stack : nullptr);
            message.mLevel = static_cast<std::uint32_t>(i);
            // The offsets repeat with i % 3 as 0, 330 and -480 minutes. They must stay in step
            // with the offsets array in the checks: 330 is 5 * 60 + 30 and reads +05:30, -480
            // reads -08:00.
            message.mUtcOffsetMinutes = i % 3 == 0 ? 0 : (i % 3 == 1 ? 330 : -480);
            out << Json(message);
        }
    }
    const QuilletTest::JsonParse parse = QuilletTest::ParseJsonLines(path);
    // The skip leaves the test at this point, so the checks on parsed records run only where the
    // parser can be started. The byte comparisons in the other tests do not depend on it.
    if (!parse.available) GTEST_SKIP() << "no Python here to parse the JSON lines";
    ASSERT_TRUE(parse.valid) << parse.error;
    // The count must be settled before the loop indexes the records. It also shows that the
    // newlines inside the texts did not create extra lines.
    ASSERT_EQ(parse.records.size(), texts.size());
    const std::vector<std::string> keys = {"time", "level",    "severity", "pid",       "tid",
                                           "file", "function", "line",     "callStack", "message"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QuilletTest::JsonRecord& record = parse.records[i];
        std::vector<std::string> topLevel;
        // Nested values have paths with dots, such as callStack.0.file. Dropping them leaves the
        // top-level keys in the order of the line, so the comparison covers both which keys there
        // are and how they are ordered.
        for (const QuilletTest::JsonValue& value : record) {
            if (value.path.find('.') == std::string::npos) topLevel.push_back(value.path);
        }
        EXPECT_EQ(topLevel, keys) << i;
        EXPECT_EQ(QuilletTest::ValueAt(record, "message"), decoded[i]) << i;
        EXPECT_EQ(QuilletTest::ValueAt(record, "level"), std::to_string(i));
        const char* offsets[] = {"+00:00", "+05:30", "-08:00"};
        EXPECT_EQ(QuilletTest::ValueAt(record, "time"),
                  std::string("2026-01-04T08:05:03.007") + offsets[i % 3]);
        if (i % 2 == 0) {
            // The value found at the path of an array is its number of elements, as text. The
            // top-level file and line below must match entry 1, the newest call, and not entry 0.
            EXPECT_EQ(QuilletTest::ValueAt(record, "callStack"), "2");
            EXPECT_EQ(QuilletTest::ValueAt(record, "callStack.0.file"), "dir/outer \"x\".cpp");
            EXPECT_EQ(QuilletTest::ValueAt(record, "callStack.0.function"), "run<\\>");
            EXPECT_EQ(QuilletTest::ValueAt(record, "callStack.1.function"), "main\xEF\xBF\xBD");
            EXPECT_EQ(QuilletTest::ValueAt(record, "file"), "f\n");
            EXPECT_EQ(QuilletTest::ValueAt(record, "line"), "27");
        } else {
            EXPECT_EQ(QuilletTest::ValueAt(record, "callStack"), "0");
            EXPECT_EQ(QuilletTest::ValueAt(record, "file"), "");
        }
    }
}

TEST(JsonLinesFormatter, NamesTheLevelAsTheStandardOrTheClientSays) {
    struct Case {
        const char* name;
        // A nullptr here makes an empty function, which leaves the standard names in use.
        std::function<std::string_view(std::uint32_t)> naming;
        std::uint32_t level;
        std::string severity;  // as it appears between the quotes
    };
    // A level between two standard ones takes the name of the lower one, so 650 is ERROR, and 0,
    // with no standard level beneath it, is TRACE. A client's name goes through the same escaping
    // and repair as other strings. If the naming throws or returns nothing, the standard name is
    // used, so the exception does not leave FormatMessage and the line is still written.
    const std::vector<Case> cases = {
        {"standard, below Trace", nullptr, 0, "TRACE"},
        {"standard, between Error and Critical", nullptr, 650, "ERROR"},
        {"standard, the highest level", nullptr, std::numeric_limits<std::uint32_t>::max(),
         "EMERGENCY"},
        {"the client's, escaped and repaired", [](std::uint32_t) { return "fatal \"x\"\xFF"; }, 1,
         "fatal \\\"x\\\"\xEF\xBF\xBD"},
        {"a naming that throws: standard", [](std::uint32_t) -> std::string_view { throw 1; },
         Level::Warning, "WARNING"},
        {"an empty name: standard", [](std::uint32_t) { return std::string_view(); }, Level::Info,
         "INFO"},
    };
    const std::vector<CallInfo> one{{"f", "main", 27}};
    for (const Case& c : cases) {
        // The formatter is made inside the loop, so the naming of one row cannot answer for the
        // next.
        JsonLinesFormatter formatter;
        formatter.SetLevelNaming(c.naming);
        Message message = QuilletTest::SampleMessage("Success", &one);
        message.mLevel = c.level;
        JsonLineParts parts;
        parts.level = std::to_string(c.level);
        parts.severity = c.severity;
        EXPECT_EQ(formatter.FormatMessage(message), JsonLine(parts)) << c.name;
    }
}

class JsonLinesThroughTheManager : public QuilletTest::ManagerFixture {};

TEST_F(JsonLinesThroughTheManager, StampedMessagesCarryTheirOffset) {
    QuilletTest::TempDir dir;
    const std::string path = dir / "stamped.jsonl";
    auto* device = new FileLogger(path, new JsonLinesFormatter(), "json");
    addLoggingDevice(device);
    {
        // The scope puts one call on the stack and the write adds its own, which makes the two
        // entries expected in the parsed record below.
        QUILLET_SCOPE();
        QUILLET_LOG(3, "through the manager");
    }
    // The device is removed before its file is read, so the checks see what it leaves behind and
    // not a file still being written.
    removeLoggingDevice("json");
    const std::string line = QuilletTest::ReadFile(path);
    // The offset the manager stamped is the one of the local zone now.
    const DateTime now = getLocalDateTime();
    // The positions used below rest on this length. The opening {"time":" takes 9 characters and
    // the date and time up to the milliseconds take 23, so the sign stands at index 32. The six
    // characters of the offset, the closing quote and the comma then end at 40.
    ASSERT_GE(line.size(), 40u);
    EXPECT_EQ(line.substr(0, 9), "{\"time\":\"");
    EXPECT_EQ(line.substr(9, 4), std::to_string(now.mYear));
    const char sign = line[32];
    // The zone of the machine is not known here, so both signs pass; zero is written with a plus.
    EXPECT_TRUE(sign == '+' || sign == '-') << line;
    EXPECT_NE(line.find("\"level\":3,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"message\":\"through the manager\"}"), std::string::npos) << line;
    const QuilletTest::JsonParse parse = QuilletTest::ParseJsonLines(path);
    // Without a parser this test goes on and passes on the text checks above instead of being
    // skipped.
    if (parse.available) {
        ASSERT_TRUE(parse.valid) << parse.error;
        ASSERT_EQ(parse.records.size(), 1u);
        EXPECT_EQ(QuilletTest::ValueAt(parse.records[0], "callStack"), "2");
        EXPECT_EQ(QuilletTest::ValueAt(parse.records[0], "pid"),
                  std::to_string(getCurrentProcessID()));
    }
}

TEST(JsonLinesFormatter, ShowsFieldsAndTheThreadNameAfterTheCallStack) {
    // The key k occurs twice. With no own fields the later entry counts, and it keeps its own
    // place: k is dropped at the front and appears after user with the value own.
    const std::vector<Field> fields = {{"k", "scope"}, {"user", "alice"}, {"k", "own"}};
    Message message = QuilletTest::SampleMessage("m", nullptr);
    // The message takes a pointer and a count, so the vector has to stay alive and unchanged while
    // the message is formatted.
    message.mFields = fields.data();
    message.mFieldCount = fields.size();
    message.mOwnFieldCount = 0;
    message.mThreadName = "worker";
    const std::string line = Json(message);
    EXPECT_NE(line.find(R"("callStack":[],"fields":{"user":"alice","k":"own"},)"
                        R"("threadName":"worker","message":"m"})"),
              std::string::npos)
        << line;
    // The own field counts over a scope's, whatever their order.
    message.mOwnFieldCount = 1;
    // The own fields are the first mOwnFieldCount entries of the array. With a count of 1 the
    // first k is the own one, so its value stays, at the front, and the later k is dropped.
    EXPECT_NE(Json(message).find(R"("fields":{"k":"scope","user":"alice"})"), std::string::npos);
    // Neither key is there for a message without them.
    message.mFieldCount = 0;
    // The field pointer still points at three entries; the count of zero alone must keep the key
    // out of the line.
    message.mThreadName = {};
    EXPECT_EQ(Json(message).find("fields"), std::string::npos);
    EXPECT_EQ(Json(message).find("threadName"), std::string::npos);
}

TEST(JsonLinesFormatter, AwkwardFieldsParseBackWithARealParser) {
    const std::vector<QuilletTest::AwkwardField> rows = QuilletTest::AwkwardFields();
    const std::vector<Field> fields = QuilletTest::AsFields(rows);
    std::vector<Field> many;
    // Going round the same fields 10000 times repeats their keys over and over, while the line may
    // hold each key only once to be accepted by the parser.
    for (int i = 0; i < 10000; ++i)
        many.push_back(fields[static_cast<std::size_t>(i) % fields.size()]);
    QuilletTest::TempDir dir;
    const std::string path = dir / "fields.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        Message message = QuilletTest::SampleMessage("m", nullptr);
        message.mThreadName = "th\"read\xFF";
        message.mFields = fields.data();
        message.mFieldCount = fields.size();
        out << Json(message);
        message.mFields = many.data();
        message.mFieldCount = many.size();
        out << Json(message);
    }
    const QuilletTest::JsonParse parse = QuilletTest::ParseJsonLines(path);
    if (!parse.available) GTEST_SKIP() << "no Python here to parse the JSON lines";
    ASSERT_TRUE(parse.valid) << parse.error;  // duplicate keys included
    ASSERT_EQ(parse.records.size(), 2u);
    // Both records face the same expectations: the long, repeated list must come down to the same
    // values as the single set.
    for (const QuilletTest::JsonRecord& record : parse.records) {
        EXPECT_EQ(QuilletTest::ValueAt(record, "threadName"),
                  "th\"read" + QuilletTest::kReplacement);
        for (const QuilletTest::AwkwardField& row : rows) {
            // A row with an empty JSON key has no path to look up.
            if (row.jsonKey.empty()) continue;
            EXPECT_EQ(QuilletTest::ValueAt(record, "fields." + row.jsonKey), row.jsonValue)
                << row.name;
        }
        // Keys are compared after repair here: two keys that turn into the same repaired text
        // would be duplicates in the JSON object, so only one may stay.
        EXPECT_EQ(QuilletTest::ValueAt(record, "fields." + QuilletTest::kReplacement + "key"),
                  "first")
            << "of two keys that become one, the first";
    }
}
