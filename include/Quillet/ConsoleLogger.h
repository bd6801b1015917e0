/// \file
/// ConsoleLogger.h: the device that writes formatted texts to standard output.
/// Compiled into the client.
///
/// Texts are inserted into std::cout unchanged, in the order of the calls and
/// without flushing; any line structure is the formatter's. Texts still
/// buffered when the device is destroyed are written out first.
///
/// Colour: with ColorMode::Auto (the default) each text takes the colour of
/// its message's standard level (Levels.h) when standard output is a terminal
/// that shows colours (standardOutputTakesColor, asked when the device is
/// made and when the mode is set); Always colours a file or a pipe too, Never
/// nowhere. The colour goes around the formatter's text only, before its
/// final line ends; without it the bytes are exactly the formatter's.
///
/// On Windows, standard output that is a console is written as UTF-16
/// through the console itself, so that any text shows correctly there, with
/// the colour in the console's virtual-terminal mode or its text attributes;
/// std::cout is flushed first, so output stays in the order of the calls.
#ifndef QUILLET_CONSOLELOGGER_H
#define QUILLET_CONSOLELOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Terminal.h>
#include <Quillet/detail/ColoredText.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace Quillet {

class ConsoleLogger : public AbstractLoggingDevice {
public:
    enum class ColorMode { Auto, Always, Never };

    explicit ConsoleLogger(AbstractFormatter* formatter)
        : ConsoleLogger(detail::ColorFormatter::Wrap(formatter), Wrapped{}) {}
    ConsoleLogger(AbstractFormatter* formatter, const std::string& name)
        : ConsoleLogger(detail::ColorFormatter::Wrap(formatter), name, Wrapped{}) {}
    ConsoleLogger(AbstractFormatter* formatter, const std::string& name, bool isEnabled,
                  bool isBuffered, std::uint32_t numBufferedMessages)
        : ConsoleLogger(detail::ColorFormatter::Wrap(formatter), name, isEnabled, isBuffered,
                        numBufferedMessages, Wrapped{}) {}
    explicit ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter)
        : ConsoleLogger(formatter.release()) {}
    ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter, const std::string& name)
        : ConsoleLogger(formatter.release(), name) {}
    ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter, const std::string& name,
                  bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages)
        : ConsoleLogger(formatter.release(), name, isEnabled, isBuffered, numBufferedMessages) {}

    ~ConsoleLogger() override { _FlushBufferedMessages(); }
    ConsoleLogger(const ConsoleLogger&) = delete;
    ConsoleLogger& operator=(const ConsoleLogger&) = delete;

    /// Applies to the texts formatted from now on; texts already buffered
    /// keep the colour they were formatted with.
    void SetColorMode(ColorMode mode) {
        _Locked([&]() QUILLET_REQUIRES(this) {
            mColorMode = mode;
            _DecideColor();
        });
    }
    ColorMode GetColorMode() const {
        return _Locked([&]() QUILLET_REQUIRES(this) { return mColorMode; });
    }
    /// Whether the texts formatted now are coloured.
    bool IsColored() const {
        return _Locked(
            [&]() QUILLET_REQUIRES(this) { return mColor != nullptr && mColor->IsColored(); });
    }

protected:
    void _WriteMessage(const std::string& text) override QUILLET_REQUIRES(this) {
        if (mToConsole) {
            std::cout.flush();
            if (detail::writeToConsole(text)) {
                return;
            }
        }
        std::cout << text;
    }

private:
    struct Wrapped {};
    ConsoleLogger(detail::ColorFormatter* color, Wrapped)
        : AbstractLoggingDevice(color), mColor(color) {
        _DecideColor();
    }
    ConsoleLogger(detail::ColorFormatter* color, const std::string& name, Wrapped)
        : AbstractLoggingDevice(color, name), mColor(color) {
        _DecideColor();
    }
    ConsoleLogger(detail::ColorFormatter* color, const std::string& name, bool isEnabled,
                  bool isBuffered, std::uint32_t numBufferedMessages, Wrapped)
        : AbstractLoggingDevice(color, name, isEnabled, isBuffered, numBufferedMessages),
          mColor(color) {
        _DecideColor();
    }

    void _DecideColor() QUILLET_REQUIRES(this) {
        mToConsole = detail::standardOutputIsConsole();
        if (mColor != nullptr) {
            mColor->SetColored(mColorMode == ColorMode::Always ||
                               (mColorMode == ColorMode::Auto && standardOutputTakesColor()));
        }
    }

    /// The device's formatter, owned by the base: the client's, wrapped.
    detail::ColorFormatter* mColor QUILLET_PT_GUARDED_BY(this);
    ColorMode mColorMode QUILLET_GUARDED_BY(this) = ColorMode::Auto;
    bool mToConsole QUILLET_GUARDED_BY(this) = false;
};

}  // namespace Quillet

#endif
