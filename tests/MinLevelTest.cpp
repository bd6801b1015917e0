// Levels compiled out: built with QUILLET_MIN_LEVEL at Info (tests/CMakeLists.txt).
// A macro whose constant level is below it evaluates nothing and leaves no
// literal in the binary (MinLevel.DroppedLiteralsAreNotInTheBinary reads it
// for the "dropped" strings below, and for the "kept" ones as a control); a
// level known only at run time is compared when the macro runs.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <Quillet/Quillet.h>
#if QUILLET_TEST_WITH_FMT
#  include <Quillet/Format.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

static_assert(QUILLET_MIN_LEVEL == Quillet::Level::Info, "built with the minimum at Info");

using namespace Quillet;

namespace {

int gEvaluated = 0;
// Taking the literal's address through a volatile keeps it whole in the
// binary wherever it is used: copied into a string directly, a short one may
// become immediate operands instead, and the search would prove nothing.
const char* volatile gLastText = nullptr;
std::string Counted(const char* text) {
    ++gEvaluated;
    gLastText = text;
    return text;
}
// The kept texts, without spelling a whole literal the search looks for.
const std::string kKept = "QUILLET-MIN-LEVEL-KEPT-";

struct MinLevel : QuilletTest::ManagerFixture {
    std::shared_ptr<QuilletTest::Journal> journal = std::make_shared<QuilletTest::Journal>();
    void SetUp() override {
        addLoggingDevice(new QuilletTest::RecordingDevice(journal, "recorder"));
        gEvaluated = 0;
    }
};

}  // namespace

TEST_F(MinLevel, ConstantLevelsBelowTheMinimumEvaluateNothing) {
    ASSERT_TRUE(isLevelEnabled(Level::Debug)) << "the device takes every level";
    QUILLET_LOG(Level::Debug, Counted("QUILLET-MIN-LEVEL-DROPPED-LOG"));
    QUILLET_STREAM(Level::Trace) << Counted("QUILLET-MIN-LEVEL-DROPPED-STREAM");
    QUILLET_LOG(Level::Info - 1, Counted("QUILLET-MIN-LEVEL-DROPPED-BELOW"));
    QUILLET_LOG_EVERY_N(Level::Debug, 2, Counted("QUILLET-MIN-LEVEL-DROPPED-EVERYN"));
    QUILLET_LOG_FIRST_N(Level::Debug, 2, Counted("QUILLET-MIN-LEVEL-DROPPED-FIRSTN"));
    QUILLET_LOG_EVERY_MS(Level::Debug, 2, Counted("QUILLET-MIN-LEVEL-DROPPED-EVERYMS"));
#if QUILLET_TEST_WITH_FMT
    QUILLET_LOGF(Level::Debug, "QUILLET-MIN-LEVEL-DROPPED-LOGF {}", Counted("x"));
#endif
    EXPECT_EQ(gEvaluated, 0);
    EXPECT_TRUE(journal->formatted.empty());

    QUILLET_LOG(Level::Info, Counted("QUILLET-MIN-LEVEL-KEPT-LOG"));
    QUILLET_STREAM(Level::Error) << Counted("QUILLET-MIN-LEVEL-KEPT-STREAM");
    EXPECT_EQ(gEvaluated, 2);
    EXPECT_EQ(journal->Texts(), (std::vector<std::string>{kKept + "LOG", kKept + "STREAM"}));
}

TEST_F(MinLevel, ALevelKnownAtRunTimeIsComparedThen) {
    for (const std::uint32_t level : {Level::Debug, Level::Warning}) {
        int levelReads = 0;
        QUILLET_LOG((++levelReads, level), Counted("QUILLET-MIN-LEVEL-KEPT-RUNTIME"));
        EXPECT_EQ(levelReads, 1) << "the level is evaluated once";
    }
    EXPECT_EQ(gEvaluated, 1);
    EXPECT_EQ(journal->formatted.size(), 1U);
    EXPECT_EQ(journal->formatted[0].level, Level::Warning);
}

TEST_F(MinLevel, TheMacrosStayOneStatement) {
    bool elseTaken = false;
    if (gEvaluated != 0)
        QUILLET_LOG(Level::Debug, "never");
    else
        elseTaken = true;
    EXPECT_TRUE(elseTaken);
    elseTaken = false;
    if (gEvaluated != 0)
        QUILLET_STREAM(Level::Error) << "never";
    else
        elseTaken = true;
    EXPECT_TRUE(elseTaken);
}
