// Linked into a binary whose tests must run in thread-safe mode: the switch
// is one-way, so it is made before main, while only one thread exists.
#include <Quillet/Logging.h>

#include <gtest/gtest.h>

namespace {

const bool kSwitched = [] {
    Quillet::enableThreadSafeLogging();
    return Quillet::isThreadSafeLoggingEnabled();
}();

}  // namespace

// Without it the binary would quietly run the single-thread tests again.
TEST(ThreadSafeModeBinary, RunsEveryTestInThreadSafeMode) { EXPECT_TRUE(kSwitched); }
