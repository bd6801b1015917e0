// On a Windows console the console device writes UTF-16, so non-ASCII text
// shows as it is, and colours through text attributes where the console's
// virtual-terminal mode is off. The test gives itself a console and a
// screen buffer of its own, and reads back the cells.
#include <windows.h>

#include <Quillet/Quillet.h>
#undef FormatMessage

#include <gtest/gtest.h>

#include <string>

using namespace Quillet;

namespace {

// A fresh screen buffer as standard output, for the life of the object.
class ScreenBuffer {
public:
    ScreenBuffer() : mSaved(GetStdHandle(STD_OUTPUT_HANDLE)) {
        AllocConsole();  // fails, harmlessly, where the process has one already
        mBuffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (mBuffer != INVALID_HANDLE_VALUE) {
            DWORD mode = 0;
            GetConsoleMode(mBuffer, &mode);
            SetConsoleMode(mBuffer, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
            SetConsoleTextAttribute(mBuffer, 0x07);
            SetStdHandle(STD_OUTPUT_HANDLE, mBuffer);
        }
    }
    ~ScreenBuffer() {
        SetStdHandle(STD_OUTPUT_HANDLE, mSaved);
        if (mBuffer != INVALID_HANDLE_VALUE) CloseHandle(mBuffer);
    }
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    bool Usable() const { return mBuffer != INVALID_HANDLE_VALUE; }
    std::wstring Characters(SHORT row, DWORD count) const {
        std::wstring cells(count, L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(mBuffer, &cells[0], count, COORD{0, row}, &read);
        cells.resize(read);
        return cells;
    }
    WORD Attribute(SHORT column, SHORT row) const {
        WORD attribute = 0;
        DWORD read = 0;
        ReadConsoleOutputAttribute(mBuffer, &attribute, 1, COORD{column, row}, &read);
        return attribute;
    }

private:
    HANDLE mSaved;
    HANDLE mBuffer = INVALID_HANDLE_VALUE;
};

Message MessageAt(std::uint32_t level, const std::string& text) {
    Message message;
    message.mMessage = text;
    message.mLevel = level;
    return message;
}

}  // namespace

TEST(WindowsConsole, WritesUtf16AndColoursThroughAttributes) {
    const ScreenBuffer screen;
    if (!screen.Usable()) GTEST_SKIP() << "no console could be made here";
    ASSERT_TRUE(detail::standardOutputIsConsole());
    auto* formatter = new NullFormatter();
    formatter->SetFormatMode(1);
    ConsoleLogger logger(formatter);
    logger.SetColorMode(ConsoleLogger::ColorMode::Always);
    logger.WriteMessage(MessageAt(Level::Error, toUtf8(L"gr\u00FC\u00DF \u20AC \u0416")));
    logger.SetColorMode(ConsoleLogger::ColorMode::Never);
    logger.WriteMessage(MessageAt(Level::Error, "plain"));
    EXPECT_EQ(screen.Characters(0, 8), L"gr\u00FC\u00DF \u20AC \u0416");
    EXPECT_EQ(screen.Characters(1, 5), L"plain");
    EXPECT_EQ(screen.Attribute(0, 0), 0x0C) << "bright red for an error";
    EXPECT_EQ(screen.Attribute(7, 0), 0x0C);
    EXPECT_EQ(screen.Attribute(0, 1), 0x07) << "the console's own attributes again";
}
