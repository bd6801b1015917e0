/// \file
/// ConsoleLogger.h: the device that writes formatted texts to standard output.
/// Compiled into the client.
///
/// Texts are inserted into std::cout unchanged, in the order of the calls and
/// without flushing; any line structure is the formatter's. Texts still
/// buffered when the device is destroyed are written out first.
#ifndef QUILLET_CONSOLELOGGER_H
#define QUILLET_CONSOLELOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace Quillet {

class ConsoleLogger : public AbstractLoggingDevice {
public:
    explicit ConsoleLogger(AbstractFormatter* formatter) : AbstractLoggingDevice(formatter) {}
    ConsoleLogger(AbstractFormatter* formatter, const std::string& name)
        : AbstractLoggingDevice(formatter, name) {}
    ConsoleLogger(AbstractFormatter* formatter, const std::string& name, bool isEnabled,
                  bool isBuffered, std::uint32_t numBufferedMessages)
        : AbstractLoggingDevice(formatter, name, isEnabled, isBuffered, numBufferedMessages) {}
    explicit ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter)
        : AbstractLoggingDevice(std::move(formatter)) {}
    ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter, const std::string& name)
        : AbstractLoggingDevice(std::move(formatter), name) {}
    ConsoleLogger(std::unique_ptr<AbstractFormatter> formatter, const std::string& name,
                  bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages)
        : AbstractLoggingDevice(std::move(formatter), name, isEnabled, isBuffered,
                                numBufferedMessages) {}

    ~ConsoleLogger() override { _FlushBufferedMessages(); }
    ConsoleLogger(const ConsoleLogger&) = delete;
    ConsoleLogger& operator=(const ConsoleLogger&) = delete;

protected:
    void _WriteMessage(const std::string& text) override QUILLET_REQUIRES(this) {
        std::cout << text;
    }
};

}  // namespace Quillet

#endif
