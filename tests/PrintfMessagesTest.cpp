// writeMessageV and writeMessageF: printf-style texts of any length, the
// position of the call, nothing read for a level no device takes, and a
// write from inside a device's output that formats a text of its own.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::RecordingDevice;

namespace {

// The fixture and the device share the journal, so the tests can read what was recorded without
// asking the device.
struct PrintfMessages : QuilletTest::ManagerFixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    void SetUp() override { addLoggingDevice(new RecordingDevice(journal, "recorder")); }
};

// A client's own printf-style entry point, as a library's logger interface has it.
void Logv(std::uint32_t level, const char* format, std::va_list arguments) {
    // The position is fixed here, and the first test looks for it. The list must not be read again
    // after this call; Log only ends it.
    writeMessageV("db.cc", "Logv", 7, level, format, arguments);
}
// Parameters count from one: the format is the second, its arguments start at the third.
void Log(std::uint32_t level, const char* format, ...) QUILLET_PRINTF_FORMAT(2, 3);
void Log(std::uint32_t level, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Logv(level, format, arguments);
    // Must stand in the function that called va_start, after the last use of the list.
    va_end(arguments);
}

}  // namespace

// A short text follows the long one, so anything left over from the 100002 characters would show.
TEST_F(PrintfMessages, FormatsAsPrintfDoesToAnyLength) {
    const std::string longText(100000, 'z');
    // %5.2f turns 3.14159 into 3.14 and pads it to five places, hence two spaces after the comma.
    writeMessageF("f.cpp", "func", 3, 1, "%d apples, %5.2f kg, %s%%", 12, 3.14159, "fresh");
    writeMessageF("f.cpp", "func", 4, 1, "[%s]", longText.c_str());
    writeMessageF("f.cpp", "func", 5, 1, "short again %c", 'x');
    writeMessageF("f.cpp", "func", 6, 1, "%s", "");
    // A null format still produces a message, with an empty text.
    writeMessageF("f.cpp", "func", 7, 1, nullptr);
    Log(1, "through a va_list: %u", 42U);
    const std::vector<std::string> expected = {
        "12 apples,  3.14 kg, fresh%", "[" + longText + "]", "short again x", "", "",
        "through a va_list: 42"};
    EXPECT_EQ(journal->Texts(), expected);
    // Stops the test here if messages are missing, since back() on an empty vector is undefined.
    ASSERT_EQ(journal->formatted.size(), expected.size());
    const CallInfo& site = journal->formatted.back().callStack.back();
    EXPECT_EQ(site.mFileName, "db.cc");
    EXPECT_EQ(site.mFuncName, "Logv");
    EXPECT_EQ(site.mLineNo, 7U);
}

TEST_F(PrintfMessages, ALevelNoDeviceTakesReadsNoArgument) {
    queryLoggingDevice("recorder")->SetLevelRange(2, 2);
    // Formatting would read through this pointer.
    const char* const unreadable = reinterpret_cast<const char*>(std::uintptr_t{1});
    // Level 3 lies above the range and level 1 below it, so both ends are tested, one through each
    // entry point.
    writeMessageF("f.cpp", "func", 1, 3, "%s", unreadable);
    Log(1, "%s", unreadable);
    EXPECT_TRUE(journal->formatted.empty());
    // Shows that the device still takes level 2; otherwise an empty journal would prove little.
    writeMessageF("f.cpp", "func", 1, 2, "%s", "taken");
    EXPECT_EQ(journal->Texts(), std::vector<std::string>{"taken"});
}

TEST_F(PrintfMessages, AWriteFromInsideTheOutputFormatsATextOfItsOwn) {
    auto* recorder = static_cast<RecordingDevice*>(queryLoggingDevice("recorder"));
    bool nested = false;
    recorder->onWrite = [&nested] {
        if (nested) return;
        // Set before the inner write, which comes back into this callback and would otherwise
        // recurse without end.
        nested = true;
        writeMessageF("f.cpp", "inner", 2, 1, "inner %d", 2);
    };
    // The temporary string lives until the whole statement ends, so its pointer stays valid during
    // the nested write too.
    writeMessageF("f.cpp", "outer", 1, 1, "outer %s", std::string(300, 'o').c_str());
    // The outer text must arrive whole and first; a buffer shared by both writes could mix them.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"recorder:outer " + std::string(300, 'o'),
                                                         "recorder:inner 2"}));
}
