// Linked into a binary whose tests must run in thread-safe mode: the switch
// is one-way, so it is made before main, while only one thread exists.
#include <Quillet/Logging.h>

namespace {

const bool kSwitched = [] {
    Quillet::enableThreadSafeLogging();
    return Quillet::isThreadSafeLoggingEnabled();
}();

}  // namespace

namespace QuilletTest {

bool IsThreadSafeModeBinary() { return kSwitched; }

}  // namespace QuilletTest
