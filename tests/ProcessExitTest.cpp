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
