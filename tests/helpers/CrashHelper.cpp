// Writes N numbered messages to a file device and then dies as told, for
// tests/CrashTest.cpp. Usage:
//   CrashHelper <log> <N> <segv|abort|throw|kill|exit> <handler|none|chained> [buffered]
// "handler" installs the crash handler (twice: the second call must change
// nothing); "chained" installs a SIGSEGV/SIGABRT handler of its own first,
// which exits with status 42, and then the crash handler; "buffered" makes the
// device hold every text (threshold above N).
#include <Quillet/Quillet.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void ExitFromPreviousHandler(int) { _exit(42); }

[[noreturn]] void Die(const std::string& how) {
    if (how == "segv") {
        // A real fault: a store to a page without access.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "throw") {
        throw std::runtime_error("uncaught");
    } else if (how == "kill") {
        raise(SIGKILL);
    }
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string log = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const std::string how = argv[3];
    const std::string handler = argv[4];
    const bool buffered = argc > 5 && std::string(argv[5]) == "buffered";

    // The tests look at the exit status, not at core files.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    using namespace Quillet;
    if (handler == "chained") {
        std::signal(SIGSEGV, ExitFromPreviousHandler);
        std::signal(SIGABRT, ExitFromPreviousHandler);
    }
    if (handler != "none") {
        installCrashHandler();
        installCrashHandler();
    }
    addLoggingDevice(new FileLogger(log, new NullFormatter(), "file", true, buffered,
                                    static_cast<std::uint32_t>(count + 1)));
    for (unsigned long i = 0; i < count; ++i) {
        writeMessage(__FILE__, __func__, __LINE__, 1, "message " + std::to_string(i) + "\n");
    }
    Die(how);
}
