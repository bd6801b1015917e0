// Cost of one message on the main paths, beside baselines that do the least
// the same job can do. Every workload checks afterwards that its file holds
// exactly the bytes expected, so nothing is fast by dropping output.
//
// Run: build/QuilletBenchmark --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//          --benchmark_report_aggregates_only=true
// (files go to /dev/shm when it exists; the ratios use the medians; the exit
// status is 1 when any workload's output was wrong)
#include "support/ExpectedBlock.h"

#include <Quillet/Quillet.h>
#ifdef QUILLET_BENCHMARK_FORMAT
#  include <Quillet/Format.h>
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace Quillet;

namespace {

// A realistic call site: longer than any short-string buffer.
const std::string kFile = "/home/builder/project/src/payments/TransferService.cpp";
const std::string kFunc = "TransferService::ProcessTransfer";

std::filesystem::path Scratch() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        auto path = base / ("quillet-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

std::string ScratchFile(const std::string& name) { return (Scratch() / name).string(); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Text(std::size_t bytes) {
    std::string text = "transfer 4711 accepted: ";
    text.resize(bytes, 'x');
    return text;
}

// The file must hold the text exactly `count` times.
bool HoldsRepeated(const std::string& path, const std::string& text, std::size_t count) {
    const std::string content = ReadAll(path);
    if (content.size() != text.size() * count) return false;
    for (std::size_t at = 0; at < content.size(); at += text.size()) {
        if (content.compare(at, text.size(), text) != 0) return false;
    }
    return true;
}

// The file must hold `count` detailed blocks for the text, written at line 27
// below guards at lines 101, 102, ... (a call stack of `depth` entries in
// all); only the time differs from block to block.
bool HoldsDetailedBlocks(const std::string& path, const std::string& text, std::size_t depth,
                         std::size_t count) {
    QuilletTest::BlockFields fields;
    fields.level = "1";
    fields.time = "\x01";  // stands for any time
    fields.processID = std::to_string(getCurrentProcessID());
    fields.threadID = std::to_string(getCurrentThreadID());
    for (std::size_t i = 1; i < depth; ++i) {
        fields.callStack.push_back({kFile, kFunc, std::to_string(100 + i)});
    }
    fields.callStack.push_back({kFile, kFunc, "27"});
    fields.message = text;
    const std::string expected = QuilletTest::ExpectedBlock(fields);
    const std::size_t timeAt = expected.find('\x01');
    const std::string_view head(expected.data(), timeAt);
    const std::string_view tail(expected.data() + timeAt + 1, expected.size() - timeAt - 1);
    const std::string content = ReadAll(path);
    const std::string_view all(content);
    std::size_t at = 0;
    for (std::size_t block = 0; block < count; ++block) {
        if (all.substr(at, head.size()) != head) return false;
        at = all.find_first_not_of("0123456789-: ", at + head.size());
        if (at == std::string_view::npos || all.substr(at, tail.size()) != tail) return false;
        at += tail.size();
    }
    return at == content.size();
}

// Registers `devices` file devices, each with a formatter from `make`, and
// removes them (closing their files) when it ends.
template <typename Formatter>
class Devices {
public:
    Devices(const std::string& stem, int devices, bool buffered = false) {
        for (int i = 0; i < devices; ++i) {
            mPaths.push_back(ScratchFile(stem + "-" + std::to_string(i) + ".log"));
            auto* device =
                new FileLogger(mPaths.back(), new Formatter(), mPaths.back(), true, buffered, 1000);
            mDevices.push_back(device);
            addLoggingDevice(device);
        }
    }
    void Close() {
        for (AbstractLoggingDevice* device : mDevices) removeLoggingDevice(device);
        mDevices.clear();
    }
    ~Devices() {
        Close();
        for (const std::string& path : mPaths) std::filesystem::remove(path);
    }
    const std::vector<std::string>& Paths() const { return mPaths; }

private:
    std::vector<std::string> mPaths;
    std::vector<AbstractLoggingDevice*> mDevices;
};

// Guards that make the call stack `depth` entries deep at the write.
class Depth {
public:
    explicit Depth(std::size_t depth) {
        for (std::size_t i = 1; i < depth; ++i) {
            mGuards.push_back(std::make_unique<AddToCallStack>(kFile, kFunc, 100 + i));
        }
    }
    ~Depth() {
        while (!mGuards.empty()) mGuards.pop_back();  // innermost first
    }

private:
    std::vector<std::unique_ptr<AddToCallStack>> mGuards;
};

void W0_NoDevice(benchmark::State& state) {
    const std::string text = Text(24);
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, text);
}

void W1_NullToFile(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    const int devices = static_cast<int>(state.range(1));
    const Depth depth(static_cast<std::size_t>(state.range(2)));
    Devices<NullFormatter> files("w1", devices);
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, text);
    files.Close();
    for (const std::string& path : files.Paths()) {
        if (!HoldsRepeated(path, text, static_cast<std::size_t>(state.iterations()))) {
            state.SkipWithError("the log file does not hold what was written");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * devices));
}

void W2_DetailedToFile(benchmark::State& state) {
    const std::string text = Text(24);
    const std::size_t stackDepth = static_cast<std::size_t>(state.range(0));
    const Depth depth(stackDepth);
    Devices<DetailedFormatter> files("w2", 1);
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, text);
    files.Close();
    if (!HoldsDetailedBlocks(files.Paths()[0], text, stackDepth,
                             static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

void W3_BufferedNullToFile(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("w3", 1, true);
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 1, text);
    files.Close();
    if (!HoldsRepeated(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

// A level that no device accepts, through the macro: the text is not built.
void L1_RejectedLevel(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("l1", 1);
    queryLoggingDevice(files.Paths()[0])->SetLevelRange(10, 20);
    for (auto _ : state) QUILLET_LOG(1, text);
    files.Close();
    if (!ReadAll(files.Paths()[0]).empty()) {
        state.SkipWithError("a rejected message reached the file");
    }
}

// W1 with literals for the names and the text, which need no std::string.
void L2_LiteralsToFile(benchmark::State& state) {
    Devices<NullFormatter> files("l2", 1);
    for (auto _ : state) {
        writeMessage("/home/builder/project/src/payments/TransferService.cpp",
                     "TransferService::ProcessTransfer", 27, 1, "transfer 4711 accepted: ");
    }
    files.Close();
    if (!HoldsRepeated(files.Paths()[0],
                       "transfer 4711 accepted: ", static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

// L2 as it cost before the C-string overloads: three std::strings per call.
void L2_LiteralsAsStringsToFile(benchmark::State& state) {
    Devices<NullFormatter> files("l2s", 1);
    for (auto _ : state) {
        writeMessage(std::string("/home/builder/project/src/payments/TransferService.cpp"),
                     std::string("TransferService::ProcessTransfer"), 27, 1,
                     std::string("transfer 4711 accepted: "));
    }
    files.Close();
    if (!HoldsRepeated(files.Paths()[0],
                       "transfer 4711 accepted: ", static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

// QUILLET_LOG with a literal: the names are kept per call site, and the
// text's length is known while compiling.
void L4_MacroLiteralToFile(benchmark::State& state) {
    Devices<NullFormatter> files("l4", 1);
    for (auto _ : state) QUILLET_LOG(1, "transfer 4711 accepted: ");
    files.Close();
    if (!HoldsRepeated(files.Paths()[0],
                       "transfer 4711 accepted: ", static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

#ifdef QUILLET_BENCHMARK_FORMAT
// W1's 24-byte text, formatted from a number and a string by QUILLET_LOGF.
void L3_FormatToFile(benchmark::State& state) {
    const std::string word = "accepted";
    Devices<NullFormatter> files("l3", 1);
    for (auto _ : state) QUILLET_LOGF(1, "transfer {} {}: ", 4711, word);
    files.Close();
    if (!HoldsRepeated(files.Paths()[0], Text(24), static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}
#endif

void Baseline_fwrite(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    const std::string path = ScratchFile("fwrite.log");
    std::FILE* file = std::fopen(path.c_str(), "w");
    for (auto _ : state) std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (!HoldsRepeated(path, text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the file does not hold what was written");
    }
    std::filesystem::remove(path);
}

void Baseline_ofstream(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    const std::string path = ScratchFile("ofstream.log");
    {
        std::ofstream file(path);
        for (auto _ : state) file << text;
    }
    if (!HoldsRepeated(path, text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the file does not hold what was written");
    }
    std::filesystem::remove(path);
}

// The least a stamp can cost: read the clock and break it into local fields.
void Baseline_Stamp(benchmark::State& state) {
    for (auto _ : state) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        DateTime stamp;
        stamp.mYear = static_cast<std::uint16_t>(local.tm_year + 1900);
        stamp.mMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
        stamp.mDay = static_cast<std::uint16_t>(local.tm_mday);
        stamp.mHour = static_cast<std::uint16_t>(local.tm_hour);
        stamp.mMinute = static_cast<std::uint16_t>(local.tm_min);
        stamp.mSecond = static_cast<std::uint16_t>(local.tm_sec);
        stamp.mMilliSeconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
        benchmark::DoNotOptimize(stamp);
    }
}

// The size of one detailed block of the W2 workload at depth 1, so that the
// fwrite baseline writes the same number of bytes.
std::int64_t DetailedBlockSize() {
    std::vector<CallInfo> stack{CallInfo(kFile, kFunc, 27)};
    Message message;
    message.mMessage = Text(24);
    message.mCallStack = &stack;
    message.mDateTime = getLocalDateTime();
    message.mProcessID = getCurrentProcessID();
    message.mThreadID = getCurrentThreadID();
    return static_cast<std::int64_t>(DetailedFormatter().FormatMessage(message).size());
}

// Keeps the time per message of every benchmark for the ratio table: the
// median when repetitions are asked for, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                mFailed = true;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            mNanos[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatios(std::int64_t blockSize) const {
        const std::string block = std::to_string(blockSize);
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {"W0_NoDevice", "Baseline_Stamp"},
            {"W1_NullToFile/bytes:24/devices:1/depth:1", "Baseline_fwrite/bytes:24"},
            {"W2_DetailedToFile/depth:1", "Baseline_fwrite/bytes:" + block},
            {"W3_BufferedNullToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"W3_BufferedNullToFile", "Baseline_fwrite/bytes:24"},
            {"L2_LiteralsToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"L2_LiteralsToFile", "L2_LiteralsAsStringsToFile"},
            {"L3_FormatToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
        };
        std::cout << "\nRatios (real time per message)\n";
        for (const auto& [subject, base] : pairs) {
            const auto s = mNanos.find(subject);
            const auto b = mNanos.find(base);
            if (s == mNanos.end() || b == mNanos.end()) continue;
            std::printf("  %-45s / %-40s = %5.2f\n", subject.c_str(), base.c_str(),
                        s->second / b->second);
        }
    }

    // Whether any workload found its output wrong.
    bool Failed() const { return mFailed; }

private:
    std::map<std::string, double> mNanos;
    bool mFailed = false;
};

}  // namespace

BENCHMARK(W0_NoDevice);
BENCHMARK(W1_NullToFile)
    ->ArgNames({"bytes", "devices", "depth"})
    ->Args({24, 1, 1})
    ->Args({16, 1, 1})
    ->Args({256, 1, 1})
    ->Args({4096, 1, 1})
    ->Args({24, 4, 1})
    ->Args({24, 16, 1})
    ->Args({24, 1, 8})
    ->Args({24, 1, 32});
BENCHMARK(W2_DetailedToFile)->ArgName("depth")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(W3_BufferedNullToFile);
BENCHMARK(L1_RejectedLevel);
BENCHMARK(L2_LiteralsToFile);
BENCHMARK(L2_LiteralsAsStringsToFile);
BENCHMARK(L4_MacroLiteralToFile);
#ifdef QUILLET_BENCHMARK_FORMAT
BENCHMARK(L3_FormatToFile);
#endif
BENCHMARK(Baseline_Stamp);
BENCHMARK(Baseline_ofstream)->ArgName("bytes")->Arg(24);

int main(int argc, char** argv) {
    const std::int64_t blockSize = DetailedBlockSize();
    benchmark::RegisterBenchmark("Baseline_fwrite", Baseline_fwrite)
        ->ArgName("bytes")
        ->Arg(16)
        ->Arg(24)
        ->Arg(256)
        ->Arg(4096)
        ->Arg(blockSize);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(blockSize);
    benchmark::Shutdown();
    std::filesystem::remove_all(Scratch());
    return reporter.Failed() ? 1 : 0;
}
