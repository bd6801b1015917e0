// The rotating file device: appending across restarts, rotation by size, by
// day and on demand, the renaming chain, failures, and crashes. Every test
// compares the whole directory: each file's name and every byte in it.
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include "platform/Clock.h"

#include <Quillet/CrashHandler.h>
#include <Quillet/NullFormatter.h>
#include <Quillet/RotatingFileLogger.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using namespace Quillet;
using QuilletTest::InTextFile;
using QuilletTest::MessageWithText;
using QuilletTest::ReadFile;
using QuilletTest::TempDir;

static_assert(!std::is_copy_constructible_v<RotatingFileLogger>);
static_assert(!std::is_copy_assignable_v<RotatingFileLogger>);

namespace {

// File name suffix ("" for the current file, ".1", ...) -> its bytes as texts
// (line ends as the program writes them).
using Files = std::map<std::string, std::string>;

void Write(AbstractLoggingDevice& device, const std::string& text) {
    device.WriteMessage(MessageWithText(text));
}

void WriteAll(AbstractLoggingDevice& device, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) Write(device, text);
}

void Create(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file in the directory whose name starts with the base name, by suffix.
Files FilesOf(const TempDir& dir, const std::string& base) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, base.size(), base) == 0) {
            files[name.substr(base.size())] = ReadFile(entry.path().string());
        }
    }
    return files;
}

// What the files must hold, with Windows' CR LF.
Files InTextFiles(const Files& texts) {
    Files files;
    for (const auto& [suffix, text] : texts) files[suffix] = InTextFile(text);
    return files;
}

std::string Describe(const Files& files) {
    std::string out;
    for (const auto& [suffix, bytes] : files) out += "[log" + suffix + "] \"" + bytes + "\" ";
    return out;
}

// The test clock: daily rotation reads this instead of the system's clock
// while a TestClock exists.
std::int64_t sNow = 0;
std::int64_t TestNow() { return sNow; }

struct TestClock {
    explicit TestClock(std::int64_t now) {
        sNow = now;
        detail::platform::SetWallClockForTests(&TestNow);
    }
    ~TestClock() { detail::platform::SetWallClockForTests(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void Set(std::int64_t now) { sNow = now; }
};

// Seconds since 1970 of a local date and time.
std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace

TEST(RotatingFileLogger, KeepsTheGivenSettingsAndAppendsAcrossARestart) {
    TempDir dir;
    const std::string path = dir / "app.log";
    Create(path, InTextFile("from the run that crashed\n"));
    {
        RotatingFileLogger first(path, new NullFormatter(), "svc", 1 << 20, 3);
        EXPECT_EQ(first.fileName(), path);
        EXPECT_EQ(first.Name(), "svc");
        EXPECT_EQ(first.maxFileBytes(), 1u << 20);
        EXPECT_EQ(first.maxFiles(), 3u);
        EXPECT_TRUE(first.IsOpen());
        EXPECT_FALSE(first.HasDailyRotation());
        EXPECT_FALSE(first.IsAutoFlushEnabled());
        EXPECT_FALSE(first.IsBuffered());
        Write(first, "first run\n");
    }
    {
        RotatingFileLogger second(path, new NullFormatter(), 1 << 20, 3);
        EXPECT_EQ(second.Name().rfind("LoggingDevice", 0), 0u);
        Write(second, "second run\n");
    }
    EXPECT_EQ(FilesOf(dir, "app.log"),
              InTextFiles({{"", "from the run that crashed\nfirst run\nsecond run\n"}}));
}

// Each case runs twice: one text at a time, and as one buffered batch that is
// rotated between its texts. Both must leave the same files.
TEST(RotatingFileLogger, RotatesBySizeBeforeATextWouldPassTheLimit) {
    const std::uint64_t lineBytes = InTextFile("x\n").size();
    struct Case {
        const char* name;
        Files before;  // files there before the device opens
        std::uint64_t maxFileBytes;
        std::uint32_t maxFiles;
        std::vector<std::string> texts;
        Files after;
    };
    const std::vector<Case> cases = {
        {"the renaming chain, the oldest deleted",
         {},
         4,
         2,
         {"aa", "bb", "cc", "dd", "ee", "ff", "gg"},
         {{"", "gg"}, {".1", "eeff"}, {".2", "ccdd"}}},
        {"a text ending exactly at the limit stays",
         {},
         4,
         1,
         {"aaa", "a", "b"},
         {{"", "b"}, {".1", "aaaa"}}},
        {"a text larger than the limit gets a file of its own",
         {},
         4,
         3,
         {"ab", "0123456789", "cd"},
         {{"", "cd"}, {".1", "0123456789"}, {".2", "ab"}}},
        {"a large first text goes into the empty file",
         {},
         4,
         3,
         {"0123456789", "x"},
         {{"", "x"}, {".1", "0123456789"}}},
        {"maxFiles 0 empties the file", {}, 4, 0, {"aaa", "bbb", "ccc"}, {{"", "ccc"}}},
        {"the bytes already in the file count",
         {{"", "xyz"}},
         4,
         1,
         {"ab", "cd"},
         {{"", "abcd"}, {".1", "xyz"}}},
        {"old files of an earlier run move along; one beyond maxFiles is replaced",
         {{"", "now"}, {".1", "old1"}, {".2", "old2"}},
         4,
         2,
         {"next"},
         {{"", "next"}, {".1", "now"}, {".2", "old1"}}},
        {"line ends count as written (CR LF on Windows)",
         {},
         2 * lineBytes,
         1,
         {"x\n", "y\n", "z\n"},
         {{"", "z\n"}, {".1", "x\ny\n"}}},
        {"a limit of 0: every text in a file of its own",
         {},
         0,
         5,
         {"a", "b", "c"},
         {{"", "c"}, {".1", "b"}, {".2", "a"}}},
    };
    for (const Case& c : cases) {
        for (const bool batched : {false, true}) {
            TempDir dir;
            const std::string path = dir / "app.log";
            for (const auto& [suffix, bytes] : c.before) Create(path + suffix, InTextFile(bytes));
            {
                const auto batch = static_cast<std::uint32_t>(c.texts.size());
                RotatingFileLogger logger(path, new NullFormatter(), "rotating", c.maxFileBytes,
                                          c.maxFiles, true, batched, batch);
                WriteAll(logger, c.texts);
                EXPECT_EQ(logger.DroppedBytes(), 0u) << c.name;
                EXPECT_TRUE(logger.IsOpen()) << c.name;
            }
            const Files files = FilesOf(dir, "app.log");
            EXPECT_EQ(files, InTextFiles(c.after))
                << c.name << (batched ? " (one batch)" : " (one by one)") << ": "
                << Describe(files);
        }
    }
    std::cout << "size rotation cases: " << cases.size() << ", each one by one and as a batch\n";
}

TEST(RotatingFileLogger, RotateRotatesNowEvenAnEmptyFile) {
    TempDir dir;
    const std::string path = dir / "app.log";
    {
        RotatingFileLogger logger(path, new NullFormatter(), 1 << 20, 2);
        Write(logger, "before\n");
        EXPECT_TRUE(logger.Rotate());
        EXPECT_EQ(FilesOf(dir, "app.log"), InTextFiles({{"", ""}, {".1", "before\n"}}))
            << "the pending bytes reach the old file and the new one exists at once";
        EXPECT_TRUE(logger.Rotate());
        Write(logger, "after\n");
    }
    EXPECT_EQ(FilesOf(dir, "app.log"),
              InTextFiles({{"", "after\n"}, {".1", ""}, {".2", "before\n"}}));
}

TEST(RotatingFileLogger, RotatesDailyAtTheFirstTextAfterLocalMidnight) {
    const std::int64_t evening = LocalTime(2026, 3, 10, 23, 59, 58);
    const std::int64_t midnight = LocalTime(2026, 3, 11, 0, 0, 0);
    ASSERT_GT(midnight, evening);
    TestClock clock(evening);
    TempDir dir;
    const std::string path = dir / "app.log";
    {
        RotatingFileLogger logger(path, new NullFormatter(), 1 << 20, 5);
        logger.EnableDailyRotation();
        EXPECT_TRUE(logger.HasDailyRotation());
        Write(logger, "10th a\n");
        clock.Set(midnight - 1);
        Write(logger, "10th b\n");
        clock.Set(midnight);
        Write(logger, "11th a\n");
        clock.Set(midnight + 3600);
        Write(logger, "11th b\n");
        // Days without a text: one rotation at the next text, not one per day.
        clock.Set(LocalTime(2026, 3, 14, 9, 0, 0));
        Write(logger, "14th\n");
        // A new day that finds the file empty leaves it as it is.
        EXPECT_TRUE(logger.Rotate());
        clock.Set(LocalTime(2026, 3, 15, 0, 0, 1));
        Write(logger, "15th\n");
        logger.DisableDailyRotation();
        EXPECT_FALSE(logger.HasDailyRotation());
        clock.Set(LocalTime(2026, 3, 20, 12, 0, 0));
        Write(logger, "20th, no longer daily\n");
    }
    EXPECT_EQ(FilesOf(dir, "app.log"), InTextFiles({{"", "15th\n20th, no longer daily\n"},
                                                    {".1", "14th\n"},
                                                    {".2", "11th a\n11th b\n"},
                                                    {".3", "10th a\n10th b\n"}}));
}

TEST(RotatingFileLogger, AFileThatCannotBeOpenedCountsItsTextsAndIsRetriedByRotate) {
    TempDir dir;
    const std::string path = (dir.Path() / "later" / "app.log").string();
    RotatingFileLogger logger(path, new NullFormatter(), 1 << 20, 2);
    EXPECT_FALSE(logger.IsOpen());
    EXPECT_NE(logger.OpenError(), 0) << "the system's reason, as FileLogger tells it";
    Write(logger, "lost\n");
    EXPECT_EQ(logger.DroppedBytes(), InTextFile("lost\n").size());
    EXPECT_FALSE(logger.Rotate());
    std::filesystem::create_directory(dir.Path() / "later");
    EXPECT_TRUE(logger.Rotate());
    EXPECT_TRUE(logger.IsOpen());
    EXPECT_EQ(logger.OpenError(), 0);
    Write(logger, "found\n");
    logger.FlushDevice();
    EXPECT_EQ(ReadFile(path), InTextFile("found\n"));
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));
    EXPECT_EQ(logger.DroppedBytes(), InTextFile("lost\n").size());
}

#ifndef _WIN32
// Root ignores directory permissions, so the directory is made read-only by a
// child that runs as nobody when the test runs as root.
TEST(RotatingFileLoggerFaults, ARenameFailureKeepsTheCurrentFileAndIsRetried) {
    TempDir dir;
    const std::string logs = dir / "logs";
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        if (mkdir(logs.c_str(), 0755) != 0) _exit(10);
        int failures = 0;
        {
            RotatingFileLogger logger(logs + "/app.log", new NullFormatter(), 4, 2);
            Write(logger, "aaaa");
            if (chmod(logs.c_str(), 0555) != 0) _exit(11);
            Write(logger, "bb");  // due, cannot rename: stays in app.log
            if (logger.Rotate()) failures |= 1;
            Write(logger, "cc");
            if (!logger.IsOpen() || logger.DroppedBytes() != 0) failures |= 2;
            if (chmod(logs.c_str(), 0755) != 0) _exit(12);
            Write(logger, "dd");  // still due: rotates now
            Write(logger, "ee");
        }
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot switch to the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: Rotate() succeeded; 2: closed or dropped bytes";
    Files files;
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        const std::string file = logs + "/app.log" + suffix;
        if (std::filesystem::exists(file)) files[suffix] = ReadFile(file);
    }
    EXPECT_EQ(files, (Files{{"", "ddee"}, {".1", "aaaabbcc"}})) << Describe(files);
}

// What the parent held at the fork (in the write buffer and as buffered
// texts) reaches the file once, not once more from the child.
TEST(RotatingFileLogger, BytesHeldAtAForkReachTheFileOnce) {
    TempDir dir;
    const std::string path = dir / "app.log";
    auto* logger = new RotatingFileLogger(path, new NullFormatter(), 1 << 20, 2);
    auto* held = new RotatingFileLogger(dir / "held.log", new NullFormatter(), "held", 1 << 20, 2,
                                        true, true, 1000);
    Write(*logger, "before fork\n");
    Write(*held, "held before fork\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Write(*logger, "child\n");
        delete logger;
        delete held;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Write(*logger, "parent\n");
    delete logger;
    delete held;
    EXPECT_EQ(FilesOf(dir, "app.log"), (Files{{"", "before fork\nchild\nparent\n"}}));
    EXPECT_EQ(FilesOf(dir, "held.log"), (Files{{"", "held before fork\n"}}));
}

TEST(RotatingFileLoggerFaults, AFifoIsWrittenButNeverRenamed) {
    TempDir dir;
    const std::string path = dir / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        RotatingFileLogger logger(path, new NullFormatter(), 2, 2);
        ASSERT_TRUE(logger.IsOpen());
        WriteAll(logger, {"abc", "def"});
        EXPECT_FALSE(logger.Rotate());
    }
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "abcdef");
    close(reader);
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "nothing renamed beside the FIFO";
}
#else
// Windows lets a file that is open without delete sharing (as the C runtime
// opens files) block the rename that would replace it.
TEST(RotatingFileLoggerFaults, ARenameFailureKeepsTheCurrentFileAndIsRetried) {
    TempDir dir;
    const std::string path = dir / "app.log";
    Create(path + ".1", "held");
    {
        RotatingFileLogger logger(path, new NullFormatter(), 4, 1);
        Write(logger, "aaaa");
        {
            std::ifstream holder(path + ".1", std::ios::binary);
            ASSERT_TRUE(holder.is_open());
            Write(logger, "bb");
            EXPECT_FALSE(logger.Rotate());
            Write(logger, "cc");
            EXPECT_TRUE(logger.IsOpen());
            EXPECT_EQ(logger.DroppedBytes(), 0u);
        }
        Write(logger, "dd");
    }
    const Files files = FilesOf(dir, "app.log");
    EXPECT_EQ(files, (Files{{"", "dd"}, {".1", "aaaabbcc"}})) << Describe(files);
}
#endif

// The crash handler writes out what a rotating device still holds: the write
// buffer of the current file and the texts of a buffered device.
TEST(RotatingFileLoggerCrash, TheHandlerWritesWhatTheDevicesHold) {
#ifdef _WIN32
    // A fixed directory: on Windows the dying child runs this test again from
    // the start in a process of its own.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "quillet-rotating-crash-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
#else
    // The child is a fork of this process, so it sees the same directory, and
    // runs of this test side by side do not share one.
    const TempDir temp;
    const std::filesystem::path dir = temp.Path();
#endif
    const std::string path = (dir / "app.log").string();
    const std::string heldPath = (dir / "held.log").string();
    const auto crash = [&] {
        installCrashHandler();
        // One text per file: the crash finds the last one pending.
        auto* logger =
            new RotatingFileLogger(path, new NullFormatter(), InTextFile("one\n").size(), 2);
        auto* held = new RotatingFileLogger(heldPath, new NullFormatter(), "held", 1 << 20, 2, true,
                                            true, 1000);
        WriteAll(*logger, {"one\n", "two\n", "three\n"});
        WriteAll(*held, {"held one\n", "held two\n"});
        std::abort();
    };
#ifdef _WIN32
    EXPECT_EXIT(crash(), ::testing::ExitedWithCode(3), "");
#else
    EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGABRT), "");
#endif
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string content = ReadFile(entry.path().string());
        // Where there is one, the crash record follows what the device held
        // (CrashTest checks it): the files open at the crash end with it.
        const std::size_t record = content.find("*** Crash: ");
        if (record != std::string::npos) {
            EXPECT_NE(content.find("*** End of crash record", record), std::string::npos);
            content.resize(record);
        }
        files[entry.path().filename().string()] = content;
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(files, InTextFiles({{"app.log", "three\n"},
                                  {"app.log.1", "two\n"},
                                  {"app.log.2", "one\n"},
                                  {"held.log", "held one\nheld two\n"}}));
}
