// The console device writes to std::cout exactly what its formatter returns,
// in colour where asked or where standard output is a terminal that shows it.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#ifndef _WIN32
#  include <fcntl.h>
#  include <poll.h>
#  include <termios.h>
#  include <unistd.h>
#endif

using namespace Quillet;
using QuilletTest::MessageWithText;

namespace {

// Points std::cout at a string for the life of the fixture. NO_COLOR keeps
// the default colour mode from colouring when the tests run in a terminal.
struct ConsoleTest : QuilletTest::ManagerFixture {
    QuilletTest::ScopedEnvironment noColor{"NO_COLOR", "1"};
    std::ostringstream captured;
    // The buffer std::cout had before SetUp(), kept so that TearDown() can put it back.
    std::streambuf* original = nullptr;
    void SetUp() override { original = std::cout.rdbuf(captured.rdbuf()); }
    // std::cout must get its own buffer back before `captured` is destroyed with the fixture, or
    // it would be left pointing to a dead buffer that later output and the flush at exit would
    // use.
    void TearDown() override {
        std::cout.rdbuf(original);
        ManagerFixture::TearDown();
    }

    // Hands the message straight to the device, without the manager, so a test sees the device's
    // behaviour alone.
    static void Write(AbstractLoggingDevice& device, const std::string& text,
                      std::uint32_t level = 1) {
        Message message = MessageWithText(text);
        message.mLevel = level;
        device.WriteMessage(message);
    }
};

}  // namespace

TEST_F(ConsoleTest, ModeZeroRunsTextsTogether) {
    ConsoleLogger logger(new NullFormatter());
    Write(logger, "AB");
    Write(logger, "CD");
    EXPECT_EQ(captured.str(), "ABCD");
    // rfind with position 0 tests only whether the name starts that way. The number after it
    // depends on how many devices this process has named before.
    EXPECT_EQ(logger.Name().rfind("LoggingDevice", 0), 0U) << logger.Name();
}

// The first automatic name is "LoggingDevice1" only in a fresh process.
TEST(ConsoleNaming, TheFirstConsoleOfAProcessIsLoggingDevice1) {
    // The helper program runs as a new process, so no earlier test can have used up the first
    // number. Its exit status is checked first, as the output means little if it failed.
    QuilletTest::TempDir dir;
    const auto result =
        QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"console"}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "on LoggingDevice1");
}

TEST_F(ConsoleTest, ModeOneGivesOneLineEach) {
    auto* formatter = new NullFormatter();
    formatter->SetFormatMode(1);
    ConsoleLogger logger(formatter);
    Write(logger, "AB");
    Write(logger, "CD");
    EXPECT_EQ(captured.str(), "AB\nCD\n");
}

TEST_F(ConsoleTest, ABufferedLoggerWritesTheBatchAtTheThresholdAndTheRestAtTheEnd) {
    {
        // The last argument is the threshold: "1" is held, "2" makes two and both are written, "3"
        // is held again. The inner block ends the logger, which must happen before the last check.
        ConsoleLogger logger(new NullFormatter(), "console", true, true, 2);
        Write(logger, "1");
        EXPECT_EQ(captured.str(), "");
        Write(logger, "2");
        EXPECT_EQ(captured.str(), "12");
        Write(logger, "3");
        EXPECT_EQ(captured.str(), "12");
    }
    EXPECT_EQ(captured.str(), "123") << "held texts are written when the logger ends";
}

TEST_F(ConsoleTest, WritesNothingWhenDisabledOrWithoutAFormatter) {
    // The two reasons to write nothing are kept apart: `bare` has no formatter, and `off` has one
    // but is switched off.
    ConsoleLogger bare(nullptr, "bare");
    ConsoleLogger off(new NullFormatter(), "off", false, false, 1000);
    Write(bare, "x");
    Write(off, "y");
    EXPECT_EQ(captured.str(), "");
}

// The logger writes through std::cout itself and holds nothing back, so its text lands between the
// two brackets. A separate stream or buffer could put it before or after both.
TEST_F(ConsoleTest, SharesStandardOutputInCallOrderThroughTheManager) {
    auto* logger = new ConsoleLogger(new NullFormatter());
    addLoggingDevice(logger);
    std::cout << "[";
    writeMessage("f", "g", 1, 1, "logged");
    std::cout << "]";
    EXPECT_EQ(captured.str(), "[logged]");
    removeLoggingDevice(logger);
}

TEST_F(ConsoleTest, AlwaysColoursTheFormattersTextByItsStandardLevel) {
    struct Row {
        std::uint32_t level;
        const char* escape;
    };
    // A level between two standard ones takes the colour of the lower: Debug + 50 is coloured as
    // Debug. The ends are covered too, with 0 coloured as Trace and the largest value as
    // Emergency.
    const Row rows[] = {
        {0, "\x1b[90m"},
        {Level::Trace, "\x1b[90m"},
        {Level::Debug + 50, "\x1b[36m"},
        {Level::Info, "\x1b[32m"},
        {Level::Notice, "\x1b[92m"},
        {Level::Warning, "\x1b[93m"},
        {Level::Error, "\x1b[91m"},
        {Level::Critical, "\x1b[97;41m"},
        {Level::Alert, "\x1b[93;41m"},
        {Level::Emergency, "\x1b[1;97;41m"},
        {0xFFFFFFFF, "\x1b[1;97;41m"},
    };
    auto* formatter = new NullFormatter();
    formatter->SetFormatMode(1);
    ConsoleLogger logger(formatter);
    EXPECT_EQ(logger.GetColorMode(), ConsoleLogger::ColorMode::Auto);
    EXPECT_FALSE(logger.IsColored()) << "NO_COLOR is set";
    logger.SetColorMode(ConsoleLogger::ColorMode::Always);
    EXPECT_TRUE(logger.IsColored());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        // Emptied for each row, as the comparison below is with the whole captured text.
        captured.str("");
        Write(logger, "two\nlines", row.level);
        // The colour ends before the line end the formatter added.
        EXPECT_EQ(captured.str(), std::string(row.escape) + "two\nlines\x1b[0m\n");
    }
}

TEST_F(ConsoleTest, ABufferedTextKeepsTheColourItWasFormattedWith) {
    auto* formatter = new NullFormatter();
    formatter->SetFormatMode(1);
    ConsoleLogger logger(formatter, "buffered", true, true, 2);
    logger.SetColorMode(ConsoleLogger::ColorMode::Always);
    // This text is held, since the threshold is 2, and goes out only with the second one, after
    // the mode has changed. It still arrives coloured, so the escapes are added when a text is
    // formatted, not when it is written.
    Write(logger, "first", Level::Error);
    logger.SetColorMode(ConsoleLogger::ColorMode::Never);
    Write(logger, "second", Level::Error);
    EXPECT_EQ(captured.str(), "\x1b[91mfirst\x1b[0m\nsecond\n");
}

TEST_F(ConsoleTest, TheColourOfABlockEndsBeforeItsEmptyLine) {
    Message message = MessageWithText("text");
    message.mLevel = Level::Warning;
    const std::string block = DetailedFormatter().FormatMessage(message);
    // The expectations below cut two characters off the block, which is right only if it ends in a
    // line end and an empty line. The test stops here if the formatter's layout changes.
    ASSERT_EQ(block.substr(block.size() - 2), "\n\n");
    ConsoleLogger logger(new DetailedFormatter());
    logger.SetColorMode(ConsoleLogger::ColorMode::Always);
    logger.WriteMessage(message);
    EXPECT_EQ(captured.str(), "\x1b[93m" + block.substr(0, block.size() - 2) + "\x1b[0m\n\n");
    captured.str("");
    logger.SetColorMode(ConsoleLogger::ColorMode::Never);
    logger.WriteMessage(message);
    EXPECT_EQ(captured.str(), block);
}

#ifndef _WIN32
namespace {

// Points file descriptor 1, which std::cout writes through, elsewhere for
// the life of the object; -1 closes it.
class StandardOutputAt {
public:
    // The original descriptor is duplicated before anything changes. The flush then sends text
    // still in the buffers to the old target; without it that text would turn up in the new one.
    // `fd` itself stays open and remains the caller's to close.
    explicit StandardOutputAt(int fd) : mSaved(dup(STDOUT_FILENO)) {
        Flush();
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
        } else {
            close(STDOUT_FILENO);
        }
    }
    // The order matters: flush while descriptor 1 still points to the temporary target, then
    // restore it. clear() removes the error state a write to a closed descriptor leaves, with
    // which std::cout would drop all later output.
    ~StandardOutputAt() {
        Flush();
        std::cout.clear();
        dup2(mSaved, STDOUT_FILENO);
        close(mSaved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardOutputAt(const StandardOutputAt&) = delete;
    StandardOutputAt& operator=(const StandardOutputAt&) = delete;
    // std::cout normally passes its text on to C's stdout, so it is flushed first and stdout's own
    // buffer after it.
    static void Flush() {
        std::cout.flush();
        std::fflush(stdout);
    }

private:
    int mSaved;
};

// What arrives at `fd`, until `size` bytes have or nothing more comes for a while.
std::string Read(int fd, std::size_t size) {
    std::string data;
    pollfd ready{fd, POLLIN, 0};
    char buffer[4096];
    // Each wait lasts at most two seconds, so missing output gives a short string and a failed
    // comparison instead of a hang. Bytes beyond `size` that come with the last read are kept, so
    // surplus output can show up as well.
    while (data.size() < size && poll(&ready, 1, 2000) == 1 && (ready.revents & POLLIN) != 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// A pseudo-terminal that passes bytes through unchanged (no "\r" added).
struct PseudoTerminal {
    int main = -1;
    int terminal = -1;
    PseudoTerminal() {
        main = posix_openpt(O_RDWR | O_NOCTTY);
        // The terminal side can be opened only after grantpt and unlockpt. On failure `terminal`
        // stays -1, which the test checks and the destructor skips.
        if (main < 0 || grantpt(main) != 0 || unlockpt(main) != 0) return;
        terminal = open(ptsname(main), O_RDWR | O_NOCTTY);
        termios settings{};
        if (terminal >= 0 && tcgetattr(terminal, &settings) == 0) {
            settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(terminal, TCSANOW, &settings);
        }
    }
    ~PseudoTerminal() {
        if (terminal >= 0) close(terminal);
        if (main >= 0) close(main);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
};

// Unlike ConsoleTest, this fixture leaves std::cout on descriptor 1, because whether to colour
// depends on what that descriptor really is. The tests redirect it with StandardOutputAt.
struct ConsoleColorTest : QuilletTest::ManagerFixture {
    static std::unique_ptr<ConsoleLogger> Logger() {
        auto* formatter = new NullFormatter();
        formatter->SetFormatMode(1);
        return std::make_unique<ConsoleLogger>(formatter);
    }
    static void Write(ConsoleLogger& logger, const std::string& text, std::uint32_t level) {
        Message message = MessageWithText(text);
        message.mLevel = level;
        logger.WriteMessage(message);
        // Pushes the text out to the descriptor at once, so that Read() on the other end finds it.
        StandardOutputAt::Flush();
    }
};

}  // namespace

TEST_F(ConsoleColorTest, AutoColoursAPseudoTerminalUnlessTermOrNoColorSaySo) {
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal, 0) << "no pseudo-terminal";
    struct Row {
        const char* name;
        std::optional<std::string> term;
        std::optional<std::string> noColor;
        bool colored;
    };
    // std::nullopt leaves a variable unset, while "" sets it to nothing, and the difference
    // counts: an empty NO_COLOR still turns colour off.
    const Row rows[] = {
        {"a terminal", "xterm-256color", std::nullopt, true},
        {"TERM=dumb", "dumb", std::nullopt, false},
        {"TERM unset", std::nullopt, std::nullopt, false},
        {"TERM empty", "", std::nullopt, false},
        {"NO_COLOR set", "xterm", "1", false},
        {"NO_COLOR set but empty", "xterm", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QuilletTest::ScopedEnvironment term("TERM", row.term);
        const QuilletTest::ScopedEnvironment noColor("NO_COLOR", row.noColor);
        std::string seen;
        {
            // Redirected before the logger exists, so the logger meets the terminal from the
            // start. The block ends before the text is compared, so a message from that comparison
            // goes to the real standard output.
            const StandardOutputAt output(pty.terminal);
            EXPECT_EQ(standardOutputTakesColor(), row.colored);
            auto logger = Logger();
            EXPECT_EQ(logger->IsColored(), row.colored);
            Write(*logger, "on the terminal", Level::Warning);
            // "on the terminal" and its line end are 16 bytes; the colour adds 5 before and 4
            // after the text, 25 in all. Asking for the exact size avoids the two-second wait.
            seen = Read(pty.main, row.colored ? 25 : 16);
        }
        EXPECT_EQ(seen, row.colored ? "\x1b[93mon the terminal\x1b[0m\n" : "on the terminal\n");
    }
}

TEST_F(ConsoleColorTest, APipeGetsTheBytesUncolouredUnlessAlways) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // With this environment a terminal would be coloured, so the missing colour below is due to
    // the pipe alone.
    const QuilletTest::ScopedEnvironment term("TERM", "xterm");
    const QuilletTest::ScopedEnvironment noColor("NO_COLOR", std::nullopt);
    std::string seen;
    {
        const StandardOutputAt output(pipeEnds[1]);
        EXPECT_FALSE(standardOutputTakesColor());
        auto logger = Logger();
        EXPECT_FALSE(logger->IsColored());
        Write(*logger, "auto", Level::Error);
        logger->SetColorMode(ConsoleLogger::ColorMode::Always);
        Write(*logger, "always", Level::Error);
        logger->SetColorMode(ConsoleLogger::ColorMode::Auto);
        Write(*logger, "auto again", Level::Error);
        // The three lines are 5, 16 and 11 bytes long, 32 together. So little fits in the pipe's
        // buffer, which lets one thread write everything first and read it afterwards.
        seen = Read(pipeEnds[0], 32);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(seen, "auto\n\x1b[91malways\x1b[0m\nauto again\n");
}

TEST_F(ConsoleColorTest, AClosedStandardOutputTakesNoColourAndWritesSafely) {
    const QuilletTest::ScopedEnvironment term("TERM", "xterm");
    const QuilletTest::ScopedEnvironment noColor("NO_COLOR", std::nullopt);
    // Declared before the logger, so the logger also ends while descriptor 1 is closed. Nothing is
    // compared after the write: the test passes if writing and ending the logger neither throw nor
    // crash.
    const StandardOutputAt output(-1);
    EXPECT_FALSE(standardOutputTakesColor());
    auto logger = Logger();
    EXPECT_FALSE(logger->IsColored());
    Write(*logger, "to nowhere", Level::Error);
}
#endif
