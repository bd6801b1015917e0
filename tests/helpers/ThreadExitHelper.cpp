// Ends the process while detached threads log and look up devices: by
// returning from main ("main-returns") or by a thread calling std::exit
// ("thread-exits"). Writes <dir>/exit.log, one whole line per message, and
// <dir>/report.txt from the file device's deletion.
#include <Quillet/Quillet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string sDirectory;
std::atomic<int> sDeletions{0};

class ReportingFile : public Quillet::FileLogger {
public:
    explicit ReportingFile(const std::string& path)
        : FileLogger(path, new Quillet::NullFormatter(), "file") {}
    ~ReportingFile() override {
        if (++sDeletions == 1) {
            std::ofstream(sDirectory + "/report.txt", std::ios::app)
                << "file device deleted once\n";
        }
    }
};

void Log(int thread) {
    for (long number = 0;; ++number) {
        QUILLET_SCOPE();
        QUILLET_LOG(1,
                    "thread " + std::to_string(thread) + " " + std::to_string(number) + " end\n");
        // Lookups find the device until the manager starts to end, then nothing.
        if (number % 64 == 0 && Quillet::queryLoggingDevice("file") == nullptr) {
            Quillet::disableLogging();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Quillet::enableThreadSafeLogging();
    sDirectory = argv[1];
    std::remove((sDirectory + "/report.txt").c_str());
    const std::string how = argv[2];
    Quillet::addLoggingDevice(new ReportingFile(sDirectory + "/exit.log"));
    for (int thread = 0; thread < 4; ++thread) std::thread(Log, thread).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (how == "thread-exits") {
        std::thread([] { std::exit(0); }).detach();
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
