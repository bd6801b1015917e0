// The file device's own writer: a full disk, interrupted and partial writes,
// fork, close-on-exec, a FIFO without a reader, and names outside ASCII.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <atomic>
#  include <csignal>
#  include <fcntl.h>
#  include <sys/mount.h>
#  include <sys/stat.h>
#  include <sys/time.h>
#  include <sys/wait.h>
#  include <thread>
#  include <unistd.h>
#endif

using namespace Quillet;
using QuilletTest::InTextFile;
using QuilletTest::MessageWithText;
using QuilletTest::ReadFile;
using QuilletTest::TempDir;

namespace {

void Write(AbstractLoggingDevice& device, const std::string& text) {
    device.WriteMessage(MessageWithText(text));
}

}  // namespace

// Puts the manager back after every test.
class FileWriter : public QuilletTest::ManagerFixture {};

TEST_F(FileWriter, AUtf8NameOutsideAsciiNamesTheFile) {
    TempDir dir;
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.log";  // 日本.log
    // Joined as UTF-8: a narrow path's own conversion on Windows is the ANSI code page.
    const std::string path = dir.Path().u8string() + "/" + name;
    {
        FileLogger logger(path, new NullFormatter());
        EXPECT_TRUE(logger.IsOpen());
        EXPECT_EQ(logger.OpenError(), 0);
        Write(logger, "kanji");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    std::ifstream in(dir.Path() / std::filesystem::u8path(name), std::ios::binary);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "kanji");
}

TEST_F(FileWriter, AFileThatCannotBeOpenedTellsWhy) {
    TempDir dir;
    FileLogger logger(dir / "no/such/dir/x.log", new NullFormatter());
    EXPECT_FALSE(logger.IsOpen());
    EXPECT_NE(logger.OpenError(), 0);
    Write(logger, "nowhere");
    logger.FlushDevice();
    EXPECT_EQ(logger.DroppedBytes(), 0U) << "nothing is accepted by a file never opened";
}

TEST_F(FileWriter, FlushAllDevicesWritesHeldTextsAndPendingBytesOfEveryDevice) {
    TempDir dir;
    auto* plain = new FileLogger(dir / "plain.log", new NullFormatter(), "plain");
    auto* held = new FileLogger(dir / "held.log", new NullFormatter(), "held", true, true, 100);
    addLoggingDevice(plain);
    addLoggingDevice(held);
    FileLogger unregistered(dir / "own.log", new NullFormatter());
    writeMessage("f", "g", 1, 1, "one ");
    writeMessage("f", "g", 1, 1, "two");
    Write(unregistered, "mine");
    EXPECT_EQ(ReadFile(dir / "plain.log") + ReadFile(dir / "held.log") + ReadFile(dir / "own.log"),
              "");

    flushAllDevices();
    EXPECT_EQ(ReadFile(dir / "plain.log"), "one two");
    EXPECT_EQ(ReadFile(dir / "held.log"), "one two");
    EXPECT_EQ(ReadFile(dir / "own.log"), "mine");
    EXPECT_TRUE(held->IsBuffered()) << "still collecting afterwards";
    writeMessage("f", "g", 1, 1, " three");
    EXPECT_EQ(ReadFile(dir / "held.log"), "one two");
    removeAllLoggingDevices();
    EXPECT_EQ(ReadFile(dir / "held.log"), "one two three");
}

#ifndef _WIN32

TEST_F(FileWriter, AFifoWithoutAReaderFailsAtOnceAndWithOneItIsWritten) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        FileLogger logger(fifo, new NullFormatter());  // must not block
        EXPECT_FALSE(logger.IsOpen());
        EXPECT_EQ(logger.OpenError(), ENXIO);
    }
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        FileLogger logger(fifo, new NullFormatter());
        EXPECT_TRUE(logger.IsOpen());
        Write(logger, "through the pipe");
    }
    char got[64] = {};
    const ssize_t size = read(reader, got, sizeof got);
    close(reader);
    EXPECT_EQ(std::string(got, size > 0 ? static_cast<std::size_t>(size) : 0), "through the pipe");
}

TEST_F(FileWriter, TheDescriptorIsClosedOnExec) {
    TempDir dir;
    const std::string path = dir / "cloexec.log";
    FileLogger logger(path, new NullFormatter());
    ASSERT_TRUE(logger.IsOpen());
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ++found;
    }
    EXPECT_EQ(found, 1);
}

namespace {

volatile std::sig_atomic_t gInterruptions = 0;
void CountInterruption(int) { gInterruptions = gInterruptions + 1; }

}  // namespace

// A slow reader on a pipe and a timer signal without SA_RESTART: writes stop
// short and fail with EINTR over and over, and every byte still arrives once,
// in order.
TEST_F(FileWriter, InterruptedAndPartialWritesLoseAndRepeatNothing) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    // Without a writer a read sees the end at once: one is open until the
    // device has closed.
    const int keepOpen = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(keepOpen, 0);

    // The reader starts with the timer signal blocked (a thread inherits the
    // mask), so that every interruption falls on the writing thread.
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, nullptr);
    std::string received;
    std::thread readerThread([&] {
        char chunk[1000];
        for (;;) {
            const ssize_t got = read(reader, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            received.append(chunk, static_cast<std::size_t>(got));
            usleep(20);
        }
    });
    pthread_sigmask(SIG_UNBLOCK, &timer, nullptr);

    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous);
    itimerval every{{0, 300}, {0, 300}};
    setitimer(ITIMER_REAL, &every, nullptr);

    std::string expected;
    {
        FileLogger logger(fifo, new NullFormatter());
        EXPECT_TRUE(logger.IsOpen());
        for (int i = 0; expected.size() < 4 * 1024 * 1024; ++i) {
            const std::string text = "line " + std::to_string(i) + std::string(i % 300, '.') + "\n";
            Write(logger, text);
            expected += text;
        }
        EXPECT_EQ(logger.DroppedBytes(), 0U);
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    close(keepOpen);
    readerThread.join();
    close(reader);
    EXPECT_GT(gInterruptions, 0);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    std::cout << "write interruptions: " << gInterruptions << "\n";
}

namespace {

// "<pid> <text>", so that the file shows which process wrote each line.
class PidFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        return std::to_string(message.mProcessID) + " " + message.mMessage + "\n";
    }
};

std::size_t Occurrences(const std::string& content, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = content.find(line); at != std::string::npos;
         at = content.find(line, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// Parent and child both end with the device still registered and flush at
// exit; what the parent held before the fork must still appear once.
TEST_F(FileWriter, TextsHeldAtAForkReachTheFileOnceAndTheChildWritesItsOwnPid) {
    for (const bool buffered : {false, true}) {
        TempDir dir;
        const std::string path = dir / "fork.log";
        auto* logger = new FileLogger(path, new PidFormatter(), "fork", true, buffered, 100);
        addLoggingDevice(logger);
        for (int i = 0; i < 5; ++i) writeMessage("f", "g", 1, 1, "before " + std::to_string(i));
        std::fflush(nullptr);  // the test's own output, not to be printed twice
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            writeMessage("f", "g", 1, 1, "from the child");
            std::exit(0);  // the manager deletes the device, flushing it
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        writeMessage("f", "g", 1, 1, "from the parent");
        removeLoggingDevice("fork");

        const std::string content = ReadFile(path);
        const std::string parent = std::to_string(getpid());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Occurrences(content, parent + " before " + std::to_string(i) + "\n"), 1U)
                << (buffered ? "buffered: " : "unbuffered: ") << content;
        }
        EXPECT_EQ(Occurrences(content, std::to_string(child) + " from the child\n"), 1U) << content;
        EXPECT_EQ(Occurrences(content, parent + " from the parent\n"), 1U) << content;
        EXPECT_EQ(Occurrences(content, "\n"), 7U) << content;
    }
}

namespace {

// A tmpfs of its own, mounted for the test; needs root (or CAP_SYS_ADMIN).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : mPath(path) {
        mMounted = mount("quillet-test", path.c_str(), "tmpfs", 0, "size=256k") == 0;
        mError = errno;
    }
    ~SmallFileSystem() {
        if (mMounted) umount2(mPath.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mMounted; }
    int Error() const { return mError; }

private:
    std::string mPath;
    bool mMounted = false;
    int mError = 0;
};

// Fills the file system with one file; returns its size.
std::size_t Fill(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string block(4096, 'F');
    std::size_t size = 0;
    for (;;) {
        const std::size_t written = std::fwrite(block.data(), 1, block.size(), file);
        size += written;
        if (written < block.size()) break;
    }
    std::fclose(file);
    return size;
}

// "<nnnnnnnn ppp...>\n": no part of a cut text can pass for a whole one.
std::string Line(long number) {
    std::string digits = std::to_string(number);
    return "<" + std::string(8 - digits.size(), '0') + digits + " " + std::string(80, 'p') + ">\n";
}

// The file as records that each start with '<': the number of each whole
// line, -1 for a piece of a cut one.
std::vector<long> RecordNumbers(const std::string& content) {
    std::vector<long> numbers;
    for (std::size_t at = 0; at < content.size();) {
        std::size_t next = content.find('<', at + 1);
        if (next == std::string::npos) next = content.size();
        const std::string record = content.substr(at, next - at);
        const bool whole = record.size() == Line(0).size() && record[0] == '<' &&
                           record.find_first_not_of("0123456789", 1) == 9 &&
                           record == Line(std::stol(record.substr(1, 8)));
        numbers.push_back(whole ? std::stol(record.substr(1, 8)) : -1);
        at = next;
    }
    return numbers;
}

}  // namespace

TEST_F(FileWriter, AFullDiskDropsWhatDoesNotFitWritesNothingTwiceAndRecovers) {
    TempDir dir;
    SmallFileSystem disk(dir.Path().string());
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(disk.Error())
                     << "); this test needs root";
    }
    const std::string path = dir / "full.log";
    std::uint64_t accepted = 0;
    long number = 0;
    const auto writeLines = [&](FileLogger& logger, int lines) {
        for (int i = 0; i < lines; ++i, ++number) {
            const std::string text = Line(number);
            Write(logger, text);
            accepted += text.size();
        }
    };
    std::uint64_t droppedWhileFull = 0;
    std::uint64_t dropped = 0;
    long firstAfterFreeing = 0;
    {
        FileLogger logger(path, new NullFormatter());
        ASSERT_TRUE(logger.IsOpen());
        writeLines(logger, 1000);
        ASSERT_GT(Fill(dir / "filler"), 0U);
        writeLines(logger, 3000);  // several buffers' worth, all refused
        logger.FlushDevice();
        EXPECT_FALSE(logger.IsOpen()) << "the last write failed";
        droppedWhileFull = logger.DroppedBytes();
        EXPECT_GT(droppedWhileFull, 3000U * Line(0).size());

        std::filesystem::remove(dir / "filler");
        firstAfterFreeing = number;
        writeLines(logger, 1000);
        logger.FlushDevice();
        EXPECT_TRUE(logger.IsOpen()) << "writing works again";
        dropped = logger.DroppedBytes();
    }
    EXPECT_EQ(dropped, droppedWhileFull) << "nothing lost once there was room again";
    const std::string content = ReadFile(path);
    EXPECT_EQ(content.size() + dropped, accepted) << "DroppedBytes is exactly what is missing";

    // No byte twice: the whole lines run strictly upwards, and the failure
    // cut at most one text (the one the first refused write ended in).
    long previous = -1;
    int torn = 0;
    std::vector<bool> present(static_cast<std::size_t>(number), false);
    for (const long n : RecordNumbers(content)) {
        if (n < 0) {
            ++torn;
            continue;
        }
        EXPECT_GT(n, previous) << "line " << n << " after line " << previous;
        previous = n;
        if (n < number) present[static_cast<std::size_t>(n)] = true;
    }
    EXPECT_LE(torn, 1);
    for (long n = firstAfterFreeing; n < number; ++n) {
        ASSERT_TRUE(present[static_cast<std::size_t>(n)])
            << "line " << n << ", written after the disk was freed";
    }
    std::cout << "full disk: " << accepted << " bytes accepted, " << dropped << " dropped, " << torn
              << " lines cut\n";
}

#endif  // _WIN32

namespace {

// Either file device, seen through what both offer.
struct FileDevice {
    std::unique_ptr<AbstractLoggingDevice> device;
    std::function<bool()> reopen;
    std::function<std::uint64_t()> dropped;
    std::function<int()> openError;
    std::function<bool()> isOpen;
    std::function<void()> enableReopenWhenMoved;
};

// Auto-flushed, so that every text is a system write.
FileDevice MakeFileDevice(bool rotating, const std::string& path) {
    FileDevice made;
    const auto fill = [&made](auto* logger) {
        made.device.reset(logger);
        logger->EnableAutoFlush();
        made.reopen = [logger] { return logger->Reopen(); };
        made.dropped = [logger] { return logger->DroppedBytes(); };
        made.isOpen = [logger] { return logger->IsOpen(); };
        made.enableReopenWhenMoved = [logger] { logger->EnableReopenWhenMoved(); };
    };
    if (rotating) {
        auto* logger = new RotatingFileLogger(path, new NullFormatter(), "r", 1U << 30, 3);
        fill(logger);
        made.openError = [] { return 0; };
    } else {
        auto* logger = new FileLogger(path, new NullFormatter(), "f");
        fill(logger);
        made.openError = [logger] { return logger->OpenError(); };
    }
    return made;
}

// Writes a line every 10 ms until the file holds one, for at most 5 s.
bool WriteUntilInFile(AbstractLoggingDevice& device, const std::string& path,
                      const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        Write(device, line);
        if (ReadFile(path).find(InTextFile(line)) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST_F(FileWriter, EveryWriteGoesToTheEndSoATruncatedFileGetsTheNextTextAtOffsetZero) {
    for (const bool rotating : {false, true}) {
        TempDir dir;
        const std::string path = dir / "app.log";
        FileDevice file = MakeFileDevice(rotating, path);
        Write(*file.device, "first line\n");
        std::filesystem::resize_file(path, 0);  // what copytruncate does
        Write(*file.device, "second\n");
        // Someone else appends too: each lands after the other.
        std::ofstream(path, std::ios::app | std::ios::binary) << "other\n";
        Write(*file.device, "third\n");
        EXPECT_EQ(ReadFile(path), InTextFile("second\n") + "other\n" + InTextFile("third\n"))
            << (rotating ? "rotating" : "file");
    }
}

TEST_F(FileWriter, TheOpenModeSaysWhetherAFileLoggerKeepsWhatTheFileHolds) {
    struct Case {
        const char* name;
        bool append;
        std::string expected;
    };
    const Case cases[] = {{"truncate", false, InTextFile("new\n")},
                          {"append", true, "old\n" + InTextFile("new\n")}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "app.log";
        std::ofstream(path, std::ios::binary) << "old\n";
        {
            FileLogger logger(
                path, new NullFormatter(), "f",
                c.append ? FileLogger::OpenMode::Append : FileLogger::OpenMode::Truncate);
            EXPECT_TRUE(logger.IsOpen()) << c.name;
            Write(logger, "new\n");
        }
        EXPECT_EQ(ReadFile(path), c.expected) << c.name;
    }
}

TEST_F(FileWriter, ReopenWritesOutToTheOldFileAndAppendsToWhatThePathNamesNow) {
    for (const bool rotating : {false, true}) {
        const char* const kind = rotating ? "rotating" : "file";
        TempDir dir;
        const std::string path = dir / "app.log";
        FileDevice file = MakeFileDevice(rotating, path);
        Write(*file.device, "kept\n");
        // A reopen with nothing moved empties nothing and repeats nothing.
        EXPECT_TRUE(file.reopen()) << kind;
        Write(*file.device, "after\n");
        EXPECT_EQ(ReadFile(path), InTextFile("kept\nafter\n")) << kind;
        // Moved away: the old file keeps its texts, the new one gets the next.
        std::filesystem::rename(path, dir / "app.log.moved");
        Write(*file.device, "late\n");
        EXPECT_TRUE(file.reopen()) << kind;
        Write(*file.device, "new\n");
        EXPECT_EQ(ReadFile(dir / "app.log.moved"), InTextFile("kept\nafter\nlate\n")) << kind;
        EXPECT_EQ(ReadFile(path), InTextFile("new\n")) << kind;
        EXPECT_EQ(file.dropped(), 0U) << kind;
    }
}

// A directory where the file was is a failure every system reports, and
// one that can be made while the old file is open (Windows refuses to
// delete a directory that holds an open file).
TEST_F(FileWriter, AFailedReopenCountsWhatItDropsTellsWhyPrintsNothingAndIsTriedAgain) {
    for (const bool rotating : {false, true}) {
        const char* const kind = rotating ? "rotating" : "file";
        TempDir dir;
        const std::string path = dir / "app.log";
        FileDevice file = MakeFileDevice(rotating, path);
        Write(*file.device, "one\n");
        std::filesystem::rename(path, dir / "app.log.old");
        std::filesystem::create_directory(path);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(file.reopen()) << kind;
        EXPECT_FALSE(file.isOpen()) << kind;
        if (!rotating) {
            EXPECT_NE(file.openError(), 0);
        }
        Write(*file.device, "lost\n");
        Write(*file.device, "lost too\n");
        EXPECT_FALSE(file.reopen()) << kind << ": still a directory";
        Write(*file.device, "and this\n");
        const std::string printed =
            testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "") << kind;
        EXPECT_EQ(file.dropped(), InTextFile("lost\nlost too\nand this\n").size()) << kind;

        std::filesystem::remove(path);
        EXPECT_TRUE(file.reopen()) << kind;
        EXPECT_TRUE(file.isOpen()) << kind;
        if (!rotating) {
            EXPECT_EQ(file.openError(), 0);
        }
        Write(*file.device, "back\n");
        EXPECT_EQ(ReadFile(path), InTextFile("back\n")) << kind;
        EXPECT_EQ(ReadFile(dir / "app.log.old"), InTextFile("one\n")) << kind;
    }
}

TEST_F(FileWriter, ReopenWhenMovedFollowsAMovedFileADeletedOneAndADeletedDirectory) {
    for (const bool rotating : {false, true}) {
        const char* const kind = rotating ? "rotating" : "file";
        TempDir dir;
        std::filesystem::create_directory(dir / "logs");
        const std::string path = dir / "logs/app.log";
        FileDevice file = MakeFileDevice(rotating, path);
        file.enableReopenWhenMoved();
        Write(*file.device, "first\n");

        std::filesystem::rename(path, dir / "logs/app.log.1");
        EXPECT_TRUE(WriteUntilInFile(*file.device, path, "after the move\n")) << kind;
        EXPECT_EQ(ReadFile(path).find(InTextFile("after the move\n")), 0U)
            << kind << ": starts with its first text";
        // Until the check, at most a second after the move, the moved file.
        std::string moved = ReadFile(dir / "logs/app.log.1");
        EXPECT_EQ(moved.substr(0, InTextFile("first\n").size()), InTextFile("first\n")) << kind;
        moved.erase(0, InTextFile("first\n").size());
        for (std::size_t at = 0; at < moved.size(); at += InTextFile("after the move\n").size()) {
            ASSERT_EQ(moved.substr(at, InTextFile("after the move\n").size()),
                      InTextFile("after the move\n"))
                << kind;
        }

        std::filesystem::remove(path);
        EXPECT_TRUE(WriteUntilInFile(*file.device, path, "after the deletion\n")) << kind;

#ifndef _WIN32
        // The directory too (Windows keeps a directory that holds an open
        // file): texts are counted while there is nowhere to write.
        std::filesystem::remove_all(dir / "logs");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (file.dropped() == 0 && std::chrono::steady_clock::now() < deadline) {
            Write(*file.device, "nowhere\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(file.dropped(), 0U) << kind;
        EXPECT_FALSE(file.isOpen()) << kind;
        std::filesystem::create_directory(dir / "logs");
        EXPECT_TRUE(WriteUntilInFile(*file.device, path, "the directory is back\n")) << kind;
        EXPECT_TRUE(file.isOpen()) << kind;
#endif
    }
}

#ifndef _WIN32

TEST_F(FileWriter, AFifoIsNeverCheckedForMovesButIsReopened) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FileLogger logger(fifo, new NullFormatter());
    logger.EnableAutoFlush();
    logger.EnableReopenWhenMoved();
    Write(logger, "one ");
    // Renamed, a regular file would be followed to its path within a second.
    ASSERT_EQ(std::rename(fifo.c_str(), (dir / "renamed").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Write(logger, "two ");
    EXPECT_FALSE(std::filesystem::exists(fifo)) << "no file was made at the FIFO's old name";
    ASSERT_EQ(std::rename((dir / "renamed").c_str(), fifo.c_str()), 0);
    EXPECT_TRUE(logger.Reopen());
    Write(logger, "three");
    char got[64] = {};
    const ssize_t size = read(reader, got, sizeof got);
    close(reader);
    EXPECT_EQ(std::string(got, size > 0 ? static_cast<std::size_t>(size) : 0), "one two three");
}

// The signal only marks the reopen as due: each device reopens at its next
// write or at flushAllDevices, registered or not; a second installation for
// the same signal changes nothing.
TEST_F(FileWriter, TheReopenSignalReopensEveryFileDeviceAtItsNextWriteOrFlush) {
    installReopenSignal();
    installReopenSignal(SIGHUP);
    TempDir dir;
    FileLogger written(dir / "written.log", new NullFormatter());
    RotatingFileLogger flushed(dir / "flushed.log", new NullFormatter(), "r", 1U << 20, 2);
    Write(written, "before\n");
    Write(flushed, "before\n");
    for (const char* name : {"written.log", "flushed.log"}) {
        std::filesystem::rename(dir / name, dir / (std::string(name) + ".old"));
    }
    ASSERT_EQ(raise(SIGHUP), 0) << "the process survives the signal";
    EXPECT_FALSE(std::filesystem::exists(dir / "written.log")) << "the handler opens nothing";
    Write(written, "after\n");
    flushAllDevices();
    Write(flushed, "after\n");
    flushAllDevices();
    for (const char* name : {"written.log", "flushed.log"}) {
        EXPECT_EQ(ReadFile(dir / (std::string(name) + ".old")), "before\n") << name;
        EXPECT_EQ(ReadFile(dir / name), "after\n") << name;
    }
    // Served once: a later write goes on in the same file.
    Write(written, "again\n");
    flushAllDevices();
    EXPECT_EQ(ReadFile(dir / "written.log"), "after\nagain\n");
}

#endif  // _WIN32
