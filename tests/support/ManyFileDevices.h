// More file devices than the crash handler's table holds, for the tests that
// flushAllDevices and fork reach every one of them, in either mode.
#ifndef QUILLET_TESTS_MANYFILEDEVICES_H
#define QUILLET_TESTS_MANYFILEDEVICES_H

#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#ifndef _WIN32
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace QuilletTest {

// Past the crash handler's 1024, with room for the test's own descriptors.
constexpr std::size_t kManyFileDevices = 1100;

// Raises the soft limit on open files to what is needed, where the hard
// limit allows; false if it does not.
inline bool AllowOpenFiles(std::size_t files) {
#ifdef _WIN32
    static_cast<void>(files);
    return true;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= files) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < files) return false;
    limit.rlim_cur = files;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
#endif
}

inline std::string LineOf(const char* what, std::size_t device) {
    return std::string(what) + " " + std::to_string(device) + "\n";
}

// Every device gets one line, which stays in its write buffer until
// flushAllDevices; then one more before a fork, which the child must not
// write a second time when it deletes its copies of the devices.
inline void ExpectFlushAndForkReachEveryFileDevice() {
    if (!AllowOpenFiles(kManyFileDevices + 64)) {
        GTEST_SKIP() << "the hard limit on open files is below " << kManyFileDevices + 64;
    }
    TempDir dir;
    auto path = [&dir](std::size_t device) { return dir / ("f" + std::to_string(device)); };
    std::vector<Quillet::FileLogger*> devices;
    for (std::size_t device = 0; device < kManyFileDevices; ++device) {
        devices.push_back(new Quillet::FileLogger(path(device), new Quillet::NullFormatter(),
                                                  "many" + std::to_string(device)));
        ASSERT_TRUE(devices.back()->IsOpen()) << device;
        Quillet::addLoggingDevice(devices.back());
    }
    // Straight to each device, so that each line goes to its own file.
    auto writeToEach = [&devices](const char* what) {
        for (std::size_t device = 0; device < devices.size(); ++device) {
            Quillet::Message message;
            message.mMessage = LineOf(what, device);
            devices[device]->WriteMessage(message);
        }
    };
    writeToEach("flushed");
    Quillet::flushAllDevices();
    std::size_t reached = 0;
    for (std::size_t device = 0; device < kManyFileDevices; ++device)
        if (ReadFile(path(device)) == InTextFile(LineOf("flushed", device))) ++reached;
    EXPECT_EQ(reached, kManyFileDevices) << "files that flushAllDevices wrote out";
#ifndef _WIN32
    writeToEach("forked");
    const pid_t child = fork();
    if (child == 0) {
        // Deleting the devices writes out what the child's copies hold.
        Quillet::removeAllLoggingDevices();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Quillet::removeAllLoggingDevices();
    std::size_t once = 0;
    for (std::size_t device = 0; device < kManyFileDevices; ++device) {
        const std::string expected = LineOf("flushed", device) + LineOf("forked", device);
        if (ReadFile(path(device)) == expected) ++once;
    }
    EXPECT_EQ(once, kManyFileDevices) << "files that hold their pre-fork line once";
#endif
    Quillet::removeAllLoggingDevices();
}

}  // namespace QuilletTest

#endif
