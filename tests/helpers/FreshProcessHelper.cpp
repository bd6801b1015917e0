// What only a fresh process shows: the manager starts with logging on, and
// the automatic device names count from 1. argv[1] says which devices to make
// ("device", "console" or "file"; a file device writes into the current
// directory); their names go to standard output, separated by blanks, after
// "on" or "off" for the logging switch. Nothing is logged.
#include <Quillet/Quillet.h>

#include <iostream>
#include <string>

namespace {

class AutoNamedDevice : public Quillet::AbstractLoggingDevice {
public:
    AutoNamedDevice() : AbstractLoggingDevice(nullptr) {}

protected:
    void _WriteMessage(const std::string&) override {}
};

class NamedDevice : public Quillet::AbstractLoggingDevice {
public:
    explicit NamedDevice(const std::string& name) : AbstractLoggingDevice(nullptr, name) {}

protected:
    void _WriteMessage(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string kind = argv[1];
    std::cout << (Quillet::isLoggingEnabled() ? "on" : "off");
    if (kind == "device") {
        AutoNamedDevice first;
        NamedDevice named("given");
        AutoNamedDevice second;
        std::cout << ' ' << first.Name() << ' ' << named.Name() << ' ' << second.Name();
    } else if (kind == "console") {
        Quillet::ConsoleLogger logger(new Quillet::NullFormatter());
        std::cout << ' ' << logger.Name();
    } else if (kind == "file") {
        Quillet::FileLogger logger("fresh.log", new Quillet::NullFormatter());
        std::cout << ' ' << logger.Name();
    } else {
        return 2;
    }
    std::cout << std::flush;
    return 0;
}
