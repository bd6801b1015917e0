// CustomDevice: a device and a formatter of the client's own.
//
// The formatter renders "[level] text (function:line)"; the device writes it
// to standard error and, by its level range, takes only levels 2 and up, so a
// level-1 message is neither built nor formatted. Naming, switching,
// buffering and the range come from the base class.
#include <Quillet/Quillet.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace {

class LevelFormatter : public Quillet::AbstractFormatter {
public:
    std::string FormatMessage(const Quillet::Message& message) override {
        // During a write the call stack ends with the write's own position.
        const Quillet::CallInfo& position = message.mCallStack->back();
        return "[" + std::to_string(message.mLevel) + "] " + message.mMessage + " (" +
               position.mFuncName + ":" + std::to_string(position.mLineNo) + ")\n";
    }
};

class StandardErrorLogger : public Quillet::AbstractLoggingDevice {
public:
    explicit StandardErrorLogger(std::unique_ptr<Quillet::AbstractFormatter> formatter)
        : AbstractLoggingDevice(std::move(formatter), "stderr") {}

protected:
    void _WriteMessage(const std::string& text) override { std::cerr << text; }
};

}  // namespace

int main() {
    auto device = std::make_unique<StandardErrorLogger>(std::make_unique<LevelFormatter>());
    device->SetLevelRange(2, std::numeric_limits<std::uint32_t>::max());
    Quillet::addLoggingDevice(std::move(device));
    QUILLET_LOG(1, "a detail nobody needs");  // below level 2: left out
    QUILLET_LOG(2, "disk 91% full");
    QUILLET_STREAM(3) << "retrying in " << 5 << " s";
    return 0;
}
