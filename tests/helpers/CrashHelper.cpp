// Writes N numbered messages to a file device and then dies as told, for
// tests/CrashTest.cpp. Usage:
//   CrashHelper <log> <N> <segv|abort|throw|kill|exit|overflow> <handler|none|chained>
//               [buffered|unbuffered|background [record|second]]
// "overflow" switches thread-safe mode on, has four threads write the
// messages, then a fifth write one more and overflow its stack while a sixth
// waits inside the scope waiting.cpp : Wait [30].
// "handler" installs the crash handler (twice: the second call must change
// nothing); "chained" installs a SIGSEGV/SIGABRT handler of its own first,
// which exits with status 42, and then the crash handler; "buffered" makes the
// device hold every text (threshold above N); "background" has the writer
// thread write 4 KiB buffers, so that it is writing when the process dies.
// "record" has the device keep
// three messages below its range in its flight recorder (of five written at
// level 0, "held 0" to "held 4"), and dies inside two marked scopes:
// outer.cpp : Outer [10], then inner.cpp : Inner [20]. The functions that
// crash have external names, and the helper exports its symbols, so that the
// native stack can name them. "second" (with abort) fills the flight
// recorder with 200 texts of 60,000 bytes and has another thread send
// SIGSEGV to the main thread once the handler has begun to write them out.
#include <Quillet/Quillet.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void ExitFromPreviousHandler(int) { _exit(42); }

bool gRecord = false;

}  // namespace

// Deep enough to overflow any stack; the frame's array keeps the compiler
// from turning the recursion into a loop. The limit is never reached.
[[gnu::noinline]] int QuilletCrashHelperRecurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth == -1 ? 0 : QuilletCrashHelperRecurse(depth + 1) + frame[0];
}

namespace {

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
    // A thread that waits inside a scope of its own while another crashes.
    std::atomic<bool> waiting{false};
    std::thread([&waiting] {
        const Quillet::AddToCallStack scope("waiting.cpp", "Wait", 30);
        waiting = true;
        for (;;) pause();
    }).detach();
    while (!waiting) std::this_thread::yield();
    std::thread overflowing([count] {
        WriteMessages(count, count + 1);
        const Quillet::AddToCallStack outer("outer.cpp", "Outer", 10);
        const Quillet::AddToCallStack inner("inner.cpp", "Inner", 20);
        QuilletCrashHelperRecurse(0);
    });
    overflowing.join();
    std::exit(0);
}

}  // namespace

[[noreturn, gnu::noinline]] void QuilletCrashHelperDie(const std::string& how) {
    if (how == "segv") {
        // A real fault: a store to a page without access.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (how == "abort") {
        // Called through a pointer the compiler cannot see through, so that
        // the call is not the function's last instruction and the return
        // address still lies within it.
        void (*volatile abortNow)() = std::abort;
        abortNow();
    } else if (how == "throw") {
        void (*volatile throwNow)() = [] { throw std::runtime_error("uncaught"); };
        throwNow();
    } else if (how == "kill") {
        raise(SIGKILL);
    }
    std::exit(0);
}

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string log = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const std::string how = argv[3];
    const std::string handler = argv[4];
    const std::string mode = argc > 5 ? argv[5] : "";
    const bool buffered = mode == "buffered";
    gRecord = argc > 6 && std::string(argv[6]) == "record";
    const bool second = argc > 6 && std::string(argv[6]) == "second";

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
    auto* device = new FileLogger(log, new NullFormatter(), "file", true, buffered,
                                  static_cast<std::uint32_t>(count + 1));
    if (mode == "background") {
        device->SetWriteBufferSize(4096);
        device->EnableBackgroundWrite();
    }
    if (gRecord) {
        device->SetLevelRange(1, UINT32_MAX);
        device->EnableBacktrace(3, 5);
    }
    addLoggingDevice(device);
    if (gRecord) {
        for (int i = 0; i < 5; ++i)
            writeMessage(__FILE__, __func__, 1, 0, "held " + std::to_string(i));
    }
    if (how == "overflow") {
        OverflowOnAThread(count);
    }
    WriteMessages(0, count);
    if (second) {
        device->SetLevelRange(1, UINT32_MAX);
        device->EnableBacktrace(200, 5);
        for (int i = 0; i < 200; ++i)
            writeMessage(__FILE__, __func__, 1, 0, std::string(60000, 'x'));
        const pthread_t crashing = pthread_self();
        std::thread([crashing, log] {
            struct stat status {};
            // Past the messages and the first held text: the handler is at work.
            while (stat(log.c_str(), &status) != 0 || status.st_size < 200000) usleep(20);
            pthread_kill(crashing, SIGSEGV);
        }).detach();
    }
    const AddToCallStack outer("outer.cpp", "Outer", 10);
    const AddToCallStack inner("inner.cpp", "Inner", 20);
    QuilletCrashHelperDie(how);
}
