// The demonstration programs, run end to end in a fresh directory.
#include "support/ExpectedBlock.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

using QuilletTest::InTextFile;
using QuilletTest::ReadFile;
using QuilletTest::RegexEscape;
using QuilletTest::RunProgram;
using QuilletTest::TempDir;

namespace {

// One detailed block; the first block captures time, process and thread id,
// the second must repeat the same ids (back-references 8 and 9).
std::string BlockPattern(const std::string& source, int line, const std::string& text,
                         bool repeatIds) {
    // Each use adds one capture group. The seven in the time fill groups 1 to 7, which makes the
    // process id group 8 and the thread id group 9, so a group added ahead of them would shift the
    // back-references.
    const std::string number = "(0|[1-9][0-9]*)";
    const std::string time = number + "-" + number + "-" + number + " " + number + ":" + number +
                             ":" + number + ":" + number;
    const std::string processID = repeatIds ? std::string("\\8") : number;
    const std::string threadID = repeatIds ? std::string("\\9") : number;
    const QuilletTest::BlockEntry position{RegexEscape(source), "main", std::to_string(line)};
    return QuilletTest::ExpectedBlockPattern(
        {"1", time, processID, threadID, {position}, RegexEscape(text)});
}

}  // namespace

TEST(Showpiece, WritesBothTextsToStandardOutputAndTwoBlocksToFooLog) {
    TempDir dir;
    for (int run = 1; run <= 2; ++run) {
        const auto result = RunProgram(QUILLET_SHOWPIECE, {}, dir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << "run " << run;
        // The two texts stand back to back, with no blank or line end added between or after them.
        EXPECT_EQ(result.standardOutput, "a = 10 b = 15.3Success") << "run " << run;

        const std::string log = ReadFile(dir / "foo.log");
        // Both blocks form a single expression because the second one's back-references need the
        // groups of the first. The pattern itself goes through InTextFile, so its line ends match
        // those in the file.
        const std::regex whole(
            InTextFile(BlockPattern(QUILLET_SHOWPIECE_SOURCE, 27, "a = 10 b = 15.3", false) +
                       BlockPattern(QUILLET_SHOWPIECE_SOURCE, 28, "Success", true)));
        // Exactly two blocks: the second run emptied what the first had left.
        EXPECT_TRUE(std::regex_match(log, whole)) << "run " << run << ":\n" << log;
    }
}

TEST(Examples, NestedScopesShowInTheCallStack) {
    TempDir dir;
    const auto result = RunProgram(QUILLET_NESTEDSCOPES, {}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    const std::string source = RegexEscape(QUILLET_NESTEDSCOPES_SOURCE);
    // Any line number will do here, so moving code in the example does not break this test.
    const std::string line = "[0-9]+";
    // Loose enough for the time and for both ids, and without a capture group: this test does not
    // compare ids between blocks.
    const std::string any = "[0-9 :-]+";
    // The stack runs from the outer function inwards and ends with the position of the message, so
    // the function that logs appears twice in a row.
    const QuilletTest::BlockEntry placeOrder{source, "PlaceOrder", line};
    const QuilletTest::BlockEntry chargeCard{source, "ChargeCard", line};
    const std::string first = QuilletTest::ExpectedBlockPattern(
        {"300", any, any, any, {placeOrder, placeOrder}, "order placed"});
    const std::string second = QuilletTest::ExpectedBlockPattern(
        {"200", any, any, any, {placeOrder, chargeCard, chargeCard}, "charging 1999 cents"});
    const std::regex expected(InTextFile(first + second));
    EXPECT_TRUE(std::regex_match(result.standardOutput, expected)) << result.standardOutput;
}

TEST(Examples, ChannelsKeepEachComponentsLinesInItsOwnFile) {
    const auto lines = [](std::string text) {  // as written on any platform
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    TempDir dir;
    const auto result = RunProgram(QUILLET_CHANNELS, {}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    // Whole contents are compared, so a line that strays into another component's file or into the
    // host's output fails the test as surely as a missing one.
    EXPECT_EQ(lines(result.standardOutput), "host: [app.main] starting\nhost: [app.main] done\n");
    EXPECT_EQ(lines(ReadFile(dir / "db1.log")), "[db.db1] INFO opened\n[db.db1] DEBUG put apple\n");
    EXPECT_EQ(lines(ReadFile(dir / "db2.log")), "[db.db2] INFO opened\n[db.db2] DEBUG put pear\n");
}
