// What reaches the log file when the process dies: with the crash handler,
// every message, the flight recorder's messages and a crash record, and the
// original cause of death; without it, after SIGKILL, at most the write
// buffer is lost. Runs tests/helpers/CrashHelper.cpp.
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
    // The child only builds an argument list and replaces itself with the helper, while the parent
    // waits. A failed fork gives -1, which on Linux reads as neither exited nor signalled, so the
    // callers' first assertion fails.
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Under AddressSanitizer, its own handlers would turn the death into
        // an exit with a report; the signals must reach ours.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The inherited options come first and the handlers' switches last, because for a repeated
        // option the later value wins. With the variable unset the string simply starts with the
        // colon.
        const std::string options = std::string(asan != nullptr ? asan : "") +
                                    ":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0"
                                    ":handle_sigfpe=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUILLET_CRASH_HELPER));
        // The pointers borrow the strings in args, which live until execv replaces the process
        // image. The casts only satisfy execv's signature, which does not write to them.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QUILLET_CRASH_HELPER, argv.data());
        // Reached only when execv fails. _exit leaves the test runner's copied output buffers and
        // exit handlers alone, and 127 is neither a death by signal nor the 42 of the chained
        // test, so each caller reports it.
        _exit(127);
    }
    int status = 0;
    // The log is read only after this returns, so the helper can no longer be writing to it.
    waitpid(child, &status, 0);
    return status;
}

// A log file cut where the crash handler's own lines begin: the first line
// of the flight recorder's or of the crash record.
struct CrashedLog {
    // Kept byte for byte with the line ends, so that it can be compared directly with Messages().
    std::string messages;
    std::vector<std::string> appended;  // each line without its line end
};
CrashedLog Split(const std::string& content) {
    CrashedLog log;
    std::size_t at = 0;
    // Once true it stays true: scope and stack lines match neither pattern below, yet belong to
    // the appended part because they follow a line that did.
    bool appending = false;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        // Moves end past the newline, or to the end of the content for a last line without one:
        // "ab\ncd" gives the ranges 0 to 3 and 3 to 5.
        end = end == std::string::npos ? content.size() : end + 1;
        // The time stamp takes 23 characters, so the space is at index 23 and the bracket at 24;
        // the size test guards those reads. The helper's own "message 99999" is too short to be
        // mistaken for such a line.
        const std::string line = content.substr(at, end - at);
        // "2026-12-25 14:32:11.123 [0] ..." or "*** Crash: ..."
        appending = appending || line.rfind("*** Crash: ", 0) == 0 ||
                    (line.size() > 25 && line[4] == '-' && line[23] == ' ' && line[24] == '[');
        if (appending) {
            // A line here holds at least one character, since at is below the content's size, so
            // back() is valid.
            log.appended.push_back(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0)));
        } else {
            log.messages += line;
        }
        at = end;
    }
    return log;
}

// The crash record's lines after the native stack's, checked one by one; the
// stack must name `function`.
void ExpectCrashRecord(const std::vector<std::string>& lines, std::size_t first,
                       const std::string& signal, const std::string& function,
                       const std::string& what) {
    // Guards the fixed indexes up to first + 4. A failure returns from this function only; the
    // calling test goes on.
    ASSERT_GT(lines.size(), first + 4) << what;
    // The head stops before the signal's number, which differs between platforms for some signals;
    // only the name is compared.
    const std::string head = "*** Crash: " + signal + " (signal ";
    EXPECT_EQ(lines[first].rfind(head, 0), 0U) << what << ": " << lines[first];
    EXPECT_NE(lines[first].find(") in thread "), std::string::npos) << what;
    EXPECT_EQ(lines[first + 1], "Scopes, innermost first:") << what;
    EXPECT_EQ(lines[first + 2], "    inner.cpp : Inner [20]") << what;
    EXPECT_EQ(lines[first + 3], "    outer.cpp : Outer [10]") << what;
    EXPECT_EQ(lines[first + 4], "Native stack:") << what;
    EXPECT_EQ(lines.back(), "*** End of crash record") << what;
    bool named = false;
    for (std::size_t i = first + 5; i + 1 < lines.size(); ++i) {
        named = named || lines[i].find(function) != std::string::npos;
    }
    EXPECT_TRUE(named) << what << ": no frame names " << function;
}

// Messages(2) is "message 0\nmessage 1\n": the numbers start at zero, and each text ends its own
// line.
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
    // An exception nobody catches ends in std::terminate, which aborts, so "throw" expects the
    // same signal as "abort".
    const Death deaths[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"throw", SIGABRT}};
    for (const char* mode : {"unbuffered", "buffered", "background"}) {
        // The texts come to 100, 11890 and 1388890 bytes: two sizes that fit into one 32768-byte
        // write buffer and one that fills it many times over.
        for (const std::size_t count : {10, 1000, 100000}) {
            const std::string expected = Messages(count);
            for (const Death& death : deaths) {
                TempDir dir;
                const std::string log = dir / "crash.log";
                const int status =
                    RunHelper({log, std::to_string(count), death.how, "handler", mode});
                const std::string what = std::string(death.how) + ", " + mode + ", " +
                                         std::to_string(count) + " messages";
                // WTERMSIG has a meaning only for a process that a signal ended, so this has to be
                // established first.
                ASSERT_TRUE(WIFSIGNALED(status)) << what << ": status " << status;
                EXPECT_EQ(WTERMSIG(status), death.signal) << what;
                const CrashedLog content = Split(ReadFile(log));
                EXPECT_EQ(content.messages, expected) << what;
                ASSERT_FALSE(content.appended.empty()) << what;
                // Without the "record" argument no held messages precede the crash record, so it
                // must be the very first appended line.
                EXPECT_EQ(content.appended.front().rfind("*** Crash: ", 0), 0U) << what;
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
        const CrashedLog crashed = Split(ReadFile(log));
        ExpectCrashRecord(crashed.appended, 0, "SIGSEGV", "QuilletCrashHelperRecurse", mode);
        std::istringstream content(crashed.messages);
        for (std::string line; std::getline(content, line);) lines.push_back(line + "\n");
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected;
        // One text more than the 1000 asked for: the overflowing thread adds its own.
        std::istringstream all(Messages(1001));
        for (std::string line; std::getline(all, line);) expected.push_back(line + "\n");
        // Sorting as text puts "message 10" before "message 2", so the expected lines need the
        // same sort. Duplicates stay in both lists, so a lost or doubled line still shows.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << mode;
    }
}

TEST(Crash, AppendsTheFlightRecorderThenTheCrashRecordWithScopesAndNativeStack) {
    struct Death {
        const char* how;
        const char* signal;
        const char* function;  // a frame of the native stack
    };
    const Death deaths[] = {{"segv", "SIGSEGV", "QuilletCrashHelperDie"},
                            {"abort", "SIGABRT", "QuilletCrashHelperDie"},
                            {"throw", "SIGABRT", "QuilletCrashHelperDie"},
                            {"overflow", "SIGSEGV", "QuilletCrashHelperRecurse"}};
    for (const char* mode : {"unbuffered", "buffered"}) {
        for (const Death& death : deaths) {
            const std::string what = std::string(death.how) + ", " + mode;
            TempDir dir;
            const std::string log = dir / "record.log";
            const int status = RunHelper({log, "10", death.how, "handler", mode, "record"});
            ASSERT_TRUE(WIFSIGNALED(status)) << what << ": status " << status;
            const CrashedLog content = Split(ReadFile(log));
            // The overflowing thread writes one message more.
            const std::size_t written = std::string(death.how) == "overflow" ? 11 : 10;
            // Sizes are enough here: eleven messages make 10 * 10 + 11 = 111 bytes, whatever order
            // the two threads' lines arrived in.
            EXPECT_EQ(content.messages.size(), Messages(written).size()) << what;
            // The three newest of five held messages, oldest first, each a
            // plain line: time, level, text.
            ASSERT_GE(content.appended.size(), 3U) << what;
            for (std::size_t i = 0; i < 3; ++i) {
                const std::string& line = content.appended[i];
                // 23 characters of time and 11 of " [0] held 2" make 34.
                ASSERT_EQ(line.size(), 34U) << what << ": " << line;
                // The five held messages are numbered 0 to 4, so the three newest are 2, 3 and 4.
                EXPECT_EQ(line.substr(23), " [0] held " + std::to_string(i + 2)) << what;
                EXPECT_EQ(line.substr(0, 2), "20") << what;
                EXPECT_EQ(line[10], ' ') << what;
                EXPECT_EQ(line[19], '.') << what;
            }
            // The record starts at index 3, right behind the three held lines.
            ExpectCrashRecord(content.appended, 3, death.signal, death.function, what);
            if (std::string(death.how) == "overflow") {
                // Thread-safe mode: the waiting thread's scope, under its own line.
                const auto scope = std::find(content.appended.begin(), content.appended.end(),
                                             "    waiting.cpp : Wait [30]");
                // The line before the match is read next, so the match must exist; it cannot be
                // the first line, because the held messages stand there.
                ASSERT_NE(scope, content.appended.end()) << what;
                EXPECT_EQ((scope - 1)->rfind("Thread ", 0), 0U) << what;
                EXPECT_NE((scope - 1)->find(", scopes innermost first:"), std::string::npos);
            }
        }
    }
}

TEST(Crash, ASecondSignalDuringTheHandlerEndsTheProcessOfTheFirstWithWholeLines) {
    TempDir dir;
    const std::string log = dir / "second.log";
    const int status = RunHelper({log, "10", "abort", "handler", "unbuffered", "second"});
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string content = ReadFile(log);
    ASSERT_FALSE(content.empty());
    // Even a record cut short has to stop at a line's end.
    EXPECT_EQ(content.back(), '\n');
    const CrashedLog crashed = Split(content);
    EXPECT_EQ(crashed.messages, Messages(10));
    const std::string held = " [0] " + std::string(60000, 'x');
    std::size_t whole = 0;
    for (const std::string& line : crashed.appended) {
        // Stops where the record begins. A held line has colons in its time, so one without any is
        // not a held line either.
        if (line.rfind("*** ", 0) == 0 || line.find(':') == std::string::npos) break;
        EXPECT_EQ(line.substr(23), held) << "a held text cut";
        ++whole;
    }
    // How many texts get out is printed, not asserted; the test only demands that those written
    // are whole.
    std::cout << "a second signal during the handler: " << whole << " of 200 held texts written, "
              << (crashed.appended.empty() || crashed.appended.back() != "*** End of crash record"
                      ? "the record cut short"
                      : "the record whole")
              << "\n";
}

TEST(Crash, AHandlerInstalledBeforeRunsAfterTheFilesAreWritten) {
    for (const char* how : {"segv", "abort"}) {
        TempDir dir;
        const std::string log = dir / "chained.log";
        const int status = RunHelper({log, "1000", how, "chained"});
        // The earlier handler exits instead of letting the signal kill the process, so an ordinary
        // exit is expected here, unlike in the other handler tests.
        ASSERT_TRUE(WIFEXITED(status)) << how << ": status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 42) << how << ": the previous handler's exit";
        EXPECT_EQ(Split(ReadFile(log)).messages, Messages(1000)) << how;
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
        // Keeps the unsigned subtraction below from wrapping round when the file is longer than
        // expected.
        ASSERT_LE(content.size(), expected.size());
        EXPECT_EQ(content, expected.substr(0, content.size())) << "a prefix, nothing else";
        // For 100000 messages at least 1388890 - 32768 = 1356122 bytes must be in the file. The 10
        // and 1000 messages fit into the buffer whole, so there even an empty file is within the
        // bound.
        EXPECT_LE(expected.size() - content.size(), kWriteBufferBytes) << count << " messages";
        std::cout << "crash loss without the handler, SIGKILL after " << count
                  << " messages: " << expected.size() - content.size() << " of " << expected.size()
                  << " bytes\n";
    }
}
