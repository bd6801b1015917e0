// The console device writes to std::cout exactly what its formatter returns.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

using namespace Quillet;
using QuilletTest::MessageWithText;

namespace {

// Points std::cout at a string for the life of the fixture.
struct ConsoleTest : QuilletTest::ManagerFixture {
    std::ostringstream captured;
    std::streambuf* original = nullptr;
    void SetUp() override { original = std::cout.rdbuf(captured.rdbuf()); }
    void TearDown() override {
        std::cout.rdbuf(original);
        ManagerFixture::TearDown();
    }

    static void Write(AbstractLoggingDevice& device, const std::string& text) {
        device.WriteMessage(MessageWithText(text));
    }
};

}  // namespace

TEST_F(ConsoleTest, ModeZeroRunsTextsTogether) {
    ConsoleLogger logger(new NullFormatter());
    Write(logger, "AB");
    Write(logger, "CD");
    EXPECT_EQ(captured.str(), "ABCD");
    EXPECT_EQ(logger.Name().rfind("LoggingDevice", 0), 0U) << logger.Name();
}

// The first automatic name is "LoggingDevice1" only in a fresh process.
TEST(ConsoleNaming, TheFirstConsoleOfAProcessIsLoggingDevice1) {
    QuilletTest::TempDir dir;
    const auto result =
        QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"console"}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "on LoggingDevice1");
}

TEST_F(ConsoleTest, ModeOneGivesOneLineEach) {
    auto* formatter = new NullFormatter();
    formatter->SetFormatMode(1);
    ConsoleLogger logger(formatter);
    Write(logger, "AB");
    Write(logger, "CD");
    EXPECT_EQ(captured.str(), "AB\nCD\n");
}

TEST_F(ConsoleTest, ABufferedLoggerWritesTheBatchAtTheThresholdAndTheRestAtTheEnd) {
    {
        ConsoleLogger logger(new NullFormatter(), "console", true, true, 2);
        Write(logger, "1");
        EXPECT_EQ(captured.str(), "");
        Write(logger, "2");
        EXPECT_EQ(captured.str(), "12");
        Write(logger, "3");
        EXPECT_EQ(captured.str(), "12");
    }
    EXPECT_EQ(captured.str(), "123") << "held texts are written when the logger ends";
}

TEST_F(ConsoleTest, WritesNothingWhenDisabledOrWithoutAFormatter) {
    ConsoleLogger bare(nullptr, "bare");
    ConsoleLogger off(new NullFormatter(), "off", false, false, 1000);
    Write(bare, "x");
    Write(off, "y");
    EXPECT_EQ(captured.str(), "");
}

TEST_F(ConsoleTest, SharesStandardOutputInCallOrderThroughTheManager) {
    auto* logger = new ConsoleLogger(new NullFormatter());
    addLoggingDevice(logger);
    std::cout << "[";
    writeMessage("f", "g", 1, 1, "logged");
    std::cout << "]";
    EXPECT_EQ(captured.str(), "[logged]");
    removeLoggingDevice(logger);
}
