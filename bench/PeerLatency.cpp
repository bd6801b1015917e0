// The latency of single calls, Quillet beside spdlog's synchronous file sink:
// each call of each workload is timed on its own with the steady clock, the
// median cost of reading the clock twice is subtracted, and the percentiles
// of all calls are printed side by side. Every file is checked afterwards,
// as in QuilletBenchmark.
//
// Run: taskset -c 9,10 build/QuilletPeerLatency [--calls=2000000] [--rounds=4] [--json=FILE]
//          [--dir=DIRECTORY]   (where the files go; /dev/shm where there is one)
// The calling thread pins itself to the first CPU it is allowed; the writer
// threads (Quillet's in background mode, spdlog's thread pool) start before
// that and may run on every CPU allowed, so give two. Their CPU time per
// message is the process's CPU time less the calling thread's, over a round
// and the drain that ends it.
// The calls of a workload are split into rounds, each with a fresh file and
// its own warm-up, and the rounds of all workloads are interleaved, so that a
// slow spell of the machine does not fall on one workload only. The exit
// status is 1 when any file did not hold what was written.
#include "SpdlogPeer.h"
#include "Workloads.h"

#include <Quillet/Quillet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kWarmUp = 10000;

// Runs `write` `calls` times, appending each call's time less `timerCost`.
template <typename Write>
void TimeCalls(std::size_t calls, std::int64_t timerCost, std::vector<std::int64_t>& samples,
               Write&& write) {
    for (std::size_t i = 0; i < kWarmUp; ++i) write();
    for (std::size_t i = 0; i < calls; ++i) {
        const auto begin = Clock::now();
        write();
        const auto end = Clock::now();
        const std::int64_t nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count();
        samples.push_back(std::max<std::int64_t>(0, nanos - timerCost));
    }
}

// The median of reading the clock twice back to back.
std::int64_t TimerCost() {
    std::vector<std::int64_t> pairs(1000000);
    for (auto& pair : pairs) {
        const auto begin = Clock::now();
        const auto end = Clock::now();
        pair = std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count();
    }
    std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
    return pairs[pairs.size() / 2];
}

std::int64_t CpuNanos(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of the threads other than the calling one, from construction on.
class OtherThreadsCpu {
public:
    OtherThreadsCpu()
        : mProcess(CpuNanos(CLOCK_PROCESS_CPUTIME_ID)),
          mThread(CpuNanos(CLOCK_THREAD_CPUTIME_ID)) {}
    std::int64_t Nanos() const {
        return (CpuNanos(CLOCK_PROCESS_CPUTIME_ID) - mProcess) -
               (CpuNanos(CLOCK_THREAD_CPUTIME_ID) - mThread);
    }

private:
    std::int64_t mProcess;
    std::int64_t mThread;
};

std::int64_t gOtherCpu = 0;  // of the round under way, set by each round

struct Workload {
    std::string name;
    // Writes `calls` timed messages to a fresh file and returns whether the
    // file then holds exactly what was written (warm-up included).
    std::function<bool(std::size_t calls, std::int64_t timerCost, std::vector<std::int64_t>&)>
        round;
    std::vector<std::int64_t> samples;
    bool correct = true;
    std::int64_t otherCpu = 0;  // ns, summed over the rounds
    std::size_t messages = 0;   // warm-ups included
};

// The write buffer of spdlog's file sink on this kind of file system, stdio's.
constexpr std::size_t kSmallBuffer = 4096;

bool QuilletBare(bool literals, std::size_t writeBuffer, std::size_t calls, std::int64_t cost,
                 std::vector<std::int64_t>& out, bool background = false) {
    const std::string text = Text(24);
    const OtherThreadsCpu cpu;
    Devices<Quillet::NullFormatter> files(literals ? "lat-w1lit" : "lat-w1", 1, false, writeBuffer,
                                          background);
    if (literals) {
        TimeCalls(calls, cost, out, [] { WriteQuilletLiterals(); });
    } else {
        TimeCalls(calls, cost, out, [&] { WriteQuillet(text); });
    }
    files.Close();
    gOtherCpu = cpu.Nanos();
    return HoldsRepeated(files.Paths()[0], text, calls + kWarmUp);
}

bool QuilletDetailed(std::size_t writeBuffer, std::size_t calls, std::int64_t cost,
                     std::vector<std::int64_t>& out, bool background = false) {
    const std::string text = Text(24);
    const OtherThreadsCpu cpu;
    Devices<Quillet::DetailedFormatter> files("lat-w2", 1, false, writeBuffer, background);
    TimeCalls(calls, cost, out, [&] { WriteQuillet(text); });
    files.Close();
    gOtherCpu = cpu.Nanos();
    return HoldsDetailedBlocks(files.Paths()[0], text, 1, calls + kWarmUp);
}

bool Peer(PeerLayout layout, bool literal, std::size_t calls, std::int64_t cost,
          std::vector<std::int64_t>& out) {
    const std::string text = Text(24);
    const std::string path = ScratchFile("lat-peer.log");
    auto logger = MakePeer(path, layout);
    if (literal) {
        TimeCalls(calls, cost, out, [&] { WritePeerLiteral(*logger); });
    } else {
        TimeCalls(calls, cost, out, [&] { WritePeer(*logger, text); });
    }
    logger.reset();  // closes the file
    const bool correct = layout == PeerLayout::Bare
                             ? HoldsRepeated(path, text, calls + kWarmUp)
                             : HoldsDetailedBlocks(path, text, 1, calls + kWarmUp);
    std::filesystem::remove(path);
    return correct;
}

// The round ends when the pool has written every message and let the sink go.
bool AsyncPeer(PeerLayout layout, std::size_t calls, std::int64_t cost,
               std::vector<std::int64_t>& out) {
    const std::string text = Text(24);
    const std::string path = ScratchFile("lat-async.log");
    const OtherThreadsCpu cpu;
    std::shared_ptr<spdlog::sinks::sink> sink;
    auto logger = MakeAsyncPeer(path, layout, sink);
    TimeCalls(calls, cost, out, [&] { WritePeer(*logger, text); });
    logger.reset();
    while (sink.use_count() > 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
    sink.reset();  // closes the file
    gOtherCpu = cpu.Nanos();
    const bool correct = layout == PeerLayout::Bare
                             ? HoldsRepeated(path, text, calls + kWarmUp)
                             : HoldsDetailedBlocks(path, text, 1, calls + kWarmUp);
    std::filesystem::remove(path);
    return correct;
}

// Pins the calling thread to the first CPU it may use and every other
// thread (the writers) to the others, when there are others; returns theirs.
std::string PinCaller(int& callerCpu) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    callerCpu = -1;
    cpu_set_t rest;
    CPU_ZERO(&rest);
    std::string restText;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (callerCpu < 0) {
            callerCpu = cpu;
            continue;
        }
        CPU_SET(cpu, &rest);
        restText += (restText.empty() ? "" : ",") + std::to_string(cpu);
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(callerCpu, &one);
    if (restText.empty()) {
        rest = one;
        restText = std::to_string(callerCpu);
    }
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto tid =
            static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
        if (tid != self) sched_setaffinity(tid, sizeof rest, &rest);
    }
    sched_setaffinity(self, sizeof one, &one);
    return restText;
}

std::int64_t Percentile(const std::vector<std::int64_t>& sorted, double fraction) {
    const auto rank =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

const char* Option(int argc, char** argv, const char* name) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return argv[i] + length + 1;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const char* callsOption = Option(argc, argv, "--calls");
    const char* roundsOption = Option(argc, argv, "--rounds");
    const char* jsonPath = Option(argc, argv, "--json");
    if (const char* dir = Option(argc, argv, "--dir")) {
        ScratchBase() = dir;
    }
    const std::size_t calls =
        callsOption != nullptr ? std::strtoull(callsOption, nullptr, 10) : 2000000;
    const std::size_t rounds = std::max<std::size_t>(
        1, roundsOption != nullptr ? std::strtoull(roundsOption, nullptr, 10) : 4);
    if (calls < rounds) {
        std::fprintf(stderr, "--calls must be at least --rounds\n");
        return 2;
    }

    // The writer threads first, so that they keep every CPU allowed.
    spdlog::init_thread_pool(spdlog::details::default_async_q_size, 1);
    { Devices<Quillet::NullFormatter> starter("lat-start", 1, false, 0, true); }
    int callerCpu = -1;
    const std::string writerCpus = PinCaller(callerCpu);

    std::vector<Workload> workloads;
    workloads.push_back(
        {"W1 Quillet", [](auto n, auto c, auto& s) { return QuilletBare(false, 0, n, c, s); }, {}});
    workloads.push_back(
        {"W1 spdlog",
         [](auto n, auto c, auto& s) { return Peer(PeerLayout::Bare, false, n, c, s); },
         {}});
    workloads.push_back({"W1 literals Quillet",
                         [](auto n, auto c, auto& s) { return QuilletBare(true, 0, n, c, s); },
                         {}});
    workloads.push_back(
        {"W1 literals spdlog",
         [](auto n, auto c, auto& s) { return Peer(PeerLayout::Bare, true, n, c, s); },
         {}});
    workloads.push_back(
        {"W2 Quillet", [](auto n, auto c, auto& s) { return QuilletDetailed(0, n, c, s); }, {}});
    workloads.push_back(
        {"W2 spdlog %P",
         [](auto n, auto c, auto& s) { return Peer(PeerLayout::Detailed, false, n, c, s); },
         {}});
    workloads.push_back(
        {"W2 spdlog fixed pid",
         [](auto n, auto c, auto& s) { return Peer(PeerLayout::DetailedFixedPid, false, n, c, s); },
         {}});

    // The same with the write buffer of spdlog's sink: the slowest calls then
    // pay for the same system call as spdlog's.
    workloads.push_back(
        {"W1 Quillet 4 KiB",
         [](auto n, auto c, auto& s) { return QuilletBare(false, kSmallBuffer, n, c, s); },
         {}});
    workloads.push_back(
        {"W2 Quillet 4 KiB",
         [](auto n, auto c, auto& s) { return QuilletDetailed(kSmallBuffer, n, c, s); },
         {}});

    // Background writing: the caller's system calls go to the writer thread.
    workloads.push_back(
        {"W1 Quillet background",
         [](auto n, auto c, auto& s) { return QuilletBare(false, 0, n, c, s, true); },
         {}});
    workloads.push_back(
        {"W1 spdlog async",
         [](auto n, auto c, auto& s) { return AsyncPeer(PeerLayout::Bare, n, c, s); },
         {}});
    workloads.push_back({"W2 Quillet background",
                         [](auto n, auto c, auto& s) { return QuilletDetailed(0, n, c, s, true); },
                         {}});
    workloads.push_back(
        {"W2 spdlog async %P",
         [](auto n, auto c, auto& s) { return AsyncPeer(PeerLayout::Detailed, n, c, s); },
         {}});
    workloads.push_back(
        {"W2 spdlog async fixed pid",
         [](auto n, auto c, auto& s) { return AsyncPeer(PeerLayout::DetailedFixedPid, n, c, s); },
         {}});
    workloads.push_back(
        {"W1 literals Quillet bg",
         [](auto n, auto c, auto& s) { return QuilletBare(true, 0, n, c, s, true); },
         {}});

    const std::int64_t timerCost = TimerCost();
    for (Workload& workload : workloads) workload.samples.reserve(calls);
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::size_t share = calls / rounds + (round < calls % rounds ? 1 : 0);
        for (Workload& workload : workloads) {
            gOtherCpu = 0;
            workload.correct =
                workload.round(share, timerCost, workload.samples) && workload.correct;
            workload.otherCpu += gOtherCpu;
            workload.messages += share + kWarmUp;
        }
    }

    static const double kFractions[] = {0.5, 0.99, 0.999, 0.9999};
    std::printf(
        "Latency per call in ns, %zu calls per workload in %zu rounds, timer cost %lld ns "
        "subtracted; caller on CPU %d, writer threads on CPUs %s\n",
        calls, rounds, static_cast<long long>(timerCost), callerCpu, writerCpus.c_str());
    std::printf("%-26s %8s %8s %8s %8s %8s %10s %12s\n", "workload", "mean", "p50", "p99", "p99.9",
                "p99.99", "max", "other CPU/msg");
    std::string json = "{\n  \"calls\": " + std::to_string(calls) +
                       ",\n  \"timer_cost_ns\": " + std::to_string(timerCost) +
                       ",\n  \"workloads\": [";
    bool failed = false;
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        Workload& workload = workloads[w];
        std::sort(workload.samples.begin(), workload.samples.end());
        double sum = 0;
        for (const std::int64_t sample : workload.samples) sum += static_cast<double>(sample);
        const double mean = sum / static_cast<double>(workload.samples.size());
        const double otherPerMessage =
            static_cast<double>(workload.otherCpu) / static_cast<double>(workload.messages);
        std::printf("%-26s %8.1f", workload.name.c_str(), mean);
        json += std::string(w == 0 ? "" : ",") + "\n    {\"name\": \"" + workload.name +
                "\", \"mean\": " + std::to_string(mean) +
                ", \"other_cpu_per_message\": " + std::to_string(otherPerMessage);
        for (const double fraction : kFractions) {
            const std::int64_t value = Percentile(workload.samples, fraction);
            std::printf(" %8lld", static_cast<long long>(value));
            char key[16];
            std::snprintf(key, sizeof key, "p%g", fraction * 100);
            json += std::string(", \"") + key + "\": " + std::to_string(value);
        }
        std::printf(" %10lld %12.1f%s\n", static_cast<long long>(workload.samples.back()),
                    otherPerMessage, workload.correct ? "" : "  OUTPUT WRONG");
        json += ", \"max\": " + std::to_string(workload.samples.back()) + "}";
        failed = failed || !workload.correct;
    }
    json += "\n  ]\n}\n";

    std::printf("\nQuillet / spdlog\n%-48s %8s %8s %8s %8s %8s %10s\n", "", "mean", "p50", "p99",
                "p99.9", "p99.99", "max");
    const auto meanOf = [](const Workload& workload) {
        double sum = 0;
        for (const std::int64_t sample : workload.samples) sum += static_cast<double>(sample);
        return sum / static_cast<double>(workload.samples.size());
    };
    const std::pair<int, int> ratios[] = {{0, 1},   {2, 3},   {2, 1}, {4, 5},  {4, 6},  {7, 1},
                                          {8, 5},   {8, 6},   {9, 1}, {9, 10}, {11, 5}, {11, 6},
                                          {11, 12}, {11, 13}, {9, 0}, {11, 4}, {14, 3}};
    for (const auto& [q, s] : ratios) {
        std::printf("%-48s %8.2f",
                    (workloads[q].name + " / " + workloads[s].name.substr(3)).c_str(),
                    meanOf(workloads[q]) / std::max(1.0, meanOf(workloads[s])));
        for (const double fraction : kFractions) {
            std::printf(" %8.2f", static_cast<double>(Percentile(workloads[q].samples, fraction)) /
                                      static_cast<double>(std::max<std::int64_t>(
                                          1, Percentile(workloads[s].samples, fraction))));
        }
        std::printf(" %10.2f\n", static_cast<double>(workloads[q].samples.back()) /
                                     static_cast<double>(
                                         std::max<std::int64_t>(1, workloads[s].samples.back())));
    }
    if (jsonPath != nullptr) {
        std::FILE* out = std::fopen(jsonPath, "w");
        if (out == nullptr || std::fputs(json.c_str(), out) < 0 || std::fclose(out) != 0) {
            std::fprintf(stderr, "could not write %s\n", jsonPath);
            failed = true;
        }
    }
    std::filesystem::remove_all(Scratch());
    return failed ? 1 : 0;
}
