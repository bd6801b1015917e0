// The file device: truncation, verbatim output, auto-flush, the delay,
// buffering through destruction, and files that cannot be written.
#include "support/ManagerFixture.h"
#include "support/ManyFileDevices.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

using namespace Quillet;
using QuilletTest::InTextFile;
using QuilletTest::MessageWithText;
using QuilletTest::ReadFile;
using QuilletTest::TempDir;

static_assert(!std::is_copy_constructible_v<FileLogger>);
static_assert(!std::is_copy_assignable_v<FileLogger>);

namespace {

// Calls the device directly and not through the manager, so the devices in these tests need no
// registration.
void Write(AbstractLoggingDevice& device, const std::string& text) {
    device.WriteMessage(MessageWithText(text));
}

// The steady clock is not affected by changes to the system time. The cast drops fractions, so
// 39.9 ms counts as 39 and fails a check for 40.
std::chrono::milliseconds Elapsed(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

struct FileLoggerTest : ::testing::Test {
    // Must be declared before path, whose initializer uses it; members are initialized in the
    // order of declaration.
    TempDir dir;
    std::string path = dir / "test.log";
};

}  // namespace

TEST_F(FileLoggerTest, StartsWithDefaultOptionsAndKeepsThePath) {
    FileLogger logger(path, new NullFormatter());
    EXPECT_FALSE(logger.IsAutoFlushEnabled());
    EXPECT_FALSE(logger.HasDelay());
    EXPECT_EQ(logger.DelayAmount(), 10U);
    EXPECT_EQ(logger.fileName(), path);
    EXPECT_TRUE(logger.IsOpen());
    // Only the prefix is checked, because the number after it depends on the devices this process
    // has already named.
    EXPECT_EQ(logger.Name().rfind("LoggingDevice", 0), 0U) << logger.Name();
    EXPECT_TRUE(logger.IsEnabled());
    EXPECT_FALSE(logger.IsBuffered());

    FileLogger named(dir / "named.log", new NullFormatter(), "named");
    EXPECT_EQ(named.Name(), "named");
    FileLogger configured(dir / "c.log", new NullFormatter(), "c", false, true, 5);
    EXPECT_FALSE(configured.IsEnabled());
    EXPECT_TRUE(configured.IsBuffered());
    // This is the batch size passed to the constructor, not a count of waiting messages: nothing
    // has been written yet.
    EXPECT_EQ(configured.numBufferedMessages(), 5U);
}

// The first automatic name is "LoggingDevice1" only in a fresh process.
TEST_F(FileLoggerTest, TheFirstFileDeviceOfAProcessIsLoggingDevice1) {
    // The helper runs with the temporary directory as an argument, and the file it leaves is
    // looked for there.
    const auto result =
        QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"file"}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "on LoggingDevice1");
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.log"));
}

TEST_F(FileLoggerTest, TruncatesAnExistingFileOnConstruction) {
    // The temporary stream is closed at the end of this statement, so the old content is in the
    // file before the logger opens it.
    std::ofstream(path) << "old content";
    FileLogger logger(path, new NullFormatter());
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FileLoggerTest, WritesTextsVerbatimOneAfterAnother) {
    {
        // The inner block destroys the logger before the file is read, which writes out whatever
        // its buffer still holds.
        FileLogger logger(path, new NullFormatter());
        Write(logger, "a");
        Write(logger, "b");
        Write(logger, "\nline\r\n");
    }
    EXPECT_EQ(ReadFile(path), InTextFile("ab\nline\r\n"));
}

TEST_F(FileLoggerTest, TakesItsFormatterAsAUniquePointerAndWritesTheSameBytes) {
    auto journal = std::make_shared<QuilletTest::Journal>();
    {
        FileLogger logger(path, std::make_unique<QuilletTest::RecordingFormatter>(journal, "f"),
                          "named");
        EXPECT_EQ(logger.Name(), "named");
        Write(logger, "a");
        Write(logger, "b\n");
    }
    EXPECT_EQ(ReadFile(path), InTextFile("ab\n"));
    // The journal outlives the logger and shows that the formatter was deleted exactly once, so
    // ownership really passed to the device.
    EXPECT_EQ(journal->formattersDeleted, 1);
}

TEST_F(FileLoggerTest, WritesLongTextsWholeAndInOrder) {
    std::string longText;
    // Running numbers make every stretch of the text different, so a lost, repeated or swapped
    // piece changes the comparison.
    for (int i = 0; longText.size() < 70000; ++i) longText += std::to_string(i) + ',';
    // The lengths lie just below, at and just above 512, just above 1024, and beyond the default
    // 32 KiB buffer.
    const std::vector<std::string> texts = {longText.substr(0, 511), longText.substr(0, 512),
                                            longText.substr(0, 513), longText.substr(0, 1025),
                                            longText};
    std::string expected;
    {
        FileLogger logger(path, new NullFormatter());
        for (const std::string& text : texts) {
            Write(logger, text);
            Write(logger, "|");
            expected += text + "|";
        }
    }
    EXPECT_EQ(ReadFile(path), expected);
}

// Short texts are copied into the room left in the stream's buffer. With
// these sizes texts end just before, at and just after multiples of 32 KiB
// (and so of every smaller power of two), empty texts come between them,
// and some texts are as long as a whole buffer or longer.
TEST_F(FileLoggerTest, TextsEndingAtOrAcrossTheStreamBufferArriveWhole) {
    // The first texts end at offsets 1, 32767, 32768 and 32769: one byte short of the buffer size,
    // exactly at it and one past it. After the empty text, 32767 more bytes end at 65536, exactly
    // two buffers.
    const std::vector<std::size_t> sizes = {1,     32766, 1, 1, 0,    32767, 32768, 32769, 1,
                                            65535, 1,     0, 2, 4095, 4097,  511,   513,   65536};
    std::string expected;
    {
        FileLogger logger(path, new NullFormatter());
        char fill = 'a';
        for (const std::size_t size : sizes) {
            const std::string text(size, fill);
            // Each text gets the next letter, so neighbours that change places or lose a byte at a
            // buffer's edge can be told apart.
            fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
            Write(logger, text);
            expected += text;
        }
    }
    EXPECT_EQ(ReadFile(path), expected);
}

// The size set is the size used: a run of short texts reaches the file a
// whole buffer at a time, a change writes out what was held, and a text at
// least as long as the buffer goes out at once. Both file devices. Text mode
// (Windows) translates on the way into the buffer, keeping room for a CR LF
// pair and writing nothing straight from the text, so there only the sizes
// and the bytes in the end are checked.
TEST_F(FileLoggerTest, TheWriteBufferSizeSetDecidesWhenTextsReachTheFile) {
#ifdef _WIN32
    constexpr bool kExactBuffering = false;
#else
    constexpr bool kExactBuffering = true;
#endif
    struct Case {
        std::size_t requested;
        std::size_t used;
    };
    // A request for 0 bytes gives a buffer of 2; the other sizes are used as requested.
    const Case cases[] = {{0, 2}, {2, 2}, {8, 8}, {4096, 4096}};
    const std::string text = "12345";
    for (const bool rotating : {false, true}) {
        for (const Case& c : cases) {
            const std::string file =
                dir / ((rotating ? "rotating-" : "file-") + std::to_string(c.requested) + ".log");
            std::unique_ptr<AbstractLoggingDevice> device;
            // The two device types are reached through these functions for their size calls. They
            // hold a plain pointer to the logger, so they must not be called once device has been
            // reset.
            std::function<void(std::size_t)> setSize;
            std::function<std::size_t()> size;
            if (rotating) {
                // The limit of 1 MiB is far above the few kilobytes written in one case, so no
                // rotation splits the file being compared.
                auto* logger = new RotatingFileLogger(file, new NullFormatter(), "r", 1U << 20, 2);
                device.reset(logger);
                setSize = [logger](std::size_t bytes) { logger->SetWriteBufferSize(bytes); };
                size = [logger] { return logger->WriteBufferSize(); };
            } else {
                auto* logger = new FileLogger(file, new NullFormatter());
                device.reset(logger);
                setSize = [logger](std::size_t bytes) { logger->SetWriteBufferSize(bytes); };
                size = [logger] { return logger->WriteBufferSize(); };
            }
            const std::string trace =
                (rotating ? "rotating, " : "file, ") + std::to_string(c.requested) + " bytes";
            EXPECT_EQ(size(), 32U * 1024) << trace;
            // Stays in the default 32 KiB buffer, so its arrival in the file after the next line
            // can only come from the size change.
            Write(*device, "held");
            setSize(c.requested);
            EXPECT_EQ(size(), c.used) << trace;
            EXPECT_EQ(ReadFile(file), "held") << trace << ": written out before the change";
            std::string expected = "held";
            for (int i = 0; i < 7; ++i) {
                Write(*device, text);
                expected += text;
            }
            // A text no shorter than the buffer finds it empty and goes out at
            // once; shorter ones go out whole, the buffer written out before
            // a text that does not fit the room left.
            const std::size_t perBuffer = c.used / text.size();
            // A full buffer is written out only when the next text needs room, so the last texts
            // always remain, never zero of them. With 8 bytes one text fits and (6 % 1) + 1 = 1 is
            // held; with 4096 bytes 819 fit and all 7 are held; with 2 bytes none fits and none is
            // held.
            const std::size_t held = perBuffer == 0 ? 0 : (7 - 1) % perBuffer + 1;
            // The total is 4 + 7 * 5 = 39 bytes. For 8 bytes that leaves 34 in the file, for 2
            // bytes all 39, and for 4096 only the 4 of "held".
            const std::size_t written = expected.size() - held * text.size();
            if (kExactBuffering) {
                EXPECT_EQ(ReadFile(file), expected.substr(0, written)) << trace;
            }
            // Fills the buffer's room, and the rest is longer than the buffer.
            const std::string longText(2 * c.used + 1, 'L');
            // With 8 bytes the text has 17 characters: 3 fill the room beside the 5 held, and the
            // other 14 exceed a whole buffer, so nothing stays behind.
            Write(*device, longText);
            expected += longText;
            if (kExactBuffering) {
                EXPECT_EQ(ReadFile(file), expected) << trace;
            }
            device.reset();
            EXPECT_EQ(ReadFile(file), expected) << trace << ": all of it once the device is gone";
        }
    }
}

TEST_F(FileLoggerTest, AutoFlushMakesEachTextVisibleAtOnce) {
    FileLogger logger(path, new NullFormatter());
    Write(logger, "held");
    EXPECT_EQ(ReadFile(path), "") << "without auto-flush the stream keeps small texts";
    logger.FlushDevice();
    EXPECT_EQ(ReadFile(path), "held");
    logger.EnableAutoFlush();
    EXPECT_TRUE(logger.IsAutoFlushEnabled());
    Write(logger, "+now");
    EXPECT_EQ(ReadFile(path), "held+now");
    // Switching auto-flush off affects later texts only: "+later" waits in the stream again while
    // the earlier ones stay in the file.
    logger.DisableAutoFlush();
    Write(logger, "+later");
    EXPECT_EQ(ReadFile(path), "held+now");
}

TEST_F(FileLoggerTest, FlushDeviceLeavesTheMessageBufferAlone) {
    FileLogger logger(path, new NullFormatter(), "f", true, true, 10);
    logger.EnableAutoFlush();
    Write(logger, "1");
    Write(logger, "2");
    // Two layers hold data here: the batch of messages and the stream's bytes. This call empties
    // only the second, so the two texts, fewer than the batch of 10, stay where they are.
    logger.FlushDevice();
    EXPECT_EQ(ReadFile(path), "");
    // Leaving buffered mode writes out the batch, and auto-flush, still on, carries it to the file
    // without another flush call.
    logger.DisableBuffering();
    EXPECT_EQ(ReadFile(path), "12") << "the batch is flushed once, after its last text";
}

TEST_F(FileLoggerTest, DestructionWritesBufferedTextsInOrderEvenWhenDisabled) {
    {
        // Three texts do not fill a batch of 10, so nothing but the destructor can bring them to
        // the file.
        FileLogger logger(path, new NullFormatter(), "f", true, true, 10);
        Write(logger, "1");
        Write(logger, "2");
        Write(logger, "3");
        EXPECT_EQ(ReadFile(path), "");
    }
    EXPECT_EQ(ReadFile(path), "123");
}

TEST_F(FileLoggerTest, DetailedBlocksGoToTheFileUnchanged) {
    // The message keeps a pointer to this vector, so it must stay alive until the last
    // FormatMessage call below.
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    Message message = MessageWithText("Success");
    message.mCallStack = &stack;
    // A second formatter of the same type supplies the expected block, so the test checks that the
    // device passes it on and does not depend on its layout.
    DetailedFormatter reference;
    {
        FileLogger logger(path, new DetailedFormatter());
        logger.WriteMessage(message);
    }
    EXPECT_EQ(ReadFile(path), InTextFile(reference.FormatMessage(message)));
}

TEST_F(FileLoggerTest, DelayAmountAloneDoesNotSwitchTheDelayOn) {
    FileLogger logger(path, new NullFormatter());
    // The amount and the switch are separate settings: an amount of 0 is kept as it is, and
    // enabling the delay is still its own call.
    logger.SetDelayAmount(0);
    EXPECT_FALSE(logger.HasDelay());
    EXPECT_EQ(logger.DelayAmount(), 0U);
    logger.EnableDelay();
    EXPECT_TRUE(logger.HasDelay());
    logger.DisableDelay();
    EXPECT_FALSE(logger.HasDelay());
}

TEST_F(FileLoggerTest, UnbufferedWritesPauseBeforeEachText) {
    FileLogger logger(path, new NullFormatter());
    logger.SetDelayAmount(25);
    logger.EnableDelay();
    const auto start = std::chrono::steady_clock::now();
    Write(logger, "a");
    Write(logger, "b");
    Write(logger, "c");
    // Three writes of 25 ms each give at least 75 ms. Only the lower bound is checked, since a
    // sleep may last longer on a busy machine.
    EXPECT_GE(Elapsed(start).count(), 75);
}

TEST_F(FileLoggerTest, ABatchPausesBeforeItIsWritten) {
    FileLogger logger(path, new NullFormatter(), "f", true, true, 3);
    logger.SetDelayAmount(40);
    logger.EnableDelay();
    logger.EnableAutoFlush();
    Write(logger, "a");
    Write(logger, "b");
    // The clock starts after two texts that are merely collected, so the pause measured belongs to
    // the third, which completes the batch of 3.
    const auto start = std::chrono::steady_clock::now();
    Write(logger, "c");
    EXPECT_GE(Elapsed(start).count(), 40);
    EXPECT_EQ(ReadFile(path), "abc");
}

TEST_F(FileLoggerTest, DestructionPausesOnceEvenWithNothingHeld) {
    // Allocated with new so that the destructor can be run, and timed, by the delete below.
    auto* logger = new FileLogger(path, new NullFormatter());
    logger->SetDelayAmount(40);
    logger->EnableDelay();
    const auto start = std::chrono::steady_clock::now();
    delete logger;
    EXPECT_GE(Elapsed(start).count(), 40);
}

// The crash handler's table holds 1024 writers; flushAllDevices and fork
// must reach the ones past it as well.
struct ManyFileLoggers : QuilletTest::ManagerFixture {};

TEST_F(ManyFileLoggers, FlushAllDevicesAndForkReachEveryFileDevice) {
    QuilletTest::ExpectFlushAndForkReachEveryFileDevice();
}

TEST(FileLoggerFaults, UnwritablePathsAreSilentAndHarmless) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing directory", dir / "no/such/dir/x.log"},
        {"a directory", dir.Path().string()},
#ifndef _WIN32
        {"a full device", "/dev/full"},
        {"a read-only file, even for root", "/proc/version"},
#endif
    };
    for (const Case& c : cases) {
        FileLogger logger(c.path, new NullFormatter());
        // Makes the write below reach the system at once. A path such as /dev/full can be opened
        // and refuses only the data, so without this the failure would come later than the write
        // being tested.
        logger.EnableAutoFlush();
        EXPECT_NO_THROW(Write(logger, "lost")) << c.name;
        EXPECT_NO_THROW(logger.FlushDevice()) << c.name;
        EXPECT_EQ(logger.fileName(), c.path) << c.name;
        // Reports false both for a path that could not be opened and for one whose last write
        // failed.
        EXPECT_FALSE(logger.IsOpen()) << c.name;
        EXPECT_TRUE(logger.IsEnabled()) << c.name;
    }
    // The missing directories were not created on the way to the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    std::cout << "file faults tried: " << cases.size() << " unwritable paths\n";
}

#ifndef _WIN32  // Windows does not let a file be removed while it is open.
TEST(FileLoggerFaults, AFileRemovedWhileOpenIsWrittenHarmlesslyAndOthersCarryOn) {
    TempDir dir;
    const std::string removed = dir / "removed.log";
    const std::string other = dir / "other.log";
    {
        FileLogger vanishing(removed, new NullFormatter());
        FileLogger carryingOn(other, new NullFormatter());
        vanishing.EnableAutoFlush();
        Write(vanishing, "before");
        // On POSIX systems this removes only the name; the open descriptor stays valid, so later
        // writes succeed on a file no path leads to.
        std::filesystem::remove(removed);
        EXPECT_NO_THROW(Write(vanishing, "after"));
        EXPECT_NO_THROW(vanishing.FlushDevice());
        EXPECT_EQ(vanishing.fileName(), removed);
        // A second device shows that the first one's lost file does not disturb it; its text is
        // read after both are destroyed.
        Write(carryingOn, "fine");
    }
    EXPECT_FALSE(std::filesystem::exists(removed)) << "the device must not create it again";
    EXPECT_EQ(ReadFile(other), "fine");
    std::cout << "file faults tried: a file removed while open\n";
}
#endif
