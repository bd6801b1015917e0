// What only a fresh process shows: the manager starts with logging on, and
// the automatic device names count from 1. argv[1] says which devices to make
// ("device", "console" or "file"; a file device writes into the current
// directory); their names go to standard output, separated by blanks, after
// "on" or "off" for the logging switch. Nothing is logged.
//
// "switch": a device is registered, then eight threads switch thread-safe
// mode on at the same moment; prints, after the switch, the mode ("safe" or
// "single"), whether the device is still found, and the messages it received
// of one written.
#include <Quillet/Quillet.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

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

class CountingDevice : public Quillet::AbstractLoggingDevice {
public:
    explicit CountingDevice(int* count)
        : AbstractLoggingDevice(new Quillet::NullFormatter(), "counted"), mCount(count) {}

protected:
    void _WriteMessage(const std::string&) override { ++*mCount; }

private:
    int* mCount;
};

int SwitchFromManyThreads() {
    int received = 0;
    auto* device = new CountingDevice(&received);
    Quillet::addLoggingDevice(device);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&go] {
            while (!go.load()) std::this_thread::yield();
            Quillet::enableThreadSafeLogging();
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    const bool found = Quillet::queryLoggingDevice("counted") == device;
    Quillet::writeMessage("f", "g", 1, 1, "once");
    std::cout << ' ' << (Quillet::isThreadSafeLoggingEnabled() ? "safe" : "single") << ' '
              << (found ? "found" : "lost") << ' ' << received << std::flush;
    return 0;
}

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
    } else if (kind == "switch") {
        return SwitchFromManyThreads();
    } else if (kind == "file") {
        Quillet::FileLogger logger("fresh.log", new Quillet::NullFormatter());
        std::cout << ' ' << logger.Name();
    } else {
        return 2;
    }
    std::cout << std::flush;
    return 0;
}
