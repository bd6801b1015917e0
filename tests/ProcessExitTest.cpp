// What the manager does when the process ends: it deletes every device still
// registered, in registration order, and a buffered file device writes out
// what it holds before closing.
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using QuilletTest::ReadFile;
using QuilletTest::RunProgram;
using QuilletTest::TempDir;

TEST(ProcessExit, DeletesRemainingDevicesInRegistrationOrderAndWritesOutBuffers) {
    TempDir dir;
    const auto result = RunProgram(QUILLET_EXIT_HELPER, {dir.Path().string()}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "deleted.txt"), "second\nfirst\nthird\n")
        << "second was removed by hand; the rest end in registration order";
    EXPECT_EQ(ReadFile(dir / "buffered.log"), "held until exit");
}

// The writer thread is drained and joined before the device goes: every line
// handed to it, and the last buffer the device still held.
TEST(ProcessExit, ABackgroundWritingDeviceWritesEveryLineAtExitInBothModes) {
    std::string expected;
    for (int line = 0; line < 20000; ++line) expected += "line " + std::to_string(line) + "\n";
    for (const char* mode : {"single-thread", "thread-safe"}) {
        TempDir dir;
        const auto result = RunProgram(
            QUILLET_EXIT_HELPER, {dir.Path().string(), "background", mode}, dir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << mode;
        EXPECT_EQ(ReadFile(dir / "background.log"), QuilletTest::InTextFile(expected)) << mode;
    }
}

TEST(ProcessExit, CallsWhileAndAfterTheManagerEndsDoNothingAndDoNotCrash) {
    TempDir dir;
    const auto result = RunProgram(QUILLET_EXIT_SAFETY_HELPER, {}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0) << "the helper crashed or a sanitizer complained";
    const std::string expected =
        "no message written at exit arrives ok\n"
        "device destructor: a device added at exit is refused ok\n"
        "device destructor: lookups find nothing ok\n"
        "device destructor: logging stays off ok\n"
        "device destructor: finished ok\n"
#ifndef _WIN32  // see the helper: there the manager outlives the program's statics
        "static destructor: a device added at exit is refused ok\n"
        "static destructor: lookups find nothing ok\n"
        "static destructor: logging stays off ok\n"
        "static destructor: finished ok\n"
#endif
        ;
    EXPECT_EQ(ReadFile(dir / "exit-safety.txt"), expected);
}
