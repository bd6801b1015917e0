// The log files as an operator handles them: the real logrotate against a
// service in another process (tests/helpers/OperatedWriterHelper.cpp), with
// each recipe of docs/operating.md; a deleted file, a signal without a
// rotation; and the rotating device's own retention and rotation cost.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <csignal>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using namespace Quillet;
using QuilletTest::InTextFile;
using QuilletTest::MessageWithText;
using QuilletTest::ReadFile;
using QuilletTest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Hands the message straight to the device, without going through a manager, so the sizes and
// rotations the tests see come from their own writes alone.
void Write(AbstractLoggingDevice& device, const std::string& text) {
    device.WriteMessage(MessageWithText(text));
}

// Sets a file's last write to `age` before now.
void SetAge(const std::string& path, std::chrono::seconds age) {
    // The time must come from the file clock, whose epoch may differ from that of system_clock.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before a
// caller sets the file's age. An existing file is replaced.
void MakeFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// A set, because directory iteration has no fixed order. Subdirectories are listed by name too but
// not entered, so a directory with a rotated name counts as an entry.
std::set<std::string> Names(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace

class Operating : public QuilletTest::ManagerFixture {};

// ---- The rotating device's own rotation and retention ----

TEST_F(Operating, RotationRenamesOnlyTheFilesThatExistWhateverMaxFilesIs) {
    TempDir dir;
    const std::string path = dir / "app.log";
    // Renaming every number up to 2^32-1 would not end within the test's time.
    RotatingFileLogger logger(path, new NullFormatter(), "r", 4, 0xFFFFFFFFU);
    // With a limit of 4 bytes each text fills a file, so the next write rotates first. Four writes
    // make three rotations: "dddd" is live, "cccc" is .1, "bbbb" is .2 and "aaaa" is .3.
    for (const char* text : {"aaaa", "bbbb", "cccc", "dddd"}) Write(logger, text);
    logger.FlushDevice();
    EXPECT_EQ(ReadFile(path), "dddd");
    EXPECT_EQ(ReadFile(dir / "app.log.1"), "cccc");
    EXPECT_EQ(ReadFile(dir / "app.log.3"), "aaaa");
    // A gap (a rename that failed before): the run from 1 moves up and
    // closes it, the numbers beyond stay.
    std::filesystem::rename(dir / "app.log.2", dir / "app.log.5");
    // The run from 1 is now .1 alone, as .2 is missing. It moves to .2 and the live file becomes
    // .1, while .3 and .5 keep their numbers.
    EXPECT_TRUE(logger.Rotate());
    EXPECT_EQ(ReadFile(dir / "app.log.1"), "dddd");
    EXPECT_EQ(ReadFile(dir / "app.log.2"), "cccc");
    EXPECT_EQ(ReadFile(dir / "app.log.3"), "aaaa");
    EXPECT_EQ(ReadFile(dir / "app.log.5"), "bbbb");
    // This file would exist if the rotation had moved .3 up in spite of the gap below it.
    EXPECT_FALSE(std::filesystem::exists(dir / "app.log.4"));
}

TEST_F(Operating, TheOldestRotatedFileIsReplacedAtMaxFiles) {
    TempDir dir;
    const std::string path = dir / "app.log";
    RotatingFileLogger logger(path, new NullFormatter(), "r", 1, 2);
    // With a limit of 1 byte and two rotated files, the third rotation moves "b" onto .2, where
    // "a" was. Reading .2, .1 and the live file in that order then gives "bcd".
    for (const char* text : {"a", "b", "c", "d"}) Write(logger, text);
    logger.FlushDevice();
    EXPECT_EQ(Names(dir), (std::set<std::string>{"app.log", "app.log.1", "app.log.2"}));
    EXPECT_EQ(ReadFile(dir / "app.log.2") + ReadFile(dir / "app.log.1") + ReadFile(path), "bcd");
}

namespace {

// app.log and its rotated files .1 to .5 of 100 bytes each, aged 0, 10,
// 100, 1000, 10000 and 100000 seconds, beside names that are not the
// device's own: beyond maxFiles, with a leading zero, compressed, another
// file's, and a directory with a rotated name.
void MakeRotatedSet(const TempDir& dir) {
    MakeFile(dir / "app.log", 100);
    const std::chrono::seconds ages[] = {std::chrono::seconds(10), std::chrono::seconds(100),
                                         std::chrono::seconds(1000), std::chrono::seconds(10000),
                                         std::chrono::seconds(100000)};
    for (int number = 1; number <= 5; ++number) {
        const std::string name = dir / ("app.log." + std::to_string(number));
        MakeFile(name, 100);
        SetAge(name, ages[number - 1]);
    }
    // The live file is in this list for its age alone: at 1000000 seconds it is past both age
    // limits used below, so it survives because it is live and not because it is new.
    for (const char* other :
         {"app.log.7", "app.log.03", "app.log.4.gz", "other.log.2", "app.log"}) {
        if (std::string(other) != "app.log") MakeFile(dir / other, 100);
        SetAge(dir / other, std::chrono::seconds(1000000));
    }
    std::filesystem::create_directory(dir / "app.log.6");
}

// These names must be left in every case below, whatever the limits. The live file is among them,
// since retention takes rotated files alone.
const std::set<std::string> kNotTheDevicesOwn = {"app.log",      "app.log.7",   "app.log.03",
                                                 "app.log.4.gz", "other.log.2", "app.log.6"};

// Takes the set by value, so adding names leaves the shared constant unchanged.
std::set<std::string> With(std::set<std::string> names, std::initializer_list<const char*> more) {
    for (const char* name : more) names.insert(name);
    return names;
}

}  // namespace

TEST_F(Operating, RetentionDeletesOnlyTheDevicesOwnRotatedFilesByAgeAndBySize) {
    struct Case {
        const char* name;
        std::chrono::seconds maxAge;
        std::uint64_t maxTotalBytes;
        std::set<std::string> left;
    };
    // Zero turns a limit off, and the live file's 100 bytes count towards the total. With 450
    // bytes, the live file and three rotated ones make 400 and a fourth would make 500, so .4 and
    // .5 go. With 5000 s and 250 bytes, age removes .4 and .5, then size removes .3 and .2,
    // leaving 200.
    const Case cases[] = {
        {"older than 500 s", std::chrono::seconds(500), 0,
         With(kNotTheDevicesOwn, {"app.log.1", "app.log.2"})},
        {"450 bytes: the live file and three rotated", std::chrono::seconds(0), 450,
         With(kNotTheDevicesOwn, {"app.log.1", "app.log.2", "app.log.3"})},
        {"age, then size", std::chrono::seconds(5000), 250, With(kNotTheDevicesOwn, {"app.log.1"})},
        {"less than the live file: no rotated file, the live one kept", std::chrono::seconds(0), 10,
         kNotTheDevicesOwn},
        {"no limit", std::chrono::seconds(0), 0,
         With(kNotTheDevicesOwn,
              {"app.log.1", "app.log.2", "app.log.3", "app.log.4", "app.log.5"})},
    };
    for (const Case& c : cases) {
        // A new directory for each case, because the deletions of one would change the starting
        // set of the next.
        TempDir dir;
        MakeRotatedSet(dir);
        RotatingFileLogger logger(dir / "app.log", new NullFormatter(), "r", 1000, 5);
        // Nothing is written and no rotation is due at 1000 bytes, so any file that disappears was
        // deleted by these two setters.
        logger.SetMaxAge(c.maxAge);
        logger.SetMaxTotalBytes(c.maxTotalBytes);
        EXPECT_EQ(logger.MaxAge(), c.maxAge) << c.name;
        EXPECT_EQ(logger.MaxTotalBytes(), c.maxTotalBytes) << c.name;
        EXPECT_EQ(Names(dir), c.left) << c.name << ": when the limits are set";
        // Shows that opening the device on an existing file kept its content, and that retention
        // neither removed nor emptied it.
        EXPECT_EQ(ReadFile(dir / "app.log").size(), 100U) << c.name;
    }
}

TEST_F(Operating, RetentionAppliesAgainAtEachRotation) {
    TempDir dir;
    const std::string path = dir / "app.log";
    const auto names = [](std::initializer_list<const char*> rotated) {
        return With({"app.log"}, rotated);
    };
    RotatingFileLogger logger(path, new NullFormatter(), "r", 10, 5);
    logger.SetMaxAge(std::chrono::seconds(3600));
    const std::string text = "0123456789";  // one file each
    // The first write fills the live file and the next two each rotate before writing, which
    // leaves two rotated files.
    for (int i = 0; i < 3; ++i) Write(logger, text);
    EXPECT_EQ(Names(dir), names({"app.log.1", "app.log.2"}));
    // Aged by hand: gone at the next rotation, not before.
    SetAge(dir / "app.log.1", std::chrono::seconds(7200));
    EXPECT_EQ(Names(dir), names({"app.log.1", "app.log.2"}));
    // The rotation moves .2 to .3, the aged .1 to .2 and the live file to .1. A rename keeps the
    // last write time, so the aged file is still two hours old as .2 and is deleted, leaving a gap
    // there.
    Write(logger, text);
    EXPECT_EQ(Names(dir), names({"app.log.1", "app.log.3"})) << "the aged file, now .2, is gone";

    // 30 bytes in all: the oldest goes when the limit is set...
    logger.SetMaxTotalBytes(25);
    EXPECT_EQ(Names(dir), names({"app.log.1"}));
    // Retention runs at the rotation, before the new text counts: the two rotated files hold 20
    // bytes, within 25. The write then brings the set to 30, so the total may pass the limit until
    // the next rotation, which finds 30 bytes in rotated files and drops .3.
    Write(logger, text);
    EXPECT_EQ(Names(dir), names({"app.log.1", "app.log.2"}));
    // ... and at the rotation that takes the set past it.
    Write(logger, text);
    EXPECT_EQ(Names(dir), names({"app.log.1", "app.log.2"}));
    // The checks above look at names, which need no flush; reading the live file's content does.
    logger.FlushDevice();
    EXPECT_EQ(ReadFile(dir / "app.log.2") + ReadFile(dir / "app.log.1") + ReadFile(path),
              text + text + text);
}

#ifndef _WIN32

TEST_F(Operating, AFileThatCannotBeDeletedIsLeftAndTriedAgainAtTheNextRotation) {
    TempDir dir;
    const std::string path = dir / "app.log";
    MakeFile(dir / "app.log.1", 100);
    MakeFile(dir / "app.log.2", 100);
    // An immutable file (needs root and a file system that has the flag).
    const std::string stuck = dir / "app.log.2";
    if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot make a file immutable here (chattr +i needs root)";
    }
    RotatingFileLogger logger(path, new NullFormatter(), "r", 1000, 5);
    // The two files hold 200 bytes and the live one none. The oldest, .2, cannot be deleted, and
    // the device must go on to .1 instead of stopping at the failure.
    logger.SetMaxTotalBytes(50);
    // Not an ASSERT, which would return with the flag still set and leave a file that the
    // directory's clean-up cannot delete.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"app.log", "app.log.2"}))
        << "the one that could be deleted is";
    ASSERT_EQ(std::system(("chattr -i '" + stuck + "'").c_str()), 0);
    // There is no .1, so .2 stays where it is and the empty live file becomes .1. Retention then
    // finds 100 bytes against a limit of 50 and can now delete .2.
    EXPECT_TRUE(logger.Rotate());
    EXPECT_EQ(Names(dir), (std::set<std::string>{"app.log", "app.log.1"}))
        << "app.log.2 deleted; app.log.1 is the empty file just rotated";
}

#endif

TEST_F(Operating, WithReopenWhenMovedTheRotatingSizeFollowsAnExternalTruncation) {
    struct Case {
        const char* name;
        bool reopenWhenMoved;
        bool rotatesEarly;
    };
    const Case cases[] = {{"reopen when moved: the size follows", true, false},
                          {"off: the stale size rotates early", false, true}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "app.log";
        RotatingFileLogger logger(path, new NullFormatter(), "r", 100, 3);
        // Without it the first 80 bytes could still be in a buffer at the truncation and reach the
        // file afterwards.
        logger.EnableAutoFlush();
        if (c.reopenWhenMoved) logger.EnableReopenWhenMoved();
        Write(logger, std::string(80, 'a'));
        std::filesystem::resize_file(path, 0);  // copytruncate
        // With the stale size, 80 + 50 passes the limit of 100 and the device rotates first. With
        // the size read again it is 0 + 50, which fits.
        Write(logger, std::string(50, 'b'));
        EXPECT_EQ(std::filesystem::exists(dir / "app.log.1"), c.rotatesEarly) << c.name;
        // True in both cases: the early rotation moves away a file that is already empty. An exact
        // match also rules out a hole of 80 NUL bytes before the text.
        EXPECT_EQ(ReadFile(path), std::string(50, 'b')) << c.name;
    }
}

#ifndef _WIN32

// ---- The real logrotate against a service in another process ----

namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    // The pointers refer to the caller's strings, which outlive the call to execv. The array is
    // complete before the fork, so the child allocates nothing. The casts are there because execv
    // takes pointers to non-const char; it does not change the text.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Output still buffered in stdio would otherwise be copied into the child along with the rest
    // of its memory.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // As a service manager starts it: a runner's ignored SIGHUP (nohup)
        // would pass through exec.
        signal(SIGHUP, SIG_DFL);
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit ends the child without running the test program's exit
        // handlers, and the parent sees status 127.
        _exit(127);
    }
    return child;
}

// Blocks until the child ends and returns the raw wait status, to be taken apart with WIFEXITED or
// WIFSIGNALED. This also reaps the child, so it can be called once for each.
int WaitFor(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return status;
}

// The numbers of a file's lines, -1 for any line that is not whole.
std::vector<long> LineNumbers(const std::string& content, bool& hasNul) {
    hasNul = content.find('\0') != std::string::npos;
    std::vector<long> numbers;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        // A last line without a newline is still examined. Content that ends in a newline adds no
        // empty entry, and empty content gives no numbers.
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        long number = -1;
        // Finds the space before the dots, as the one after "line" is followed by a digit.
        const std::size_t dots = line.find(" .");
        if (line.size() > 12 && line.compare(0, 5, "line ") == 0 && dots != std::string::npos) {
            const long n = std::strtol(line.c_str() + 5, nullptr, 10);
            if (line.size() - dots - 1 == static_cast<std::size_t>(40 + n % 23) &&
                line.find_first_not_of('.', dots + 1) == std::string::npos) {
                number = n;
            }
        }
        numbers.push_back(number);
    }
    return numbers;
}

// Counts torn lines too, so a line caught half written is included. That is good enough for
// waiting; the strict checks are made by Files().
std::size_t CountLines(const std::string& path) {
    bool hasNul = false;
    return LineNumbers(ReadFile(path), hasNul).size();
}

// Tests the condition before the deadline, so one that already holds returns true without
// sleeping. The steady clock keeps the limit independent of changes to the system time.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A test starts a writer, waits for its lines, rotates, and waits for its exit before it calls
// Files(). The order matters: while the writer runs, the live file may end in half a line, which
// Files() reports as torn.
class Logrotate : public Operating {
protected:
    void SetUp() override {
        Operating::SetUp();
#  ifndef QUILLET_LOGROTATE
        GTEST_SKIP() << "logrotate was not found when this test was built (Debian: logrotate)";
#  endif
    }

    // Runs logrotate once, forced, with a state file and configuration of
    // the test's own.
    void Rotate(const std::string& rules) {
#  ifdef QUILLET_LOGROTATE
        const std::string config = mDir / "logrotate.conf";
        // The rules must end in a newline, so that the closing brace stands on a line of its own.
        // The temporary stream closes here, before logrotate reads the file.
        std::ofstream(config) << mDir / "app.log"
                              << " {\n"
                              << rules << "}\n";
        const QuilletTest::ProcessResult result = QuilletTest::RunProgram(
            QUILLET_LOGROTATE, {"-f", "-s", mDir / "logrotate.state", config},
            mDir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
#  else
        static_cast<void>(rules);
#  endif
    }

    // The "8" is the pause between lines in milliseconds, so 200 lines take about 1.6 s. The count
    // must leave the writer running through all the rotations of a test.
    pid_t StartWriter(long lines, const std::vector<std::string>& options) {
        std::vector<std::string> args = {Log(), std::to_string(lines), "8"};
        args.insert(args.end(), options.begin(), options.end());
        return Spawn(QUILLET_OPERATED_WRITER, args);
    }

    // Waits until the live file holds at least this many lines.
    void WaitForLines(std::size_t lines) {
        // Counts the live file alone, so after a rotation the wait is for lines in the new or
        // truncated file. A failed ASSERT in a helper returns from the helper, not from the test.
        ASSERT_TRUE(
            WaitUntil([&] { return CountLines(Log()) >= lines; }, std::chrono::milliseconds(10000)))
            << "the writer did not write " << lines << " lines";
    }

    std::string Log() const { return mDir / "app.log"; }

    // Every line of the live file and the rotated ones: each whole, no NUL.
    std::vector<std::vector<long>> Files() {
        std::vector<std::vector<long>> files;
        std::vector<std::string> paths;
        // From the highest number down, then the live file, so the result runs from oldest to
        // newest. Absent files are skipped, so an index in the result is not a rotation number.
        for (int number = 9; number >= 1; --number)
            paths.push_back(Log() + "." + std::to_string(number));
        paths.push_back(Log());
        for (const std::string& path : paths) {
            if (!std::filesystem::exists(path)) continue;
            bool hasNul = false;
            files.push_back(LineNumbers(ReadFile(path), hasNul));
            EXPECT_FALSE(hasNul) << path << " holds a NUL byte";
            for (const long number : files.back()) EXPECT_GE(number, 0) << path << ": a torn line";
        }
        return files;
    }

    // Every line 0 to lines - 1 in exactly one file.
    void ExpectEveryLineOnce(long lines) {
        std::vector<int> seen(static_cast<std::size_t>(lines), 0);
        for (const std::vector<long>& file : Files()) {
            for (const long number : file) {
                // Torn lines are -1 and would index outside the vector; Files() has already
                // reported them. A lost line keeps a count of 0 and a repeated one reaches 2, and
                // both fail below.
                if (number >= 0 && number < lines) ++seen[static_cast<std::size_t>(number)];
            }
        }
        for (long number = 0; number < lines; ++number) {
            ASSERT_EQ(seen[static_cast<std::size_t>(number)], 1) << "line " << number;
        }
    }

    TempDir mDir;
};

void ExpectExitedWell(pid_t writer) {
    // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first.
    const int status = WaitFor(writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
}

}  // namespace

TEST_F(Logrotate, CopytruncateLeavesNoHoleAndKeepsEveryLineAfterTheTruncation) {
    for (const char* kind : {"file", "rotating"}) {
        // Removes the rotated files and logrotate's state of the previous kind, which would
        // otherwise be counted with this one's.
        std::filesystem::remove_all(mDir.Path());
        std::filesystem::create_directory(mDir.Path());
        constexpr long kLines = 200;
        const pid_t writer = StartWriter(kLines, {kind});
        WaitForLines(40);
        Rotate("copytruncate\nrotate 5\n");
        // The truncation has emptied the live file, so these 30 lines are new ones, and the second
        // copy holds a real stretch of the sequence.
        WaitForLines(30);
        Rotate("copytruncate\nrotate 5\n");
        ExpectExitedWell(writer);

        const std::vector<std::vector<long>> files = Files();  // oldest first
        // Two copies and the live file. The checks below rely on this count when they index the
        // files.
        ASSERT_EQ(files.size(), 3U) << kind;
        // The live file starts at offset 0 with a whole line and runs to the
        // last line without a gap; so does each copy from where it starts.
        for (const std::vector<long>& file : files) {
            ASSERT_FALSE(file.empty()) << kind;
            for (std::size_t i = 1; i < file.size(); ++i) {
                ASSERT_EQ(file[i], file[i - 1] + 1) << kind;
            }
        }
        EXPECT_EQ(files[0].front(), 0) << kind;
        EXPECT_EQ(files[2].back(), kLines - 1) << kind;
        // A line written between logrotate's copy and its truncation is lost
        // by the method itself (at most one here, one line per 8 ms).
        for (std::size_t i = 1; i < files.size(); ++i) {
            EXPECT_GE(files[i].front(), files[i - 1].back() + 1) << kind;
            EXPECT_LE(files[i].front(), files[i - 1].back() + 2) << kind;
        }
    }
}

TEST_F(Logrotate, CreateWithAPostrotateSignalPutsEveryLineInExactlyOneFile) {
    for (const char* kind : {"file", "rotating"}) {
        std::filesystem::remove_all(mDir.Path());
        std::filesystem::create_directory(mDir.Path());
        constexpr long kLines = 200;
        // The writer starts first because its process id goes into the postrotate script. Until
        // the signal makes it reopen, it goes on writing to the renamed file, so those lines end
        // up in app.log.1 and are not lost.
        const pid_t writer = StartWriter(kLines, {kind, "signal"});
        const std::string rules = "create\nrotate 5\npostrotate\n    kill -HUP " +
                                  std::to_string(writer) + "\nendscript\n";
        // Waiting for lines in the new file also proves that the writer has reopened it. Rotating
        // sooner could move an empty file and signal a writer still busy with the one before.
        for (std::size_t lines : {30, 20, 20}) {
            WaitForLines(lines);
            Rotate(rules);
        }
        ExpectExitedWell(writer);
        // Three rotated files and the live one. "rotate 5" keeps them all; a smaller number could
        // delete lines that the next check needs.
        EXPECT_EQ(Files().size(), 4U) << kind;
        ExpectEveryLineOnce(kLines);
    }
}

TEST_F(Logrotate, CreateWithoutASignalIsFollowedWithinAboutASecondWithReopenWhenMoved) {
    for (const char* kind : {"file", "rotating"}) {
        std::filesystem::remove_all(mDir.Path());
        std::filesystem::create_directory(mDir.Path());
        // About 2.4 s of writing, so the writer is still running when the device notices the move,
        // about a second after it.
        constexpr long kLines = 300;
        const pid_t writer = StartWriter(kLines, {kind, "moved"});
        WaitForLines(30);
        Rotate("create\nrotate 5\n");
        // Taken after logrotate has ended, so the time printed leaves out its own run. The time is
        // for information; what the test enforces is the limit of 3 s.
        const auto rotated = Clock::now();
        EXPECT_TRUE(WaitUntil([&] { return CountLines(Log()) > 0; }, std::chrono::seconds(3)))
            << kind << ": the new file got no line";
        const auto followed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rotated);
        ExpectExitedWell(writer);
        ExpectEveryLineOnce(kLines);
        std::cout << kind << ": the new file's first line " << followed.count()
                  << " ms after logrotate\n";
    }
}

TEST_F(Logrotate, ADeletedFileComesBackWithReopenWhenMoved) {
    constexpr long kLines = 300;
    const pid_t writer = StartWriter(kLines, {"file", "moved"});
    WaitForLines(30);
    // The writer's open descriptor still leads to the removed file, so its writes succeed there
    // until the device finds the path missing and creates it again.
    std::filesystem::remove(Log());
    EXPECT_TRUE(WaitUntil([&] { return CountLines(Log()) > 0; }, std::chrono::seconds(3)));
    ExpectExitedWell(writer);
    const std::vector<std::vector<long>> files = Files();
    ASSERT_EQ(files.size(), 1U);
    // What went into the deleted file is gone; from the new one on, nothing.
    for (std::size_t i = 1; i < files[0].size(); ++i) ASSERT_EQ(files[0][i], files[0][i - 1] + 1);
    // The writer went on to its end in the new file. The first number is not checked, since it
    // depends on when the reopening happened.
    EXPECT_EQ(files[0].back(), kLines - 1);
}

TEST_F(Logrotate, ASignalWithoutARotationLosesAndRepeatsNothing) {
    for (const char* kind : {"file", "rotating"}) {
        std::filesystem::remove_all(mDir.Path());
        std::filesystem::create_directory(mDir.Path());
        constexpr long kLines = 150;
        const pid_t writer = StartWriter(kLines, {kind, "signal"});
        // Lines in the file show that the writer is past its start. Spawn() gives it the default
        // action for SIGHUP, which would end it if a signal came too early.
        WaitForLines(10);
        for (int signal = 0; signal < 5; ++signal) {
            ASSERT_EQ(kill(writer, SIGHUP), 0);
            // Pending signals of one kind are merged, so without a pause several could count as
            // one. Five pauses take 300 ms of a run of about 1.2 s, so the signals fall between
            // writes and not after the last.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        ExpectExitedWell(writer);
        const std::vector<std::vector<long>> files = Files();
        ASSERT_EQ(files.size(), 1U) << kind;
        // The size is checked first, as the loop below indexes up to the last line. Comparing by
        // position then rules out lost, repeated and reordered lines together.
        ASSERT_EQ(files[0].size(), static_cast<std::size_t>(kLines)) << kind;
        for (long number = 0; number < kLines; ++number) {
            ASSERT_EQ(files[0][static_cast<std::size_t>(number)], number) << kind;
        }
    }
}

TEST_F(Logrotate, WithoutTheReopenSignalSighupEndsTheService) {
    // 1000 lines would take about 8 s, so the writer cannot have finished by itself when the
    // signal comes. The result depends on Spawn() restoring the default action: with SIGHUP
    // ignored, the writer would run to its end and exit normally.
    const pid_t writer = StartWriter(1000, {"file"});
    WaitForLines(5);
    ASSERT_EQ(kill(writer, SIGHUP), 0);
    const int status = WaitFor(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

#endif  // _WIN32
