// CustomDevice: a device and a formatter of the client's own.
//
// The formatter renders "[level] text (function:line)" and leaves out what
// is below the level it is given; the device writes what is left to
// standard error. Naming, switching and buffering come from the base class.
#include <Quillet/Quillet.h>

#include <cstdint>
#include <iostream>
#include <string>

namespace {

class LevelFormatter : public Quillet::AbstractFormatter {
public:
    explicit LevelFormatter(std::uint32_t minimumLevel) : mMinimumLevel(minimumLevel) {}

    std::string FormatMessage(const Quillet::Message& message) override {
        if (message.mLevel < mMinimumLevel) {
            return {};  // the device writes nothing for an empty text
        }
        // During a write the call stack ends with the write's own position.
        const Quillet::CallInfo& position = message.mCallStack->back();
        return "[" + std::to_string(message.mLevel) + "] " + message.mMessage + " (" +
               position.mFuncName + ":" + std::to_string(position.mLineNo) + ")\n";
    }

private:
    std::uint32_t mMinimumLevel;
};

class StandardErrorLogger : public Quillet::AbstractLoggingDevice {
public:
    explicit StandardErrorLogger(Quillet::AbstractFormatter* formatter)
        : AbstractLoggingDevice(formatter, "stderr") {}

protected:
    void _WriteMessage(const std::string& text) override {
        if (!text.empty()) std::cerr << text;
    }
};

}  // namespace

int main() {
    Quillet::addLoggingDevice(new StandardErrorLogger(new LevelFormatter(2)));
    QUILLET_LOG(1, "a detail nobody needs");  // below level 2: left out
    QUILLET_LOG(2, "disk 91% full");
    QUILLET_STREAM(3) << "retrying in " << 5 << " s";
    return 0;
}
