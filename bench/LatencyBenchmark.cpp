// The cost of each single call, not just the mean: the write buffer's size
// sets how often one message pays for a system call, and how much that call
// costs. Times every one of 2 million calls of W1 (a 24-byte text, the bare
// formatter, one file device) and W2 (the detailed block), and prints the
// mean and the 50th to 99.99th percentiles; spdlog's single-threaded file
// logger, when it is available, writes the same text for comparison.
//
// Run pinned to one CPU: taskset -c 9 build/QuilletLatency [calls]
#include <Quillet/Quillet.h>

#ifdef QUILLET_HAVE_SPDLOG
#  include <spdlog/sinks/basic_file_sink.h>
#  include <spdlog/spdlog.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string ScratchFile(const std::string& name) {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (base / ("quillet-latency-" + std::to_string(getpid()) + "-" + name)).string();
}

// Runs `call` `calls` times after a warm-up and reports each call's time.
template <typename Call>
void Measure(const char* name, std::size_t calls, Call call) {
    for (std::size_t i = 0; i < calls / 10; ++i) call();
    std::vector<std::int64_t> times(calls);
    for (std::size_t i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        call();
        times[i] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }
    double sum = 0;
    for (const std::int64_t t : times) sum += static_cast<double>(t);
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(
                                                    fraction * static_cast<double>(times.size())))];
    };
    std::printf("%-28s mean %7.1f  p50 %6lld  p99 %6lld  p99.9 %7lld  p99.99 %7lld  max %8lld ns\n",
                name, sum / static_cast<double>(times.size()), static_cast<long long>(at(0.5)),
                static_cast<long long>(at(0.99)), static_cast<long long>(at(0.999)),
                static_cast<long long>(at(0.9999)), static_cast<long long>(times.back()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    const std::string text = "transfer 4711 accepted: ";
    const std::string file = "/home/builder/project/src/payments/TransferService.cpp";
    const std::string func = "TransferService::ProcessTransfer";
    using namespace Quillet;
    AddToCallStack scope(file, func, 1);

    const std::string w1Path = ScratchFile("w1.log");
    addLoggingDevice(new FileLogger(w1Path, new NullFormatter(), "w1"));
    Measure("W1 24 B, NullFormatter", calls, [&] { writeMessage(file, func, 42, 1, text); });
    const std::string longText = text + std::string(256 - text.size(), 'x');
    Measure("W1 256 B, NullFormatter", calls / 2,
            [&] { writeMessage(file, func, 42, 1, longText); });
    removeLoggingDevice("w1");
    std::filesystem::remove(w1Path);

    const std::string w2Path = ScratchFile("w2.log");
    addLoggingDevice(new FileLogger(w2Path, new DetailedFormatter(), "w2"));
    Measure("W2 detailed block", calls / 4, [&] { writeMessage(file, func, 42, 1, text); });
    removeLoggingDevice("w2");
    std::filesystem::remove(w2Path);

#ifdef QUILLET_HAVE_SPDLOG
    const std::string peerPath = ScratchFile("spdlog.log");
    {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(peerPath, true);
        spdlog::logger logger("peer", sink);
        logger.set_pattern("%v", spdlog::pattern_time_type::local);
        Measure("spdlog basic_file_sink_st", calls, [&] { logger.info(text); });
    }
    std::filesystem::remove(peerPath);
#endif
    return 0;
}
