// Writes N numbered messages to a file device and then dies as told, for
// tests/CrashTest.cpp. Usage:
//   CrashHelper <log> <N> <segv|abort|throw|kill|exit|overflow> <handler|none|chained>
//               [buffered|background]
// "overflow" switches thread-safe mode on, has four threads write the
// messages, then a fifth write one more and overflow its stack.
// "handler" installs the crash handler (twice: the second call must change
// nothing); "chained" installs a SIGSEGV/SIGABRT handler of its own first,
// which exits with status 42, and then the crash handler; "buffered" makes the
// device hold every text (threshold above N); "background" has the writer
// thread write 4 KiB buffers, so that it is writing when the process dies.
#include <Quillet/Quillet.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void ExitFromPreviousHandler(int) { _exit(42); }

// Deep enough to overflow any stack; the frame's array keeps the compiler
// from turning the recursion into a loop. The limit is never reached.
[[gnu::noinline]] int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth == -1 ? 0 : Recurse(depth + 1) + frame[0];
}

void WriteMessages(unsigned long first, unsigned long end) {
    for (unsigned long i = first; i < end; ++i) {
        Quillet::writeMessage(__FILE__, __func__, __LINE__, 1,
                              "message " + std::to_string(i) + "\n");
    }
}

// The messages from four threads, then one more from a fifth, which then
// overflows its stack; the crash handler runs on that thread.
[[noreturn]] void OverflowOnAThread(unsigned long count) {
    constexpr unsigned long kWriters = 4;
    std::vector<std::thread> writers;
    for (unsigned long writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back(WriteMessages, count * writer / kWriters,
                             count * (writer + 1) / kWriters);
    }
    for (std::thread& writer : writers) writer.join();
    std::thread overflowing([count] {
        WriteMessages(count, count + 1);
        Recurse(0);
    });
    overflowing.join();
    std::exit(0);
}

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
    const std::string mode = argc > 5 ? argv[5] : "";
    const bool buffered = mode == "buffered";

    // The tests look at the exit status, not at core files.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    using namespace Quillet;
    if (how == "overflow") {
        enableThreadSafeLogging();
    }
    if (handler == "chained") {
        std::signal(SIGSEGV, ExitFromPreviousHandler);
        std::signal(SIGABRT, ExitFromPreviousHandler);
    }
    if (handler != "none") {
        installCrashHandler();
        installCrashHandler();
    }
    auto* file = new FileLogger(log, new NullFormatter(), "file", true, buffered,
                                static_cast<std::uint32_t>(count + 1));
    if (mode == "background") {
        file->SetWriteBufferSize(4096);
        file->EnableBackgroundWrite();
    }
    addLoggingDevice(file);
    if (how == "overflow") {
        OverflowOnAThread(count);
    }
    WriteMessages(0, count);
    Die(how);
}
