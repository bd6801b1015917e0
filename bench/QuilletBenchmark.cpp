// Cost of one message on the main paths, beside baselines that do the least
// the same job can do and, when spdlog is found, beside spdlog's synchronous
// file sink doing the same work. Every workload checks afterwards that its
// file holds exactly the bytes expected, so nothing is fast by dropping output.
//
// Run: build/QuilletBenchmark --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//          --benchmark_report_aggregates_only=true
// (files go to /dev/shm when it exists; the ratios use the medians; the exit
// status is 1 when any workload's output was wrong)
#include "Workloads.h"
#ifdef QUILLET_BENCH_HAS_SPDLOG
#  include "SpdlogPeer.h"
#endif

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
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Quillet;
using namespace bench;

namespace {

void W0_NoDevice(benchmark::State& state) {
    const std::string text = Text(24);
    for (auto _ : state) WriteQuillet(text);
}

void W1_NullToFile(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    const int devices = static_cast<int>(state.range(1));
    const Depth depth(static_cast<std::size_t>(state.range(2)));
    Devices<NullFormatter> files("w1", devices);
    for (auto _ : state) WriteQuillet(text);
    files.Close();
    for (const std::string& path : files.Paths()) {
        if (!HoldsRepeated(path, text, static_cast<std::size_t>(state.iterations()))) {
            state.SkipWithError("the log file does not hold what was written");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * devices));
}

// W1 with the device checking, at most once a second, that its path still
// names its file (EnableReopenWhenMoved).
void W1_ReopenWhenMoved(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("w1m", 1);
    static_cast<FileLogger*>(queryLoggingDevice(files.Paths()[0]))->EnableReopenWhenMoved();
    for (auto _ : state) WriteQuillet(text);
    files.Close();
    if (!HoldsRepeated(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

// One rotation with ten rotated files in place, whatever maxFiles allows:
// the size limit keeps ten, so both rows do the same renames and deletions.
void R1_RotateWithTenFiles(benchmark::State& state) {
    const std::string path = ScratchFile("r1.log");
    const auto maxFiles = static_cast<std::uint32_t>(state.range(0));
    {
        RotatingFileLogger logger(path, new NullFormatter(), "r1", ~std::uint64_t{0}, maxFiles);
        Message message;
        message.mMessage.assign(100, 'r');
        const std::string& text = message.mMessage;
        logger.SetMaxTotalBytes(10 * text.size());
        for (int i = 0; i < 10; ++i) {
            logger.WriteMessage(message);
            logger.Rotate();
        }
        for (auto _ : state) {
            logger.WriteMessage(message);
            logger.Rotate();
        }
    }
    std::size_t rotated = 0;
    for (std::uint32_t number = 1; number <= 11; ++number) {
        rotated += std::filesystem::exists(path + "." + std::to_string(number)) ? 1 : 0;
    }
    if (rotated != 10) state.SkipWithError("not ten rotated files");
    for (std::uint32_t number = 1; number <= 11; ++number) {
        std::filesystem::remove(path + "." + std::to_string(number));
    }
    std::filesystem::remove(path);
}

// W1's 24-byte text as JSON lines, without fields (J1) and with two (J2),
// each field on the message itself, as QUILLET_LOG_FIELDS writes them.
bool HoldsJsonLines(const std::string& path, const std::string& text, std::size_t count,
                    bool withFields) {
    const std::string content = ReadAll(path);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = content.substr(at, end - at);
        if (line.find("\"message\":\"" + text + "\"}") == std::string::npos) return false;
        if (withFields !=
            (line.find(R"("fields":{"user":"alice","id":"42"})") != std::string::npos)) {
            return false;
        }
        ++lines;
        at = end + 1;
    }
    return lines == count;
}

void J1_JsonToFile(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<JsonLinesFormatter> files("j1", 1);
    for (auto _ : state) WriteQuillet(text);
    files.Close();
    if (!HoldsJsonLines(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()),
                        false)) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

void J2_JsonTwoFieldsToFile(benchmark::State& state) {
    const std::string text = Text(24);
    const std::string user = "alice";
    const std::string id = "42";
    Devices<JsonLinesFormatter> files("j2", 1);
    for (auto _ : state) {
        writeMessage(std::string_view(kFile), std::string_view(kFunc), 42, 1,
                     std::string_view(text), {{"user", user}, {"id", id}});
    }
    files.Close();
    if (!HoldsJsonLines(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()),
                        true)) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

void W2_DetailedToFile(benchmark::State& state) {
    const std::string text = Text(24);
    const std::size_t stackDepth = static_cast<std::size_t>(state.range(0));
    const Depth depth(stackDepth);
    Devices<DetailedFormatter> files("w2", 1);
    for (auto _ : state) WriteQuillet(text);
    files.Close();
    if (!HoldsDetailedBlocks(files.Paths()[0], text, stackDepth,
                             static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

void W3_BufferedNullToFile(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("w3", 1, true);
    for (auto _ : state) WriteQuillet(text);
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

// W1's message kept by the flight recorder instead of written: the device
// takes levels from 2 up and keeps level 1 in a ring of 1000, which the run
// fills and then keeps overwriting. Nothing reaches the file.
void R1_RecordedInTheRing(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("r1", 1);
    AbstractLoggingDevice* device = queryLoggingDevice(files.Paths()[0]);
    device->SetLevelRange(2, UINT32_MAX);
    device->EnableBacktrace(1000, UINT32_MAX);
    for (auto _ : state) WriteQuillet(text);
    files.Close();
    if (!ReadAll(files.Paths()[0]).empty()) {
        state.SkipWithError("a recorded message reached the file");
    }
}

// W1's message through QUILLET_LOG_EVERY_N with a limit the run never
// reaches: after the first, every message is held back.
void R2_SuppressedEveryN(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("r2", 1);
    for (auto _ : state) QUILLET_LOG_EVERY_N(1, 1000000000000, text);
    files.Close();
    if (ReadAll(files.Paths()[0]).size() > text.size()) {
        state.SkipWithError("a suppressed message reached the file");
    }
}

// The same through QUILLET_LOG_EVERY_MS, one message an hour.
void R3_SuppressedEveryMs(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("r3", 1);
    for (auto _ : state) QUILLET_LOG_EVERY_MS(1, 3600 * 1000, text);
    files.Close();
    if (ReadAll(files.Paths()[0]).size() > text.size()) {
        state.SkipWithError("a suppressed message reached the file");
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

// W1 through QUILLET_LOG: its 24-byte std::string, the names of the call site.
void L5_MacroToFile(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("l5", 1);
    for (auto _ : state) QUILLET_LOG(1, text);
    files.Close();
    if (!HoldsRepeated(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("the log file does not hold what was written");
    }
}

// Channels: 256 channels of one file device each, one written through
// QUILLET_CLOG; a write should cost what a write to one registered device
// costs (L5), not what QUILLET_LOG to all 256 costs (C2).
constexpr int kChannels = 256;

void C1_ChannelAmong256(benchmark::State& state) {
    const std::string text = Text(24);
    std::vector<std::unique_ptr<Quillet::Channel>> channels;
    for (int i = 0; i < kChannels; ++i) {
        channels.push_back(std::make_unique<Quillet::Channel>("bench.c" + std::to_string(i)));
    }
    Devices<NullFormatter> files("c1", kChannels);
    for (int i = 0; i < kChannels; ++i) {
        Quillet::queryLoggingDevice(files.Paths()[static_cast<std::size_t>(i)])
            ->SetChannels({channels[static_cast<std::size_t>(i)]->Name()});
    }
    const Quillet::Channel& channel = *channels[7];
    for (auto _ : state) QUILLET_CLOG(channel, 1, text);
    files.Close();
    for (std::size_t i = 0; i < files.Paths().size(); ++i) {
        const std::size_t expected = i == 7 ? static_cast<std::size_t>(state.iterations()) : 0;
        if (!HoldsRepeated(files.Paths()[i], text, expected)) {
            state.SkipWithError("a log file does not hold what was written to it");
        }
    }
}

void C2_MacroTo256Devices(benchmark::State& state) {
    const std::string text = Text(24);
    Devices<NullFormatter> files("c2", kChannels);
    for (auto _ : state) QUILLET_LOG(1, text);
    files.Close();
    if (!HoldsRepeated(files.Paths()[0], text, static_cast<std::size_t>(state.iterations()))) {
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

#ifdef QUILLET_BENCH_HAS_SPDLOG
// spdlog writing what W1 writes: the bare text through "%v" with no line end.
void Peer_W1_spdlog(benchmark::State& state) {
    const std::string text = Text(static_cast<std::size_t>(state.range(0)));
    const std::string path = ScratchFile("peer-w1.log");
    auto logger = MakePeer(path, PeerLayout::Bare);
    for (auto _ : state) WritePeer(*logger, text);
    logger.reset();  // closes the file
    if (!HoldsRepeated(path, text, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("spdlog's file does not hold what was written");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Peer_W1_spdlog_Literal(benchmark::State& state) {
    const std::string path = ScratchFile("peer-w1lit.log");
    auto logger = MakePeer(path, PeerLayout::Bare);
    for (auto _ : state) WritePeerLiteral(*logger);
    logger.reset();
    if (!HoldsRepeated(path, Text(24), static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("spdlog's file does not hold what was written");
    }
    std::filesystem::remove(path);
}

// spdlog writing W2's block at depth 1; range(0) is 1 with %P, 0 with the
// process id fixed in the pattern.
void Peer_W2_spdlog(benchmark::State& state) {
    const std::string text = Text(24);
    const std::string path = ScratchFile("peer-w2.log");
    auto logger =
        MakePeer(path, state.range(0) == 1 ? PeerLayout::Detailed : PeerLayout::DetailedFixedPid);
    for (auto _ : state) WritePeer(*logger, text);
    logger.reset();
    if (!HoldsDetailedBlocks(path, text, 1, static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("spdlog's file does not hold what was written");
    }
    std::filesystem::remove(path);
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
    return static_cast<std::int64_t>(DetailedBlock(Text(24), 1).size());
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
    void PrintRatios(std::int64_t blockSize, const std::vector<int>& sizes) const {
        const std::string block = std::to_string(blockSize);
        std::vector<std::pair<std::string, std::string>> pairs = {
            {"W0_NoDevice", "Baseline_Stamp"},
            {"W1_NullToFile/bytes:24/devices:1/depth:1", "Baseline_fwrite/bytes:24"},
            {"W2_DetailedToFile/depth:1", "Baseline_fwrite/bytes:" + block},
            {"W1_ReopenWhenMoved", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"R1_RotateWithTenFiles/maxFiles:4294967295", "R1_RotateWithTenFiles/maxFiles:10"},
            {"W3_BufferedNullToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"W3_BufferedNullToFile", "Baseline_fwrite/bytes:24"},
            {"L2_LiteralsToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"L2_LiteralsToFile", "L2_LiteralsAsStringsToFile"},
            {"L3_FormatToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"J2_JsonTwoFieldsToFile", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"J2_JsonTwoFieldsToFile", "J1_JsonToFile"},
            {"C1_ChannelAmong256", "L5_MacroToFile"},
            {"C2_MacroTo256Devices", "L5_MacroToFile"},
            {"R1_RecordedInTheRing", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"R2_SuppressedEveryN", "W1_NullToFile/bytes:24/devices:1/depth:1"},
            {"R3_SuppressedEveryMs", "W1_NullToFile/bytes:24/devices:1/depth:1"},
        };
        std::vector<std::pair<std::string, std::string>> peers = {
            {"W1_NullToFile/bytes:24/devices:1/depth:1", "Peer_W1_spdlog/bytes:24"},
            {"L5_MacroToFile", "Peer_W1_spdlog/bytes:24"},
            {"L2_LiteralsToFile", "Peer_W1_spdlog_Literal"},
            {"L4_MacroLiteralToFile", "Peer_W1_spdlog_Literal"},
            {"L2_LiteralsToFile", "Peer_W1_spdlog/bytes:24"},
            {"W2_DetailedToFile/depth:1", "Peer_W2_spdlog/pidFlag:1"},
            {"W2_DetailedToFile/depth:1", "Peer_W2_spdlog/pidFlag:0"},
        };
        for (const int size : sizes) {
            if (size == 24) continue;
            const std::string bytes = std::to_string(size);
            peers.emplace_back("W1_NullToFile/bytes:" + bytes + "/devices:1/depth:1",
                               "Peer_W1_spdlog/bytes:" + bytes);
        }
        Print("Ratios (real time per message)", pairs);
        Print("Quillet / spdlog (real time per message; spdlog: basic_file_sink_st)", peers);
    }

    // Whether any workload found its output wrong.
    bool Failed() const { return mFailed; }

private:
    void Print(const char* title,
               const std::vector<std::pair<std::string, std::string>>& pairs) const {
        bool printedTitle = false;
        for (const auto& [subject, base] : pairs) {
            const auto s = mNanos.find(subject);
            const auto b = mNanos.find(base);
            if (s == mNanos.end() || b == mNanos.end()) continue;
            if (!printedTitle) std::cout << "\n" << title << "\n" << std::flush;
            printedTitle = true;
            std::printf("  %-45s / %-40s = %5.2f\n", subject.c_str(), base.c_str(),
                        s->second / b->second);
        }
        std::fflush(stdout);
    }

    std::map<std::string, double> mNanos;
    bool mFailed = false;
};

}  // namespace

// Text sizes of W1 and of its peer, 16 B to 64 KiB.
const std::vector<int> kSizes = {16, 24, 64, 256, 1024, 4096, 16384, 65536};

BENCHMARK(W0_NoDevice);
BENCHMARK(W2_DetailedToFile)->ArgName("depth")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(W1_ReopenWhenMoved);
BENCHMARK(R1_RotateWithTenFiles)->ArgName("maxFiles")->Arg(10)->Arg(4294967295);
BENCHMARK(W3_BufferedNullToFile);
BENCHMARK(J1_JsonToFile);
BENCHMARK(J2_JsonTwoFieldsToFile);
BENCHMARK(L1_RejectedLevel);
BENCHMARK(L2_LiteralsToFile);
BENCHMARK(L2_LiteralsAsStringsToFile);
BENCHMARK(L4_MacroLiteralToFile);
BENCHMARK(L5_MacroToFile);
BENCHMARK(C1_ChannelAmong256);
BENCHMARK(C2_MacroTo256Devices);
BENCHMARK(R1_RecordedInTheRing);
BENCHMARK(R2_SuppressedEveryN);
BENCHMARK(R3_SuppressedEveryMs);
#ifdef QUILLET_BENCHMARK_FORMAT
BENCHMARK(L3_FormatToFile);
#endif
BENCHMARK(Baseline_Stamp);
BENCHMARK(Baseline_ofstream)->ArgName("bytes")->Arg(24);
#ifdef QUILLET_BENCH_HAS_SPDLOG
BENCHMARK(Peer_W1_spdlog_Literal);
BENCHMARK(Peer_W2_spdlog)->ArgName("pidFlag")->Arg(1)->Arg(0);
#endif

int main(int argc, char** argv) {
    const std::int64_t blockSize = DetailedBlockSize();
    auto* w1 = benchmark::RegisterBenchmark("W1_NullToFile", W1_NullToFile)
                   ->ArgNames({"bytes", "devices", "depth"});
    for (const int size : kSizes) w1->Args({size, 1, 1});
    w1->Args({24, 4, 1})->Args({24, 16, 1})->Args({24, 1, 8})->Args({24, 1, 32});
    auto* fwrite =
        benchmark::RegisterBenchmark("Baseline_fwrite", Baseline_fwrite)->ArgName("bytes");
    for (const int size : kSizes) fwrite->Arg(size);
    fwrite->Arg(blockSize);
#ifdef QUILLET_BENCH_HAS_SPDLOG
    auto* peer = benchmark::RegisterBenchmark("Peer_W1_spdlog", Peer_W1_spdlog)->ArgName("bytes");
    for (const int size : kSizes) peer->Arg(size);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(blockSize, kSizes);
    benchmark::Shutdown();
    std::filesystem::remove_all(Scratch());
    return reporter.Failed() ? 1 : 0;
}
