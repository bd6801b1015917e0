// The demonstration program, run end to end in a fresh directory.
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using QuilletTest::InTextFile;
using QuilletTest::ReadFile;
using QuilletTest::RunProgram;
using QuilletTest::TempDir;

namespace {

std::string RegexEscape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// One detailed block; the first block captures time, process and thread id,
// the second must repeat the same ids (back-references 8 and 9).
std::string BlockPattern(const std::string& source, int line, const std::string& text,
                         bool repeatIds) {
    const std::string number = "(0|[1-9][0-9]*)";
    const std::string position = RegexEscape(source) + " : main \\[" + std::to_string(line) + "\\]";
    return "Msg Level  : 1\n"
           "Time       : " + number + "-" + number + "-" + number + " " + number + ":" + number +
           ":" + number + ":" + number + "\n"
           "Process ID : " + (repeatIds ? std::string("\\8") : number) + "\n"
           "Thread ID  : " + (repeatIds ? std::string("\\9") : number) + "\n"
           "FileName   : " + RegexEscape(source) + "\n"
           "FuncName   : main\n"
           "Line No.   : " + std::to_string(line) + "\n"
           "CallStack  : " + position + "\n"
           "Message    : " + RegexEscape(text) + "\n\n";
}

}  // namespace

TEST(Showpiece, WritesBothTextsToStandardOutputAndTwoBlocksToFooLog) {
    TempDir dir;
    for (int run = 1; run <= 2; ++run) {
        const auto result = RunProgram(QUILLET_SHOWPIECE, {}, dir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << "run " << run;
        EXPECT_EQ(result.standardOutput, "a = 10 b = 15.3Success") << "run " << run;

        const std::string log = ReadFile(dir / "foo.log");
        const std::regex whole(
            InTextFile(BlockPattern(QUILLET_SHOWPIECE_SOURCE, 27, "a = 10 b = 15.3", false) +
                       BlockPattern(QUILLET_SHOWPIECE_SOURCE, 28, "Success", true)));
        // Exactly two blocks: the second run emptied what the first had left.
        EXPECT_TRUE(std::regex_match(log, whole)) << "run " << run << ":\n" << log;
    }
}
