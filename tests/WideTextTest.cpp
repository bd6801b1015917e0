// Wide texts: converted to UTF-8 (from UTF-16 where wchar_t has 16 bits, from
// UTF-32 elsewhere), with U+FFFD for what is no code point, through every
// form that takes one.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;

namespace {

// Checks wide text at two levels: a table gives units straight to toUtf8, then a fixture sends
// wide text through the logging functions and the macro and reads what a recording device
// received. Expected values branch on kUtf16, because the same units can form one code point in
// UTF-16 and several invalid ones in UTF-32.
constexpr bool kUtf16 = sizeof(wchar_t) == 2;
const std::string kReplacement = "\xEF\xBF\xBD";

// Builds text from bare numbers, so that a row can hold lone surrogates and out-of-range values.
// The cast turns 0xFFFFFFFF into -1 where wchar_t is signed and has 32 bits.
std::wstring Units(std::initializer_list<unsigned long> units) {
    std::wstring text;
    for (const unsigned long unit : units) text += static_cast<wchar_t>(unit);
    return text;
}

}  // namespace

TEST(WideText, ConvertsToUtf8) {
    struct Row {
        const char* name;
        std::wstring text;
        std::string utf8;
    };
    // The pair's UTF-16 result follows from 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes
    // in UTF-8.
    const Row rows[] = {
        {"ASCII", L"plain", "plain"},
        {"two bytes", Units({0xE9}), "\xC3\xA9"},
        {"three bytes, the last below the surrogates", Units({0x20AC, 0xD7FF}),
         "\xE2\x82\xAC\xED\x9F\xBF"},
        {"three bytes, the first above them", Units({0xE000, 0xFFFF}), "\xEE\x80\x80\xEF\xBF\xBF"},
        {"a zero unit is kept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {"an unpaired high surrogate", Units({0xD800, 'x'}), kReplacement + "x"},
        {"a high surrogate at the end", Units({'x', 0xDBFF}), "x" + kReplacement},
        {"an unpaired low surrogate", Units({0xDC00, 'x'}), kReplacement + "x"},
        {"two high surrogates", Units({0xD800, 0xD800}), kReplacement + kReplacement},
        // A pair in UTF-16; in UTF-32 two surrogates, each replaced.
        {"a surrogate pair", Units({0xD83D, 0xDE00}),
         kUtf16 ? "\xF0\x9F\x98\x80" : kReplacement + kReplacement},
        {"the last code point", kUtf16 ? Units({0xDBFF, 0xDFFF}) : Units({0x10FFFF}),
         "\xF4\x8F\xBF\xBF"},
        // UTF-16 has no such values: there the row is a lone low surrogate.
        {"beyond the last code point, and a negative wchar_t",
         kUtf16 ? Units({0xDFFF}) : Units({0x110000, 0x7FFFFFFF, 0xFFFFFFFF}),
         kUtf16 ? kReplacement : kReplacement + kReplacement + kReplacement},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toUtf8(row.text), row.utf8);
    }
    EXPECT_EQ(toUtf8(L"\U0001F600 \u00E9"), "\xF0\x9F\x98\x80 \xC3\xA9") << "a literal";
}

// The journal is shared with the recorder, so the test reads the results through its own pointer.
struct WideMessages : QuilletTest::ManagerFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    void SetUp() override { addLoggingDevice(new RecordingDevice(journal, "recorder")); }
};

TEST_F(WideMessages, EveryFormWritesUtf8) {
    const std::wstring text = L"gr\u00FC\u00DF \u20AC";
    const std::string utf8 = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC";
    // A null wide pointer must still produce a message, with empty text: the third and eighth
    // entries expected below.
    const wchar_t* none = nullptr;
    writeMessage("f.cpp", "func", 1, 1, std::wstring_view(text));
    writeMessage("f.cpp", "func", 2, 1, text.c_str());
    writeMessage("f.cpp", "func", 3, 1, none);
    LoggingManager::Instance().WriteMessage("f.cpp", "func", 4, 1, text);
    LoggingManager::Instance().WriteMessage("f.cpp", "func", 5, 1, text.c_str());
    QUILLET_LOG(1, text);
    QUILLET_LOG(1, L"\u00E9t\u00E9");
    QUILLET_LOG(1, none);
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{utf8, utf8, "", utf8, utf8, utf8,
                                                          "\xC3\xA9t\xC3\xA9", ""}));
    EXPECT_EQ(journal->formatted[1].callStack.back().mLineNo, 2U);
}
