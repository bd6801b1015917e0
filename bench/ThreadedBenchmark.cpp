// Thread-safe mode, beside spdlog's thread-safe file sinks. A binary of its
// own: the mode is switched on for good, first thing in main, and the
// single-thread figures are QuilletBenchmark's.
//
// Rows: W1 (24-byte text, NullFormatter, FileLogger, call stack of depth 1,
// as QuilletBenchmark's) and W2 (the detailed block) with one thread; W1 with 4 threads sharing one
// file device; W1 with 1 and 4 threads, each thread writing to a file device of its own (four
// devices registered; each accepts only its thread's messages, by its level range). Every file is
// checked afterwards.
//
// Run: build/QuilletThreadBenchmark --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true (pin the single-thread rows with taskset -c <cpu>
// --benchmark_filter=OneThread)
#include <Quillet/Quillet.h>

#include <benchmark/benchmark.h>

#ifdef QUILLET_BENCH_SPDLOG
#  include <spdlog/sinks/basic_file_sink.h>
#  include <spdlog/spdlog.h>
#endif

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Quillet;

namespace {

// These strings are built once, before main, so the timed loops below construct no argument
// strings of their own.
const std::string kFile = "/home/builder/project/src/payments/TransferService.cpp";
const std::string kFunc = "TransferService::ProcessTransfer";
const std::string kText = "transfer 4711 accepted: ";  // 24 bytes
// The largest thread count registered below, and the number of per-thread devices and loggers. A
// row with more threads would index past the end of sSpdlogOwn and write at levels that no device
// takes.
constexpr int kThreads = 4;

// Outlives the single benchmark run: SkipWithError marks only its own row, while this flag decides
// the exit status of main.
std::atomic<bool> sFailed{false};

// The directory is made on the first call. Several benchmark threads may make that call at once;
// the initialisation of a local static runs once and the others wait for it. The process id keeps
// concurrent runs apart.
std::string ScratchFile(const std::string& name) {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        auto path = base / ("quillet-thread-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return (dir / name).string();
}

// A file that cannot be opened gives an empty string, so a check that expects text fails.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap, as each search resumes behind the last match. The needle
// must not be empty, or the search would find the same place for ever.
std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void Check(benchmark::State& state, bool holds) {
    if (!holds) {
        sFailed = true;
        state.SkipWithError("the log file does not hold what was written");
    }
}

void TS_W1_OneThread(benchmark::State& state) {
    const std::string path = ScratchFile("w1");
    addLoggingDevice(new FileLogger(path, new NullFormatter(), "w1"));
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, kText);
    // Comes before the read: the manager deletes the device, and the file is closed with its
    // output complete. It also lies outside the timed loop.
    removeLoggingDevice("w1");
    const std::string content = ReadAll(path);
    // The two tests together fix the whole content. For 3 messages the file must have 72 bytes,
    // and three separate 24-byte matches leave no room for anything else. The library may call
    // this function repeatedly with other iteration counts, so each run has to start with an empty
    // file.
    Check(state, content.size() == kText.size() * static_cast<std::size_t>(state.iterations()) &&
                     Count(content, kText) == static_cast<std::size_t>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void TS_W2_OneThread(benchmark::State& state) {
    const std::string path = ScratchFile("w2");
    addLoggingDevice(new FileLogger(path, new DetailedFormatter(), "w2"));
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, kText);
    removeLoggingDevice("w2");
    // Only the message lines are counted, because the block also holds the time, whose length
    // varies, so the file has no fixed size to compare.
    Check(state, Count(ReadAll(path), "Message    : " + kText) ==
                     static_cast<std::size_t>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

// All threads write to one file device.
void TS_W1_SharedFile(benchmark::State& state) {
    const std::string path = ScratchFile("shared");
    // Thread 0 alone sets up and tears down. The library holds all threads at the start of the
    // loop until each has arrived, and at its end until each has finished, so no write comes
    // before the device is added or after it is removed.
    if (state.thread_index() == 0)
        addLoggingDevice(new FileLogger(path, new NullFormatter(), "shared"));
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, kText);
    if (state.thread_index() == 0) {
        removeLoggingDevice("shared");
        const std::string content = ReadAll(path);
        // iterations() is the count of one thread: 4 threads at 1000 iterations make 4000
        // messages, 96000 bytes.
        const auto total = static_cast<std::size_t>(state.iterations()) *
                           static_cast<std::size_t>(state.threads());
        Check(state, content.size() == kText.size() * total && Count(content, kText) == total);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each thread writes at its own level to the device that takes only that level.
void TS_W1_OwnFiles(benchmark::State& state) {
    // Thread 0 writes at level 1 and thread 3 at level 4, matching the range of device + 1 set
    // below.
    const auto level = static_cast<std::uint32_t>(state.thread_index() + 1);
    if (state.thread_index() == 0) {
        for (int device = 0; device < kThreads; ++device) {
            const std::string name = "own" + std::to_string(device);
            auto* file = new FileLogger(ScratchFile(name), new NullFormatter(), name);
            // Tested before the device's lock is taken: the other threads'
            // messages never touch it.
            file->SetLevelRange(static_cast<std::uint32_t>(device + 1),
                                static_cast<std::uint32_t>(device + 1));
            addLoggingDevice(file);
        }
    }
    for (auto _ : state) writeMessage(kFile, kFunc, 27, level, kText);
    if (state.thread_index() == 0) {
        removeAllLoggingDevices();
        for (int device = 0; device < kThreads; ++device) {
            const std::string content = ReadAll(ScratchFile("own" + std::to_string(device)));
            // With one thread, devices 1 to 3 are registered too but must have written nothing, so
            // a message that reached the wrong device fails the check.
            const auto expected =
                device < state.threads() ? static_cast<std::size_t>(state.iterations()) : 0U;
            Check(state,
                  content.size() == kText.size() * expected && Count(content, kText) == expected);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

#ifdef QUILLET_BENCH_SPDLOG
// spdlog's thread-safe file sink; its line end makes the 24th byte.
const std::string kSpdlogText = kText.substr(0, kText.size() - 1);

// The sink truncates the file, since a repeated run reuses the name and would otherwise add to the
// old content. The logger is constructed directly and not put in spdlog's registry, so dropping
// the last shared_ptr closes the file.
std::shared_ptr<spdlog::logger> SpdlogFile(const std::string& name) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(ScratchFile(name), true);
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%v");
    return logger;
}

// Each message takes 23 bytes of text and a line feed, so 1000 messages must give 24000 bytes.
bool SpdlogHolds(const std::string& name, std::size_t count) {
    const std::string content = ReadAll(ScratchFile(name));
    return content.size() == (kSpdlogText.size() + 1) * count &&
           Count(content, kSpdlogText + "\n") == count;
}

// At namespace scope so that every thread reaches the logger that thread 0 makes before the loop
// starts.
std::shared_ptr<spdlog::logger> sSpdlogShared;
std::vector<std::shared_ptr<spdlog::logger>> sSpdlogOwn(kThreads);

void Spdlog_mt_OneThread(benchmark::State& state) {
    {
        // The inner scope ends the logger's life, and so closes the file, before the check reads
        // it.
        auto logger = SpdlogFile("spdlog1");
        for (auto _ : state) logger->info(kSpdlogText);
    }
    Check(state, SpdlogHolds("spdlog1", static_cast<std::size_t>(state.iterations())));
    state.SetItemsProcessed(state.iterations());
}

void Spdlog_mt_SharedFile(benchmark::State& state) {
    if (state.thread_index() == 0) sSpdlogShared = SpdlogFile("spdlog-shared");
    for (auto _ : state) sSpdlogShared->info(kSpdlogText);
    if (state.thread_index() == 0) {
        sSpdlogShared.reset();
        Check(state, SpdlogHolds("spdlog-shared", static_cast<std::size_t>(state.iterations()) *
                                                      static_cast<std::size_t>(state.threads())));
    }
    state.SetItemsProcessed(state.iterations());
}

void Spdlog_mt_OwnFiles(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.thread_index());
    if (state.thread_index() == 0) {
        for (int device = 0; device < kThreads; ++device) {
            sSpdlogOwn[static_cast<std::size_t>(device)] =
                SpdlogFile("spdlog-own" + std::to_string(device));
        }
    }
    for (auto _ : state) sSpdlogOwn[index]->info(kSpdlogText);
    if (state.thread_index() == 0) {
        // All the loggers go before any file is read; those without a writing thread are not
        // checked.
        for (auto& logger : sSpdlogOwn) logger.reset();
        for (int device = 0; device < state.threads(); ++device) {
            Check(state, SpdlogHolds("spdlog-own" + std::to_string(device),
                                     static_cast<std::size_t>(state.iterations())));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
#endif

}  // namespace

BENCHMARK(TS_W1_OneThread);
BENCHMARK(TS_W2_OneThread);
// Rates are taken from wall-clock time, because a thread waiting for a lock uses little processor
// time and contention would hardly show.
BENCHMARK(TS_W1_SharedFile)->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(TS_W1_OwnFiles)->Threads(1)->Threads(kThreads)->UseRealTime();
#ifdef QUILLET_BENCH_SPDLOG
BENCHMARK(Spdlog_mt_OneThread);
BENCHMARK(Spdlog_mt_SharedFile)->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(Spdlog_mt_OwnFiles)->Threads(1)->Threads(kThreads)->UseRealTime();
#endif

int main(int argc, char** argv) {
    enableThreadSafeLogging();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The name "x" creates no file; it only serves to get the scratch directory, which is then
    // removed with all the logs.
    std::filesystem::remove_all(std::filesystem::path(ScratchFile("x")).parent_path());
    return sFailed ? 1 : 0;
}
