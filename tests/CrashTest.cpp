// What reaches the log file when the process dies: with the crash handler,
// every message and the original cause of death; without it, after SIGKILL,
// at most the write buffer is lost. Runs tests/helpers/CrashHelper.cpp.
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using QuilletTest::ReadFile;
using QuilletTest::TempDir;

namespace {

// The documented loss without the handler: one write buffer (README, "Rules of use").
constexpr std::size_t kWriteBufferBytes = 32 * 1024;

// The raw wait status of the helper.
int RunHelper(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Under AddressSanitizer, its own handlers would turn the death into
        // an exit with a report; the signals must reach ours.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") +
                                    ":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0"
                                    ":handle_sigfpe=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUILLET_CRASH_HELPER));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QUILLET_CRASH_HELPER, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::string Messages(std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += "message " + std::to_string(i) + "\n";
    return all;
}

}  // namespace

TEST(Crash, WithTheHandlerEveryMessageArrivesAndTheProcessDiesOfTheSameSignal) {
    struct Death {
        const char* how;
        int signal;
    };
    const Death deaths[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"throw", SIGABRT}};
    for (const char* mode : {"unbuffered", "buffered", "background"}) {
        for (const std::size_t count : {10, 1000, 100000}) {
            const std::string expected = Messages(count);
            for (const Death& death : deaths) {
                TempDir dir;
                const std::string log = dir / "crash.log";
                const int status =
                    RunHelper({log, std::to_string(count), death.how, "handler", mode});
                const std::string what = std::string(death.how) + ", " + mode + ", " +
                                         std::to_string(count) + " messages";
                ASSERT_TRUE(WIFSIGNALED(status)) << what << ": status " << status;
                EXPECT_EQ(WTERMSIG(status), death.signal) << what;
                EXPECT_EQ(ReadFile(log), expected) << what;
            }
        }
    }
}

// In thread-safe mode every thread that logs has room for the handler, so a
// stack overflow on any of them still writes the buffers out.
TEST(Crash, AStackOverflowOnAThreadThatLoggedWritesEveryMessage) {
    for (const char* mode : {"unbuffered", "buffered"}) {
        TempDir dir;
        const std::string log = dir / "overflow.log";
        const int status = RunHelper({log, "1000", "overflow", "handler", mode});
        ASSERT_TRUE(WIFSIGNALED(status)) << mode << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << mode;
        // The writers' lines interleave; each arrives once and whole.
        std::vector<std::string> lines;
        std::istringstream content(ReadFile(log));
        for (std::string line; std::getline(content, line);) lines.push_back(line + "\n");
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected;
        std::istringstream all(Messages(1001));
        for (std::string line; std::getline(all, line);) expected.push_back(line + "\n");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << mode;
    }
}

TEST(Crash, AHandlerInstalledBeforeRunsAfterTheFilesAreWritten) {
    for (const char* how : {"segv", "abort"}) {
        TempDir dir;
        const std::string log = dir / "chained.log";
        const int status = RunHelper({log, "1000", how, "chained"});
        ASSERT_TRUE(WIFEXITED(status)) << how << ": status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 42) << how << ": the previous handler's exit";
        EXPECT_EQ(ReadFile(log), Messages(1000)) << how;
    }
}

TEST(Crash, WithoutTheHandlerAKillLosesAtMostTheWriteBuffer) {
    for (const std::size_t count : {10, 1000, 100000}) {
        TempDir dir;
        const std::string log = dir / "killed.log";
        const int status = RunHelper({log, std::to_string(count), "kill", "none"});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        const std::string expected = Messages(count);
        const std::string content = ReadFile(log);
        ASSERT_LE(content.size(), expected.size());
        EXPECT_EQ(content, expected.substr(0, content.size())) << "a prefix, nothing else";
        EXPECT_LE(expected.size() - content.size(), kWriteBufferBytes) << count << " messages";
        std::cout << "crash loss without the handler, SIGKILL after " << count
                  << " messages: " << expected.size() - content.size() << " of " << expected.size()
                  << " bytes\n";
    }
}
