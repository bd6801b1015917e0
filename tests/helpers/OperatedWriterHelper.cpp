// A service as an operator runs it: logs a numbered line every few
// milliseconds to one file, auto-flushed, while the test rotates, moves,
// deletes or signals around it.
//
//   OperatedWriterHelper <path> <lines> <interval ms> [file|append|rotating]
//                        [signal] [moved]
//
// file (the default) is a FileLogger that empties the file when it opens it,
// append one that keeps it, rotating a RotatingFileLogger that never rotates
// by itself; signal installs the reopen signal (SIGHUP), moved turns on
// reopen-when-moved. Line n is "line <n, six digits> <pid> <padding>\n".
// Exits 0 once every line was handed over.
#include <Quillet/Quillet.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace Quillet;
    if (argc < 4) return 2;
    const std::string path = argv[1];
    const long lines = std::atol(argv[2]);
    const long interval = std::atol(argv[3]);
    std::string kind = "file";
    bool signal = false;
    bool moved = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "signal") == 0) {
            signal = true;
        } else if (std::strcmp(argv[i], "moved") == 0) {
            moved = true;
        } else {
            kind = argv[i];
        }
    }
    if (kind == "rotating") {
        auto* device =
            new RotatingFileLogger(path, new NullFormatter(), "log", ~std::uint64_t{0}, 5);
        device->EnableAutoFlush();
        if (moved) device->EnableReopenWhenMoved();
        addLoggingDevice(device);
    } else {
        auto* device = new FileLogger(
            path, new NullFormatter(), "log",
            kind == "append" ? FileLogger::OpenMode::Append : FileLogger::OpenMode::Truncate);
        device->EnableAutoFlush();
        if (moved) device->EnableReopenWhenMoved();
        addLoggingDevice(device);
    }
#if QUILLET_HAS_REOPEN_SIGNAL
    if (signal) installReopenSignal();
#else
    if (signal) return 2;
#endif
    const std::string pid = std::to_string(getCurrentProcessID());
    for (long n = 0; n < lines; ++n) {
        std::string number = std::to_string(n);
        number.insert(0, 6 - number.size(), '0');
        writeMessage(__FILE__, __func__, __LINE__, 1,
                     "line " + number + " " + pid + " " + std::string(40 + n % 23, '.') + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    removeLoggingDevice("log");
    return 0;
}
