// QUILLET_LOGF through Quillet::Format: standard output gets "hello consumer"
// and nothing of the level that the device does not accept.
#include <Quillet/Format.h>
#include <Quillet/Quillet.h>

#include <memory>
#include <utility>

int main() {
    auto console = std::make_unique<Quillet::ConsoleLogger>(
        std::make_unique<Quillet::PatternFormatter>("%v"), "console");
    console->SetLevelRange(1, 5);
    Quillet::addLoggingDevice(std::move(console));
    QUILLET_LOGF(1, "hello {}", "consumer");
    QUILLET_LOGF(9, "{} is not accepted", 9);
    return 0;
}
