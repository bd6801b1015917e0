// The library's devices in thread-safe mode, switched on before main (the
// switch is one-way, so these tests have a binary of their own): every public
// member of every device called from one thread while another writes to it,
// which ThreadSanitizer checks (.ci/run threads); flushAllDevices and fork with
// more file devices than the crash handler's table; local time converted on
// one thread while another forks.
#include "support/ManagerFixture.h"
#include "support/ManyFileDevices.h"
#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using QuilletTest::ReadFile;
using QuilletTest::TempDir;

namespace {

// Initialised before main, so the mode is on before a test creates a device or starts a thread.
// The result is kept because an assertion can only be made later, inside a test.
const bool kThreadSafe = [] {
    Quillet::enableThreadSafeLogging();
    return Quillet::isThreadSafeLoggingEnabled();
}();

class DeviceThreads : public QuilletTest::ManagerFixture {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no sweep runs without
    // thread-safe mode.
    void SetUp() override { ASSERT_TRUE(kThreadSafe); }
};

// Also the number of the closing text: the writer sends 0 to 1999 and Sweep adds 2000 itself.
constexpr int kSweepMessages = 2000;
// The level of every swept text. BaseCalls moves the device's range to 6 and 7 to shut it out,
// then back to a range that starts at 0.
constexpr std::uint32_t kLevel = 5;

// The fixed words on both sides of the number let a text cut at either end be told from a whole
// one, as in "sweep 12 end".
std::string SweepText(int number) { return "sweep " + std::to_string(number) + " end\n"; }

// Calls on the device that the sweep makes, one after another, round after round.
using Calls = std::vector<std::function<void()>>;

// The calls keep a reference to the device, so the list must not be used after the device is gone.
Calls BaseCalls(Quillet::AbstractLoggingDevice& device) {
    // The order makes each round leave the device enabled, unbuffered and open to kLevel again, so
    // the writer's texts get through for part of every round. The buffered count stays between 1
    // and 7, as n % 7 + 1 turns 3 into 4 and 7 into 1, so it changes on each call and is never
    // zero.
    return {
        [&device] { device.Disable(); },
        [&device] { device.Enable(); },
        [&device] { device.SetIsEnabled(!device.IsEnabled()); },
        [&device] { device.SetIsEnabled(true); },
        [&device] { device.EnableBuffering(); },
        [&device] { device.SetNumBufferedMessages(device.numBufferedMessages() % 7 + 1); },
        [&device] { device.SetIsBuffered(device.IsBuffered()); },
        [&device] { device.DisableBuffering(); },
        [&device] { static_cast<void>(device.Name()); },
        [&device] { device.SetLevelRange(kLevel + 1, kLevel + 2); },
        [&device] { static_cast<void>(device.AcceptsLevel(kLevel)); },
        [&device] { device.SetLevelRange(0, device.HighestLevel() > kLevel ? ~0U : kLevel); },
    };
}

Calls FileCalls(Quillet::FileDeviceBase& device) {
    // Each switch is turned on, used and turned off within the round, so the next round makes real
    // changes again. The write buffer alternates between 4096 and 32768 bytes for the same reason.
    // The flush of all devices comes while background writing is on with a 1 ms interval, so that
    // several threads meet at the same file.
    return {
        [&device] { device.EnableAutoFlush(); },
        [&device] { static_cast<void>(device.IsAutoFlushEnabled()); },
        [&device] { device.DisableAutoFlush(); },
        [&device] { device.FlushDevice(); },
        [&device] { device.SetWriteBufferSize(device.WriteBufferSize() == 4096 ? 32768 : 4096); },
        [&device] { static_cast<void>(device.fileName()); },
        [&device] { static_cast<void>(device.IsOpen()); },
        [&device] { static_cast<void>(device.DroppedBytes()); },
        [&device] { static_cast<void>(device.OpenError()); },
        [&device] { device.Reopen(); },
        [&device] { device.EnableReopenWhenMoved(); },
        [&device] { static_cast<void>(device.ReopensWhenMoved()); },
        [&device] { device.DisableReopenWhenMoved(); },
        [&device] { device.EnableBackgroundWrite(); },
        [&device] { device.SetBackgroundFlushInterval(std::chrono::milliseconds(1)); },
        [&device] { static_cast<void>(device.WritesInBackground()); },
        [&device] { static_cast<void>(device.BackgroundFlushInterval()); },
        [] { Quillet::flushAllDevices(); },
        [&device] { device.DisableBackgroundWrite(); },
    };
}

// Keeps the parts' order, so the base calls have restored the device before the calls of its own
// kind begin.
Calls Join(std::vector<Calls> parts) {
    Calls all;
    for (Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One thread writes kSweepMessages through the manager while this one makes
// the calls, round after round, until the writer is done (one round at least).
void Sweep(Quillet::AbstractLoggingDevice* device, const Calls& calls) {
    // The device must be registered first, because the writer reaches it only through the manager.
    // The tests later take it out again by its name.
    Quillet::addLoggingDevice(device);
    std::atomic<bool> done{false};
    std::thread writer([&done] {
        for (int number = 0; number < kSweepMessages; ++number)
            Quillet::writeMessage(__FILE__, __func__, __LINE__, kLevel, SweepText(number));
        // Set after the last write, so the calls go on for as long as texts are still coming.
        done = true;
    });
    // The flag is looked at between rounds only, so a round is never left half done, and one runs
    // even if the writer finishes first.
    do {
        for (const auto& call : calls) call();
    } while (!done.load());
    // Joined before the settings are put back, so the closing text is written with no other writer
    // about.
    writer.join();
    // The sweep may have kept every text out: one more, with the device open
    // to it, and everything written out before the files are read.
    device->SetIsEnabled(true);
    device->SetLevelRange(0, ~0U);
    device->DisableBuffering();
    // HoldsWholeTexts insists on this text, number 2000, which proves that the device still works
    // after the sweep.
    Quillet::writeMessage(__FILE__, __func__, __LINE__, kLevel, SweepText(kSweepMessages));
    Quillet::flushAllDevices();
}

// What a file holds must be whole texts of the writer, each at most once.
::testing::AssertionResult HoldsWholeTexts(const std::string& content) {
    std::istringstream lines(content);
    // One place more than kSweepMessages, for the closing text, so the valid indexes are 0 to
    // 2000.
    std::vector<bool> seen(kSweepMessages + 1, false);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode on Windows
        int number = -1;
        // Room for the three characters that %3s may store and the terminating zero.
        char end[4] = {};
        // The scan only extracts the number. Building the text again and comparing it whole
        // catches what the scan lets through, such as "sweep 012 end" or extra characters at the
        // end. The range test also protects the index into seen.
        if (std::sscanf(line.c_str(), "sweep %d %3s", &number, end) != 2 || number < 0 ||
            number > kSweepMessages || SweepText(number) != line + "\n") {
            return ::testing::AssertionFailure() << "torn line: " << line;
        }
        if (seen[static_cast<std::size_t>(number)]) {
            return ::testing::AssertionFailure() << "twice: " << line;
        }
        seen[static_cast<std::size_t>(number)] = true;
        ++count;
    }
    // Gaps among the earlier texts are allowed, since the sweep disables the device and shifts its
    // levels while the writer runs; only the closing text has to be there.
    if (!seen[kSweepMessages]) return ::testing::AssertionFailure() << "the last text is missing";
    return ::testing::AssertionSuccess();
}

// The console's texts while colour was on carry escape sequences around them.
std::string WithoutColor(const std::string& text) {
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\x1b') {
            // Moves to the 'm' that ends the sequence, and the loop's increment steps over it:
            // "\x1b[31mab\x1b[0m" becomes "ab".
            at = text.find('m', at);
            // An unfinished sequence ends the result. Going on would increment npos to 0 and start
            // the text again from its beginning.
            if (at == std::string::npos) break;
            continue;
        }
        plain += text[at];
    }
    return plain;
}

}  // namespace

TEST_F(DeviceThreads, EveryMemberOfAFileLoggerMayBeCalledWhileAnotherThreadWrites) {
    TempDir dir;
    auto* device = new Quillet::FileLogger(dir / "file.log", new Quillet::NullFormatter(), "file");
    Quillet::FileLogger& file = *device;
    Sweep(device,
          Join({BaseCalls(file),
                FileCalls(file),
                {
                    [&file] { file.SetDelayAmount(0); },
                    [&file] { file.EnableDelay(); },
                    [&file] { static_cast<void>(file.HasDelay() && file.DelayAmount() == 0); },
                    [&file] { file.DisableDelay(); },
                }}));
    // Sweep has flushed the devices, so the file can be read while the device is still registered.
    // Removing it afterwards lets it go before the directory does.
    EXPECT_TRUE(HoldsWholeTexts(ReadFile(dir / "file.log")));
    Quillet::removeLoggingDevice("file");
}

TEST_F(DeviceThreads, EveryMemberOfARotatingFileLoggerMayBeCalledWhileAnotherThreadWrites) {
    TempDir dir;
    const std::string path = dir / "rotating.log";
    // All 2001 texts together are 28905 bytes, about seven times the 4096-byte limit, so files can
    // fill up by size as well as through the explicit Rotate() calls.
    auto* device =
        new Quillet::RotatingFileLogger(path, new Quillet::NullFormatter(), "rotating", 4096, 2);
    Quillet::RotatingFileLogger& rotating = *device;
    Sweep(
        device,
        Join({BaseCalls(rotating),
              FileCalls(rotating),
              {
                  [&rotating] { rotating.EnableDailyRotation(); },
                  [&rotating] { static_cast<void>(rotating.HasDailyRotation()); },
                  [&rotating] { rotating.DisableDailyRotation(); },
                  [&rotating] { rotating.Rotate(); },
                  [&rotating] { static_cast<void>(rotating.maxFileBytes() + rotating.maxFiles()); },
                  [&rotating] { rotating.SetMaxAge(rotating.MaxAge()); },
                  [&rotating] { rotating.SetMaxTotalBytes(rotating.MaxTotalBytes()); },
              }}));
    // The three files are checked as one, so a text that a rotation wrote to two of them counts as
    // a duplicate, and one split between them as torn. Texts in files already rotated away are
    // merely absent, which is allowed.
    EXPECT_TRUE(HoldsWholeTexts(ReadFile(path) + ReadFile(path + ".1") + ReadFile(path + ".2")));
    Quillet::removeLoggingDevice("rotating");
}

TEST_F(DeviceThreads, EveryMemberOfAConsoleLoggerMayBeCalledWhileAnotherThreadWrites) {
    std::ostringstream captured;
    // Sends std::cout into a string for the time of the sweep; the old buffer is kept to be put
    // back.
    std::streambuf* const console = std::cout.rdbuf(captured.rdbuf());
    auto* device = new Quillet::ConsoleLogger(new Quillet::NullFormatter(), "console");
    using Mode = Quillet::ConsoleLogger::ColorMode;
    // Each round ends with colour off, so the closing text is plain, while earlier ones may carry
    // escape sequences.
    Sweep(device, Join({BaseCalls(*device),
                        {
                            [device] { device->SetColorMode(Mode::Always); },
                            [device] { static_cast<void>(device->IsColored()); },
                            [device] { device->SetColorMode(Mode::Auto); },
                            [device] { device->SetColorMode(Mode::Never); },
                            [device] { static_cast<void>(device->GetColorMode()); },
                        }}));
    // Must come before captured is destroyed, or std::cout would be left pointing at a dead
    // buffer.
    std::cout.rdbuf(console);
    EXPECT_TRUE(HoldsWholeTexts(WithoutColor(captured.str())));
    Quillet::removeLoggingDevice("console");
}

#ifndef _WIN32
// Nothing listens on the sockets: every send fails at once and is counted.
TEST_F(DeviceThreads, EveryMemberOfASyslogLoggerMayBeCalledWhileAnotherThreadWrites) {
    TempDir dir;
    auto* device = new Quillet::SyslogLogger(new Quillet::SyslogFormatter(), "syslog");
    Quillet::SyslogLogger& syslog = *device;
    // With no receiver there is no content to compare, so the test consists of the concurrent
    // calls themselves. The timeout stays within 10 to 59, and n % 50 + 10 makes 20 follow 10 and
    // 10 follow 50.
    Sweep(device, Join({BaseCalls(syslog),
                        {
                            [&syslog, &dir] { syslog.SetSocketPath(dir / "syslog.socket"); },
                            [&syslog] { syslog.SetTimeout(syslog.Timeout() % 50 + 10); },
                            [&syslog] { static_cast<void>(syslog.DroppedMessages()); },
                            [&syslog] { syslog.SetMaxMessageBytes(syslog.MaxMessageBytes()); },
                            [&syslog] { static_cast<void>(syslog.TruncatedMessages()); },
                        }}));
    Quillet::removeLoggingDevice("syslog");
}
#endif

#if QUILLET_HAS_JOURNAL
TEST_F(DeviceThreads, EveryMemberOfAJournalLoggerMayBeCalledWhileAnotherThreadWrites) {
    TempDir dir;
    auto* device = new Quillet::JournalLogger("journal");
    Quillet::JournalLogger& journal = *device;
    // Declared outside the sweep because the mapping refers to it, and atomic because a mapping
    // may run on the writing thread while this one goes on.
    std::atomic<int> mapped{0};
    Sweep(device, Join({BaseCalls(journal),
                        {
                            [&journal, &dir] { journal.SetSocketPath(dir / "journal.socket"); },
                            [&journal, &mapped] {
                                journal.SetSeverityMapping([&mapped](std::uint32_t level) {
                                    ++mapped;
                                    // Keeps the result within the eight syslog severities, 0 to 7;
                                    // level 5 stays 5.
                                    return level % 8;
                                });
                            },
                            [&journal] { journal.SetSeverityMapping(nullptr); },
                            [&journal] { journal.SetIdentifier("sweep"); },
                            [&journal] { journal.SetTimeout(journal.Timeout() % 50 + 10); },
                            [&journal] { static_cast<void>(journal.DroppedMessages()); },
                        }}));
    Quillet::removeLoggingDevice("journal");
}
#endif

// flushAllDevices visits every open file device, registered or not, while
// other threads open, write and destroy theirs: it never touches one that is
// gone, and each text reaches its file once.
TEST_F(DeviceThreads, FlushAllDevicesWhileOtherThreadsOpenAndCloseFileDevices) {
    TempDir dir;
    std::atomic<bool> stop{false};
    std::vector<std::thread> flushers;
    for (int flusher = 0; flusher < 2; ++flusher) {
        flushers.emplace_back([&stop] {
            while (!stop.load()) Quillet::flushAllDevices();
        });
    }
    std::vector<std::thread> owners;
    std::atomic<int> wrong{0};
    for (int owner = 0; owner < 3; ++owner) {
        owners.emplace_back([&dir, &wrong, owner] {
            for (int round = 0; round < 100; ++round) {
                // A path of its own for each owner and round, such as "own2-17", so no two of the
                // 300 devices share a file.
                const std::string path =
                    dir / ("own" + std::to_string(owner) + "-" + std::to_string(round));
                std::string expected;
                {
                    // Lives on the stack and is not registered with the manager. Its destructor at
                    // the end of the inner block closes the file, so the comparison after it sees
                    // all that was written.
                    Quillet::FileLogger device(path, new Quillet::NullFormatter());
                    for (int number = 0; number < 20; ++number) {
                        Quillet::Message message;
                        message.mMessage = SweepText(number);
                        device.WriteMessage(message);
                        // The text as it stands in a file opened in text mode, so that the
                        // comparison with the file's bytes also holds where line ends are
                        // converted.
                        expected += QuilletTest::InTextFile(message.mMessage);
                    }
                }
                // Mismatches are only counted here and asserted once, on the test's own thread,
                // after the others have ended.
                if (ReadFile(path) != expected) ++wrong;
            }
        });
    }
    // The owners are joined before stop is set, so the flushers keep running through every opening
    // and closing.
    for (auto& owner : owners) owner.join();
    stop = true;
    for (auto& flusher : flushers) flusher.join();
    EXPECT_EQ(wrong.load(), 0) << "files that do not hold their texts once, in order";
}

#if defined(__SANITIZE_THREAD__)
#  define QUILLET_UNDER_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
// GCC defines a macro under this sanitizer, whereas Clang answers through __has_feature. The
// question stands in an #if of its own because a compiler without __has_feature could not parse it
// in the same condition as the defined() test.
#    define QUILLET_UNDER_TSAN 1
#  endif
#endif

TEST_F(DeviceThreads, FlushAllDevicesAndForkReachEveryFileDevice) {
#ifdef QUILLET_UNDER_TSAN
    // GTEST_SKIP returns from the test, so the call below does not run under the sanitizer.
    GTEST_SKIP() << "ThreadSanitizer follows at most 64 locks held at once; a fork holds every "
                    "device's";
#endif
    QuilletTest::ExpectFlushAndForkReachEveryFileDevice();
}

#ifndef _WIN32
// A fork writes out what every file device holds, registered or not (the
// manager holds the registered ones' locks across a fork, the others only
// their own lock keeps from a writer), and the child starts with nothing.
TEST_F(DeviceThreads, AForkWhileAnotherThreadWritesToAFileDeviceOfItsOwnKeepsEveryTextOnce) {
    struct Kind {
        const char* name;
        std::function<Quillet::FileDeviceBase*(const std::string&)> make;
    };
    const Kind kinds[] = {
        {"file",
         [](const std::string& path) {
             return new Quillet::FileLogger(path, new Quillet::NullFormatter(), "own", true, true,
                                            3);
         }},
        {"rotating",
         [](const std::string& path) {
             // The 20000 texts come to 208890 bytes, well below the limit of 1 << 20, so no
             // rotation by size happens and the whole output can be compared with one file.
             return new Quillet::RotatingFileLogger(path, new Quillet::NullFormatter(), "own",
                                                    1 << 20, 1, true, true, 3);
         }},
    };
    for (const Kind& kind : kinds) {
        TempDir dir;
        const std::string path = dir / "own.log";
        std::unique_ptr<Quillet::FileDeviceBase> device(kind.make(path));
        std::atomic<bool> done{false};
        // Needs no lock: only the writer touches it until the join, and this thread reads it after
        // that.
        std::string written;
        std::thread writer([&device, &done, &written] {
            for (int number = 0; number < 20000; ++number) {
                Quillet::Message message;
                message.mMessage = "text " + std::to_string(number) + "\n";
                device->WriteMessage(message);
                written += message.mMessage;
            }
            done = true;
        });
        int forks = 0;
        // Forks again and again while the writer is busy, to catch it at many different points of
        // a write; at least one fork happens even if the writer is quick.
        do {
            const pid_t child = fork();
            // _exit runs no destructors or exit handlers, so the child does not close its copy of
            // the device on the way out.
            if (child == 0) _exit(0);
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ++forks;
        } while (!done.load());
        writer.join();
        // Destroys the device, which writes out what it still holds; the file is complete only
        // after this.
        device.reset();
        // An exact comparison, so a text lost at a fork, written twice or put out of order fails
        // it.
        EXPECT_EQ(ReadFile(path), written) << kind.name << ", " << forks << " forks";
    }
}

// Daily rotation finds the next midnight through the local-time conversion,
// whose C-library lock a fork must not catch held: the child could never
// convert a time again.
TEST_F(DeviceThreads, AChildForkedWhileADeviceFindsTheNextMidnightCanConvertLocalTime) {
    // The test is about the time conversion alone and sends the device no messages, so the null
    // device serves as its file.
    auto* device = new Quillet::RotatingFileLogger("/dev/null", new Quillet::NullFormatter(),
                                                   "midnight", 1, 1);
    Quillet::addLoggingDevice(device);
    std::atomic<bool> stop{false};
    std::thread midnights([device, &stop] {
        while (!stop.load()) {
            device->EnableDailyRotation();  // each time: the next midnight from now
            device->DisableDailyRotation();
        }
    });
    constexpr int kForks = 200;
    int converted = 0;
    // Stops at the first child that fails: if the one of round 7 does, converted stays 7 while
    // round becomes 8. A failure so costs one alarm of 5 seconds, not 200 of them.
    for (int round = 0; round < kForks && converted == round; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(5);  // a lock held for good hangs the child: fail it instead
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            // The child has only the thread that forked. Had the other thread held the
            // conversion's lock at that moment, nobody in the child could release it and this call
            // would not return.
            localtime_r(&now, &local);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The alarm's signal kills a hanging child, so WIFEXITED is false for it and it is not
        // counted.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++converted;
    }
    stop = true;
    // Joined before the device is removed, because the thread uses the bare pointer until it ends.
    midnights.join();
    Quillet::removeLoggingDevice("midnight");
    EXPECT_EQ(converted, kForks);
}
#endif
