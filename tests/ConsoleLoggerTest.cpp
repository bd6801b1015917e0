// The console device writes to std::cout exactly what its formatter returns.
#include "support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

using namespace Quillet;
using QuilletTest::MessageWithText;

namespace {

// Points std::cout at a string for the life of the fixture.
struct ConsoleTest : ::testing::Test {
    std::ostringstream captured;
    std::streambuf* original = nullptr;
    void SetUp() override { original = std::cout.rdbuf(captured.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(original); }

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
    EXPECT_EQ(logger.Name(), "LoggingDevice1");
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
    addLoggingDevice(new ConsoleLogger(new NullFormatter()));
    std::cout << "[";
    writeMessage("f", "g", 1, 1, "logged");
    std::cout << "]";
    EXPECT_EQ(captured.str(), "[logged]");
    removeLoggingDevice("LoggingDevice1");
}
