// The fixture of every test that uses the manager. The manager is
// process-wide, so whatever a test leaves behind (registered devices, logging
// switched off, guards pushed and never popped) would reach the next test of
// the same binary. TearDown puts it back to how a fresh process has it: no
// device, logging on, an empty call stack. It uses the public interface only.
#ifndef QUILLET_TESTS_MANAGERFIXTURE_H
#define QUILLET_TESTS_MANAGERFIXTURE_H

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace QuilletTest {

// Registered for one write, to learn how deep the call stack is.
class DepthProbe : public Quillet::AbstractLoggingDevice {
public:
    explicit DepthProbe(std::size_t* depth)
        : AbstractLoggingDevice(new Formatter(depth), "QuilletTest depth probe") {}

private:
    class Formatter : public Quillet::AbstractFormatter {
    public:
        explicit Formatter(std::size_t* depth) : mDepth(depth) {}
        std::string FormatMessage(const Quillet::Message& message) override {
            *mDepth = message.mCallStack != nullptr ? message.mCallStack->size() : 0;
            return std::string();
        }

    private:
        std::size_t* mDepth;
    };

    void _WriteMessage(const std::string&) override {}
};

// Puts the manager back: logging on, no device, an empty call stack. The
// probe is named, so the automatic device names keep counting as before.
inline void RestoreManager() {
    Quillet::LoggingManager& manager = Quillet::LoggingManager::Instance();
    manager.EnableLogging();
    manager.RemoveAllDevices();
    std::size_t depth = 0;
    manager.AddDevice(new DepthProbe(&depth));
    manager.WriteMessage("", "", 0, 0, "");
    manager.RemoveAllDevices();
    // The write's own entry is gone again; the rest are pushes never popped.
    for (std::size_t i = 1; i < depth; ++i) manager.PopFunction();
}

class ManagerFixture : public ::testing::Test {
protected:
    void TearDown() override { RestoreManager(); }
};

}  // namespace QuilletTest

#endif
