// Formatting into storage the device keeps: the built-in formatters give the
// same bytes both ways; formatters and devices that know only FormatMessage
// and _WriteMessage behave as they always did; writes nested inside a
// device's own output keep the outer text whole; the kept storage stays bounded.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Quillet;

namespace {

// The most room a device may keep between writes; a longer text still has to be written whole.
constexpr std::size_t kKeptBound = 64 * 1024;

// What a write saw: the text, and the room of the string that carried it.
struct Written {
    std::string text;
    // Noted apart from the text, because the copy above may have a different capacity than the
    // string it was taken from. Comparing it between writes shows whether storage was reused.
    std::size_t capacity = 0;
};

// Records every text it writes, after running onWrite (which may write
// messages of its own); a batch is recorded text by text.
class CapturingDevice : public AbstractLoggingDevice {
public:
    CapturingDevice(AbstractFormatter* formatter, std::vector<Written>& written,
                    bool isBuffered = false, std::uint32_t threshold = 1000)
        : AbstractLoggingDevice(formatter, "capturing", true, isBuffered, threshold),
          mWritten(written) {}
    // Flushing has to happen here: once the base destructor runs, a virtual call no longer reaches
    // this class's _WriteMessages. The vector behind mWritten must therefore outlive the device.
    ~CapturingDevice() override { _FlushBufferedMessages(); }

    std::function<void(const std::string&)> onWrite;

protected:
    void _WriteMessage(const std::string& text) override {
        // Runs before the text is recorded, so a nested write lands in the list first, and any
        // harm it does to the outer text would show. If the hook throws, nothing is recorded for
        // this write.
        if (onWrite) onWrite(text);
        mWritten.push_back({text, text.capacity()});  // read after the nested write
    }
    // Batches do not run onWrite.
    void _WriteMessages(const std::vector<std::string>& texts) override {
        for (const std::string& text : texts) mWritten.push_back({text, text.capacity()});
    }

private:
    // Belongs to the test, which can go on reading it after the device has been removed.
    std::vector<Written>& mWritten;
};

// The level of 1 appears again in the expected start of the detailed text.
void Write(const std::string& text) { writeMessage("f.cpp", "run", 7, 1, text); }

using FormatInto = QuilletTest::ManagerFixture;

// Derived from the built-in formatters, replacing FormatMessage only.
class ShoutingNull : public NullFormatter {
public:
    // The qualified call keeps this from calling itself. FormatMessageInto is left as inherited,
    // and the test below demands that it too gives the text with the "!".
    std::string FormatMessage(const Message& message) override {
        return "!" + NullFormatter::FormatMessage(message);
    }
};
class ShoutingDetailed : public DetailedFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        return "!" + DetailedFormatter::FormatMessage(message);
    }
};
class ShoutingPattern : public PatternFormatter {
public:
    ShoutingPattern() : PatternFormatter("%v") {}
    std::string FormatMessage(const Message& message) override {
        return "!" + PatternFormatter::FormatMessage(message);
    }
};
// A client's formatter from before FormatMessageInto.
class OlderFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        return "<" + message.mMessage + ">";
    }
};

// Renders into the device's storage, then writes a message of its own while
// that storage still holds its text.
class WritingFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override { return message.mMessage; }
    // The nested write comes after out is filled and before it is returned, the moment when reuse
    // of the same storage would overwrite "outer". The inner text does not match the condition, so
    // the nesting stops after one level.
    const std::string& FormatMessageInto(const Message& message, std::string& out) override {
        out = message.mMessage;
        if (message.mMessage == "outer") Write("inner");
        return out;
    }
};

}  // namespace

TEST_F(FormatInto, BuiltInFormattersGiveTheBytesOfFormatMessageAndReplaceWhatOutHeld) {
    // Messages only point to their call stacks, so both vectors have to live as long as the
    // messages.
    std::vector<CallInfo> stack{CallInfo("outer.cpp", "run", 12), CallInfo("f.cpp", "main", 27)};
    std::vector<CallInfo> empty;
    std::vector<Message> messages(4);
    messages[0].mMessage = "Success";
    messages[0].mCallStack = &stack;
    messages[1].mMessage = std::string(300, 'm') + "\n";
    messages[1].mCallStack = &empty;
    messages[2].mMessage = "";  // no call stack at all
    // Longer than 64 KiB, so that texts past the bound on kept storage are compared too.
    messages[3].mMessage = std::string(70000, 'b');
    messages[3].mCallStack = &stack;
    messages[3].mLevel = 4000000000U;
    messages[3].mProcessID = 4294967295U;
    NullFormatter bare;
    NullFormatter lined;
    lined.SetFormatMode(1);
    NullFormatter otherMode;
    // A mode other than 0 and 1; the null formatter is expected to treat it like 0 and hand the
    // text through.
    otherMode.SetFormatMode(7);
    DetailedFormatter detailed;
    PatternFormatter pattern("%Y-%m-%d %H:%M:%S.%e %z [%l] %s:%#:%! %P/%t %v %%");
    PatternFormatter patternNoLineEnd("%v|%l");
    patternNoLineEnd.SetFormatMode(1);
    AbstractFormatter* formatters[] = {&bare,     &lined,   &otherMode,
                                       &detailed, &pattern, &patternNoLineEnd};
    // Held before: nothing, a longer text, a shorter one.
    const std::string before[] = {"", std::string(100000, 'o'), "x"};
    for (AbstractFormatter* formatter : formatters) {
        for (const Message& message : messages) {
            for (const std::string& held : before) {
                // A fresh copy for each round, since the call may replace it. Leftovers of the
                // 100000 letters would make the comparison fail.
                std::string out = held;
                const std::string& text = formatter->FormatMessageInto(message, out);
                EXPECT_EQ(text, formatter->FormatMessage(message))
                    << "mode " << formatter->FormatMode() << ", text of "
                    << message.mMessage.size();
                // The bare text is handed back as it stands, never copied.
                const bool passesThrough = formatter == &bare || formatter == &otherMode;
                // Compares addresses, not contents: the result must be the message's own string or
                // the storage passed in, never a third one.
                EXPECT_EQ(&text, passesThrough ? &message.mMessage : &out);
            }
        }
    }
}

TEST_F(FormatInto, FormattersThatReplaceOnlyFormatMessageWriteTheirOwnText) {
    struct Case {
        // A factory, because each device gets a formatter of its own and the direct check further
        // down needs one more.
        std::function<AbstractFormatter*()> make;
        std::string expectedStart;
    };
    const Case cases[] = {{[] { return new ShoutingNull(); }, "!hello"},
                          {[] { return new ShoutingDetailed(); }, "!Msg Level  : 1\n"},
                          {[] { return new ShoutingPattern(); }, "!hello\n"},
                          {[] { return new OlderFormatter(); }, "<hello>"}};
    for (const Case& c : cases) {
        std::vector<Written> written;
        for (const bool buffered : {false, true}) {
            // With a threshold of 2 the buffered device gets its two messages as one batch. Both
            // rounds share the list, so 2 plain and 2 batched texts make 4.
            auto* device = new CapturingDevice(c.make(), written, buffered, 2);
            addLoggingDevice(device);
            Write("hello");
            Write("hello");
            removeLoggingDevice(device);
        }
        ASSERT_EQ(written.size(), 4U);
        for (const Written& w : written) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The detailed block goes on with a time that cannot be predicted.
            EXPECT_EQ(w.text.rfind(c.expectedStart, 0), 0U) << w.text;
        }
        // No device takes this formatter over, so the test has to free it.
        const std::unique_ptr<AbstractFormatter> formatter(c.make());
        const Message message = QuilletTest::MessageWithText("direct");
        std::string out = "held";
        EXPECT_EQ(formatter->FormatMessageInto(message, out), formatter->FormatMessage(message));
    }
}

TEST_F(FormatInto, AWriteNestedInsideTheDevicesOwnOutputLeavesTheOuterTextWhole) {
    for (const bool fromFormatter : {false, true}) {
        std::vector<Written> written;
        auto* device = new CapturingDevice(
            fromFormatter ? static_cast<AbstractFormatter*>(new WritingFormatter())
                          : new NullFormatter(),
            written);
        if (!fromFormatter) {
            device->onWrite = [](const std::string& text) {
                if (text == "outer") Write("inner");
            };
        }
        addLoggingDevice(device);
        Write("outer");
        Write("after");
        removeLoggingDevice(device);
        ASSERT_EQ(written.size(), 3U) << "from the formatter: " << fromFormatter;
        // Both variants write "inner" before the outer text is recorded, so it comes first
        // although "outer" was started earlier.
        EXPECT_EQ(written[0].text, "inner");
        EXPECT_EQ(written[1].text, "outer") << "from the formatter: " << fromFormatter;
        // A later write shows that the device still works normally once the nesting is over.
        EXPECT_EQ(written[2].text, "after");
    }
}

TEST_F(FormatInto, KeptStorageIsReusedAndReleasedAfterATextPastTheBound) {
    std::vector<Written> written;
    // Mode 1 renders into the device's storage (mode 0 passes the text through).
    auto* lined = new NullFormatter();
    lined->SetFormatMode(1);
    auto* device = new CapturingDevice(lined, written);
    device->onWrite = [](const std::string& text) {
        // Mode 1 adds the line end, so the hook sees "boom\n". It throws before the text is
        // recorded, which is why five writes leave four entries.
        if (text == "boom\n") throw std::runtime_error("device failed");
    };
    addLoggingDevice(device);
    Write(std::string(40000, 'a'));
    EXPECT_THROW(Write("boom"), std::runtime_error);
    Write("short after a failed write");
    // One byte past the bound; the added line end brings the text to 65538, that is kKeptBound +
    // 2.
    Write(std::string(kKeptBound + 1, 'b'));
    Write("short after a long one");
    removeLoggingDevice(device);
    ASSERT_EQ(written.size(), 4U);
    // A short text in a string with room for 40000 shows that the storage survived both the first
    // write and the one that threw.
    EXPECT_GE(written[1].capacity, 40000U) << "the storage of the earlier text carries the next";
    EXPECT_EQ(written[2].text.size(), kKeptBound + 2);
    EXPECT_LE(written[3].capacity, kKeptBound) << "released after the long text";
    EXPECT_EQ(written[3].text, "short after a long one\n");
}

// The block is written into room sized beforehand: the largest numbers and
// a deep stack of them must still fit, whatever the storage held before.
TEST_F(FormatInto, TheDetailedBlockOfLargestNumbersAndADeepStackIsWhole) {
    const std::string max = "4294967295";
    // Forty entries with ten-digit line numbers make the call stack by far the longest part, so
    // room estimated for a single entry would not do.
    std::vector<CallInfo> stack(40, CallInfo("file.cpp", "function", 4294967295U));
    Message message = QuilletTest::MessageWithText("text");
    message.mCallStack = &stack;
    message.mLevel = message.mProcessID = message.mThreadID = 4294967295U;
    // 65535 is the largest value of a 16-bit field, five digits where a usual date or time part
    // has two.
    message.mDateTime = {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
    std::string expected =
        "Msg Level  : " + max +
        "\nTime       : 65535-65535-65535 65535:65535:65535:65535\nProcess ID : " + max +
        "\nThread ID  : " + max +
        "\nFileName   : file.cpp\nFuncName   : function\nLine No.   : " + max + "\nCallStack  : ";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        // The first entry follows the label on its line; later ones are indented by 13 spaces, the
        // width of "CallStack  : ", so that the entries line up.
        expected += std::string(i == 0 ? 0 : 13, ' ') + "file.cpp : function [" + max + "]\n";
    }
    expected += "Message    : text\n\n";
    DetailedFormatter formatter;
    EXPECT_EQ(formatter.FormatMessage(message), expected);
    // Empty, shorter than the block, and longer than it. A "#" left in the result would betray old
    // contents or room that was never written.
    for (const std::size_t held : {std::size_t{0}, std::size_t{10}, expected.size() + 100}) {
        std::string out(held, '#');
        formatter.FormatMessageInto(message, out);
        EXPECT_EQ(out, expected) << "held " << held;
    }
}

// One- and two-digit numbers take a path of their own; the edges of each.
TEST_F(FormatInto, NumbersAtTheEdgesOfTheirDigitCountsArePlainDecimals) {
    // Each group sits at a change of digit count, such as 9 and 10 or 99 and 100; the last two are
    // the largest 16-bit and 32-bit values.
    for (const std::uint32_t value :
         {0U, 1U, 9U, 10U, 11U, 99U, 100U, 101U, 999U, 1000U, 65535U, 4294967295U}) {
        std::vector<CallInfo> stack{CallInfo("f", "g", value)};
        Message message = QuilletTest::MessageWithText("m");
        message.mCallStack = &stack;
        message.mLevel = value;
        // The time fields hold 16 bits, so 4294967295 becomes 65535 there while level and line
        // number keep the full value. That is why the expected text uses two strings, n and s.
        const auto small = static_cast<std::uint16_t>(value);
        // The third field stays 0 although every printed part is expected to be s: of the eight
        // fields only seven appear in the block.
        message.mDateTime = {small, small, 0, small, small, small, small, small};
        const std::string n = std::to_string(value);
        const std::string s = std::to_string(small);
        // Nothing is padded: for 0 the time reads "0-0-0 0:0:0:0", and for 9 it has single digits
        // throughout.
        const std::string expected = "Msg Level  : " + n + "\nTime       : " + s + "-" + s + "-" +
                                     s + " " + s + ":" + s + ":" + s + ":" + s +
                                     "\nProcess ID : 0\nThread ID  : 0\nFileName   : f\n" +
                                     "FuncName   : g\nLine No.   : " + n +
                                     "\nCallStack  : f : g [" + n + "]\nMessage    : m\n\n";
        std::string out;
        DetailedFormatter().FormatMessageInto(message, out);
        EXPECT_EQ(out, expected) << value;
    }
}
