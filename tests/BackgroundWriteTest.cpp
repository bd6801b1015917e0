// Background writing on the file devices: the bytes reach the file in the
// order of the calls, every call that promises written bytes waits for those
// handed to the writer thread, a quiet device's lines appear within the
// flush interval, one thread serves every device, a full disk counts its
// drops, and a forked child writes nothing twice. Built into the
// thread-safe-mode binary too, so both modes keep the contract.
#include "support/ManagerFixture.h"
#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <fcntl.h>
#  include <signal.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <time.h>
#  include <unistd.h>
#endif
#ifdef __linux__
#  include <sys/syscall.h>
#endif

using QuilletTest::InTextFile;
using QuilletTest::ReadFile;
using QuilletTest::TempDir;

namespace {

class BackgroundWrite : public QuilletTest::ManagerFixture {};

// Lines of many lengths, some longer than the 4 KiB buffers, so that buffers
// are handed over, written by their callers and bypassed by long texts.
std::string LineOf(const std::string& tag, int number, int longest = 5000) {
    const auto length = static_cast<std::size_t>((number * 397) % longest);
    return tag + std::to_string(number) + " " +
           std::string(length, static_cast<char>('a' + number % 26)) + "\n";
}

std::string Write(const std::string& tag, int count, int longest = 5000) {
    std::string all;
    for (int number = 0; number < count; ++number) {
        const std::string line = LineOf(tag, number, longest);
        Quillet::writeMessage("f", "g", 1, 1, line);
        all += line;
    }
    return all;
}

// Megabytes of text: a mismatch reports where, not the whole of both.
testing::AssertionResult Same(const std::string& file, const std::string& expected) {
    if (file == expected) return testing::AssertionSuccess();
    const auto at = std::mismatch(file.begin(), file.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(at.first - file.begin());
    return testing::AssertionFailure()
           << file.size() << " bytes, " << expected.size() << " expected, first difference at "
           << offset << ": \"" << file.substr(offset, 40) << "\"";
}

template <typename Device, typename... Args>
Device* BackgroundDevice(Args&&... args) {
    auto* device = new Device(std::forward<Args>(args)...);
    device->SetWriteBufferSize(4096);
    device->EnableBackgroundWrite();
    Quillet::addLoggingDevice(device);
    return device;
}

}  // namespace

// Each call reads the file at once afterwards: a buffer still with the thread
// would leave it short.
TEST_F(BackgroundWrite, EveryCallThatPromisesWrittenBytesWaitsForTheThread) {
    struct Case {
        const char* name;
        bool rotating;
        std::function<void(Quillet::FileDeviceBase&)> call;
        const char* fileAfter;  // the file that holds the lines afterwards
    };
    const Case cases[] = {
        {"FlushDevice", false, [](Quillet::FileDeviceBase& d) { d.FlushDevice(); }, "app.log"},
        {"flushAllDevices", false, [](Quillet::FileDeviceBase&) { Quillet::flushAllDevices(); },
         "app.log"},
        {"Reopen", false, [](Quillet::FileDeviceBase& d) { EXPECT_TRUE(d.Reopen()); }, "app.log"},
        {"DisableBackgroundWrite", false,
         [](Quillet::FileDeviceBase& d) {
             d.DisableBackgroundWrite();
             EXPECT_FALSE(d.WritesInBackground());
         },
         "app.log"},
        {"destruction", false, [](Quillet::FileDeviceBase&) { Quillet::removeLoggingDevice("bg"); },
         "app.log"},
        {"rotation", true,
         [](Quillet::FileDeviceBase& d) {
             EXPECT_TRUE(static_cast<Quillet::RotatingFileLogger&>(d).Rotate());
         },
         "app.log.1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "app.log";
        Quillet::FileDeviceBase* device = nullptr;
        if (c.rotating) {
            device = BackgroundDevice<Quillet::RotatingFileLogger>(
                path, new Quillet::NullFormatter(), "bg", std::uint64_t{1} << 40, 3u);
        } else {
            device =
                BackgroundDevice<Quillet::FileLogger>(path, new Quillet::NullFormatter(), "bg");
        }
        ASSERT_TRUE(device->WritesInBackground()) << c.name;
        const std::string expected = Write("n", 2000);
        c.call(*device);
        EXPECT_TRUE(Same(ReadFile(dir / c.fileAfter), InTextFile(expected))) << c.name;
        Quillet::removeLoggingDevice("bg");
    }
}

TEST_F(BackgroundWrite, AQuietDevicesLinesAppearWithinTheFlushInterval) {
    TempDir dir;
    const std::string path = dir / "quiet.log";
    auto* device = BackgroundDevice<Quillet::FileLogger>(path, new Quillet::NullFormatter(), "bg");
    device->SetBackgroundFlushInterval(std::chrono::milliseconds(20));
    EXPECT_EQ(device->BackgroundFlushInterval(), std::chrono::milliseconds(20));
    Quillet::writeMessage("f", "g", 1, 1, "one quiet line\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFile(path).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(path), InTextFile("one quiet line\n")) << "no flush was asked for";
}

#ifdef __linux__
// The threads of this process named quillet-writer.
int WriterThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = ReadFile((task.path() / "comm").string());
        if (name == "quillet-writer\n") ++count;
    }
    return count;
}

TEST_F(BackgroundWrite, OneWriterThreadNamedQuilletWriterServesEveryDevice) {
    TempDir dir;
    BackgroundDevice<Quillet::FileLogger>(dir / "a.log", new Quillet::NullFormatter(), "a");
    BackgroundDevice<Quillet::RotatingFileLogger>(dir / "b.log", new Quillet::NullFormatter(), "b",
                                                  std::uint64_t{1} << 40, 2u);
    const std::string expected = Write("n", 500);
    EXPECT_EQ(WriterThreads(), 1);
    Quillet::flushAllDevices();
    EXPECT_TRUE(Same(ReadFile(dir / "a.log"), expected));
    EXPECT_TRUE(Same(ReadFile(dir / "b.log"), expected));
}

// The thread's id, from its name, which it gives itself once it runs.
pid_t WriterThread() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (ReadFile((task.path() / "comm").string()) == "quillet-writer\n") {
                return static_cast<pid_t>(std::stoi(task.path().filename().string()));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

extern "C" void Interrupt(int) {}

extern "C" void HoldTheThread(int) {
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// The thread, held in a signal handler, leaves the ring full without a write
// under way: the callers write the oldest buffers themselves, and the bytes
// still reach the file in the order of the calls.
TEST_F(BackgroundWrite, AThreadHeldAwayFromItsWritesKeepsTheOrderOfTheCalls) {
    TempDir dir;
    const std::string path = dir / "held.log";
    BackgroundDevice<Quillet::FileLogger>(path, new Quillet::NullFormatter(), "bg");
    std::string expected = Write("w", 10);
    const pid_t writer = WriterThread();
    ASSERT_NE(writer, 0);
    struct sigaction hold {};
    hold.sa_handler = HoldTheThread;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &hold, &previous), 0);
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), writer, SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Shorter than the buffers: a longer text would empty the ring.
    expected += Write("n", 2000, 3000);
    Quillet::removeLoggingDevice("bg");
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(Same(ReadFile(path), expected));
}

// /dev/full fails every write with ENOSPC: the thread's drops and the
// caller's both count, and nothing is written twice or waits for good.
TEST_F(BackgroundWrite, AFullDiskCountsEveryDroppedByte) {
    auto* device =
        BackgroundDevice<Quillet::FileLogger>("/dev/full", new Quillet::NullFormatter(), "bg");
    ASSERT_TRUE(device->IsOpen());
    const std::string written = Write("n", 300);
    device->FlushDevice();
    EXPECT_EQ(device->DroppedBytes(), written.size());
    EXPECT_FALSE(device->IsOpen()) << "the last write failed";
}
#endif

#ifndef _WIN32
// A FIFO read slowly holds the thread up in its writes, so that every buffer
// of the ring is handed over and the callers find none free and wait for the
// write under way; the bytes still arrive once each, in the order of the
// calls (a caller handing over two buffers while the thread looked for the
// oldest once sent a newer one first). On Linux a signal interrupts the
// thread's writes again and again, so that a write of several buffers ends
// part way into one of them, and the next goes on from there.
TEST_F(BackgroundWrite, AThreadHeldUpInItsWritesKeepsTheOrderOfTheCalls) {
    TempDir dir;
    const std::string fifo = dir / "slow.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string received;
    std::atomic<bool> written{false};
    std::thread drain([&] {
        char chunk[512];
        for (int reads = 0;; ++reads) {
            // Slow at first, then as fast as it can.
            if (reads < 400) std::this_thread::sleep_for(std::chrono::microseconds(200));
            const ssize_t got = read(reader, chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, static_cast<std::size_t>(got));
            } else if (written.load() && got == 0) {
                return;  // the writing end is closed
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
    BackgroundDevice<Quillet::FileLogger>(fifo, new Quillet::NullFormatter(), "bg");
#  ifdef __linux__
    struct sigaction interrupt {};
    interrupt.sa_handler = Interrupt;
    struct sigaction previous {};
    EXPECT_EQ(sigaction(SIGUSR2, &interrupt, &previous), 0);
    const pid_t writer = WriterThread();
    EXPECT_NE(writer, 0);
    std::thread interrupter([&] {
        while (writer != 0 && !written.load()) {
            syscall(SYS_tgkill, getpid(), writer, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
#  endif
    const std::string expected = Write("n", 3000);
    Quillet::removeLoggingDevice("bg");
    written = true;
#  ifdef __linux__
    interrupter.join();
    sigaction(SIGUSR2, &previous, nullptr);
#  endif
    drain.join();
    close(reader);
    EXPECT_TRUE(Same(received, expected));
}

// The parent's bytes, handed to its thread or not, reach the file once; the
// child, which has no thread, writes its own.
TEST_F(BackgroundWrite, AForkedChildWritesItsOwnLinesAndNothingOfTheParentsTwice) {
    TempDir dir;
    const std::string path = dir / "fork.log";
    BackgroundDevice<Quillet::FileLogger>(path, new Quillet::NullFormatter(), "bg");
    const std::string before = Write("p", 700);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Write("c", 700);
        Quillet::flushAllDevices();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string after;
    for (int number = 700; number < 1400; ++number) {
        const std::string line = LineOf("p", number);
        Quillet::writeMessage("f", "g", 1, 1, line);
        after += line;
    }
    Quillet::flushAllDevices();

    std::string parent;
    std::string children;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        (line[0] == 'p' ? parent : children) += line + "\n";
    }
    EXPECT_TRUE(Same(parent, before + after));
    std::string expectedChild;
    for (int number = 0; number < 700; ++number) expectedChild += LineOf("c", number);
    EXPECT_TRUE(Same(children, expectedChild));
}
#endif
