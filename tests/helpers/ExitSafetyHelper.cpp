// Calls the library while the manager is ending and after it has ended, the
// way real programs do at exit: from a device's destructor run by the
// manager, from a guard that outlives it, and from the destructor of a static
// object made before it. Each check appends "<name> ok" or "<name> FAILED"
// to "exit-safety.txt" in the current directory.
#include <Quillet/Quillet.h>

#include <fstream>
#include <string>

namespace {

void Report(const std::string& check, bool passed) {
    std::ofstream("exit-safety.txt", std::ios::app | std::ios::binary)
        << check << (passed ? " ok\n" : " FAILED\n");
}

// Logs through every shorthand; called both during main and at exit, so the
// call sites' names are built before the statics below are destroyed.
void LogEverything(const char* when) {
    QUILLET_SCOPE();
    QUILLET_LOG(1, when);
    QUILLET_STREAM(2) << when << ' ' << 42;
    Quillet::writeMessage(__FILE__, __func__, __LINE__, 3, when);
}

void ExerciseEverything(const std::string& who) {
    using namespace Quillet;
    LogEverything("at exit");
    auto* orphan = new ConsoleLogger(new NullFormatter(), "orphan");
    addLoggingDevice(orphan);
    const bool refused = queryLoggingDevice("orphan") == nullptr;
    Report(who + ": a device added at exit is refused", refused);
    if (refused) delete orphan;
    Report(who + ": lookups find nothing",
           queryLoggingDevice("counter") == nullptr && queryLoggingDevice("last words") == nullptr);
    removeLoggingDevice("counter");
    enableLogging();
    Report(who + ": logging stays off", !isLoggingEnabled());
    { AddToCallStack guard(__FILE__, __func__, __LINE__); }
}

// Counts what reaches it; reports at its deletion whether the messages
// written at exit stayed out.
class Counter : public Quillet::AbstractLoggingDevice {
public:
    Counter() : AbstractLoggingDevice(new Quillet::NullFormatter(), "counter") {}
    ~Counter() override {
        Report("no message written at exit arrives", mTexts == "|main|main|main 42|main");
    }

protected:
    void _WriteMessage(const std::string& text) override { mTexts += "|" + text; }

private:
    std::string mTexts;
};

// Deleted by the ending manager after the counter; calls everything then.
class LastWords : public Quillet::AbstractLoggingDevice {
public:
    LastWords() : AbstractLoggingDevice(new Quillet::NullFormatter(), "last words") {}
    ~LastWords() override {
        Quillet::removeLoggingDevice(this);
        ExerciseEverything("device destructor");
        Report("device destructor: finished", true);
    }

protected:
    void _WriteMessage(const std::string&) override {}
};

// Made before the manager, so destroyed after it; holds a guard that is
// still alive when the manager ends. (On Windows a DLL's statics end after
// the program's, so there the manager is still alive at this point and the
// calls below are ordinary ones; only ELF systems are checked here.)
struct Survivor {
    Quillet::AddToCallStack* guard = nullptr;
    ~Survivor() {
        delete guard;
#ifndef _WIN32
        ExerciseEverything("static destructor");
        Report("static destructor: finished", true);
#endif
    }
} survivor;

}  // namespace

int main() {
    using namespace Quillet;
    addLoggingDevice(new Counter());
    addLoggingDevice(new LastWords());
    survivor.guard = new AddToCallStack(__FILE__, __func__, __LINE__);
    QUILLET_LOG(1, "main");
    LogEverything("main");
    return 0;
}
