// CustomDevice: a device and a formatter of the client's own.
//
// The formatter renders "[LEVEL] text (function:line)" with the standard
// level names (Quillet/Levels.h); the device writes it to standard error and,
// by its level range, takes only warnings and above, so a debug message is
// neither built nor formatted. Naming, switching,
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
        return "[" + std::string(Quillet::levelName(message.mLevel)) + "] " + message.mMessage +
               " (" + position.mFuncName + ":" + std::to_string(position.mLineNo) + ")\n";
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
    using namespace Quillet;
    auto device = std::make_unique<StandardErrorLogger>(std::make_unique<LevelFormatter>());
    device->SetLevelRange(Level::Warning, std::numeric_limits<std::uint32_t>::max());
    addLoggingDevice(std::move(device));
    QUILLET_LOG(Level::Debug, "a detail nobody needs");  // below Warning: left out
    QUILLET_LOG(Level::Warning, "disk 91% full");
    QUILLET_STREAM(Level::Error) << "retrying in " << 5 << " s";
    return 0;
}
