// A fixed number of messages of each workload, each workload in a function of
// its own, for counting instructions per message under callgrind:
//
//   valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='*Count*'
//   build/QuilletInstructions W1 100000 callgrind_annotate cg.out | head        (total Ir / 100000
//   = instructions per message)
//
// Workloads: W1 (Quillet, prebuilt text), W1lit (Quillet, literals), W1log
// (Quillet, the prebuilt text through QUILLET_LOG), W1moved (W1 with
// reopen-when-moved on), R1 (W1's message kept by the flight recorder), R2
// (W1's message held back by QUILLET_LOG_EVERY_N), W2
// (Quillet, detailed block), S1 / S1lit / S2 / S2pid (spdlog: bare text, literal,
// detailed block with %P, with the process id fixed). The set-up and the
// warm-up messages fall outside the counted function.
#include "SpdlogPeer.h"
#include "Workloads.h"

#include <Quillet/Quillet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

using namespace bench;

namespace {

constexpr long kWarmUp = 1000;

[[gnu::noinline]] void CountQuillet(long count, const std::string& text) {
    for (long i = 0; i < count; ++i) WriteQuillet(text);
}
[[gnu::noinline]] void CountQuilletMacro(long count, const std::string& text) {
    for (long i = 0; i < count; ++i) QUILLET_LOG(1, text);
}
[[gnu::noinline]] void CountQuilletLiterals(long count) {
    for (long i = 0; i < count; ++i) WriteQuilletLiterals();
}
[[gnu::noinline]] void CountPeer(long count, spdlog::logger& logger, const std::string& text) {
    for (long i = 0; i < count; ++i) WritePeer(logger, text);
}
[[gnu::noinline]] void CountPeerLiteral(long count, spdlog::logger& logger) {
    for (long i = 0; i < count; ++i) WritePeerLiteral(logger);
}

[[gnu::noinline]] void CountQuilletSuppressed(long count, const std::string& text) {
    for (long i = 0; i < count; ++i) QUILLET_LOG_EVERY_N(1, 1000000000000, text);
}

// W1's message, recorded into a ring of 1000 (R1) or held back (R2); the
// file stays empty but for R2's first message.
bool RunRecordedOrSuppressed(bool recorded, long count) {
    const std::string text = Text(24);
    Devices<Quillet::NullFormatter> files(recorded ? "count-r1" : "count-r2", 1);
    if (recorded) {
        Quillet::AbstractLoggingDevice* device = Quillet::queryLoggingDevice(files.Paths()[0]);
        device->SetLevelRange(2, UINT32_MAX);
        device->EnableBacktrace(1000, UINT32_MAX);
        CountQuillet(kWarmUp, text);
        CountQuillet(count, text);
    } else {
        CountQuilletSuppressed(kWarmUp, text);
        CountQuilletSuppressed(count, text);
    }
    files.Close();
    return ReadAll(files.Paths()[0]) == (recorded ? std::string() : text);
}

enum class Call { Strings, Literals, Macro };

template <typename Formatter>
bool RunQuillet(const char* stem, long count, Call call, bool reopenWhenMoved = false) {
    const std::string text = Text(24);
    Devices<Formatter> files(stem, 1);
    if (reopenWhenMoved) {
        static_cast<Quillet::FileLogger*>(Quillet::queryLoggingDevice(files.Paths()[0]))
            ->EnableReopenWhenMoved();
    }
    if (call == Call::Macro) {
        CountQuilletMacro(kWarmUp, text);
        CountQuilletMacro(count, text);
    } else if (call == Call::Literals) {
        CountQuilletLiterals(kWarmUp);
        CountQuilletLiterals(count);
    } else {
        CountQuillet(kWarmUp, text);
        CountQuillet(count, text);
    }
    files.Close();
    const auto total = static_cast<std::size_t>(count + kWarmUp);
    return std::is_same_v<Formatter, Quillet::NullFormatter>
               ? HoldsRepeated(files.Paths()[0], text, total)
               : HoldsDetailedBlocks(files.Paths()[0], text, 1, total);
}

bool RunPeer(PeerLayout layout, long count, bool literal) {
    const std::string text = Text(24);
    const std::string path = ScratchFile("count-peer.log");
    auto logger = MakePeer(path, layout);
    if (literal) {
        CountPeerLiteral(kWarmUp, *logger);
        CountPeerLiteral(count, *logger);
    } else {
        CountPeer(kWarmUp, *logger, text);
        CountPeer(count, *logger, text);
    }
    logger.reset();
    const auto total = static_cast<std::size_t>(count + kWarmUp);
    const bool correct = layout == PeerLayout::Bare ? HoldsRepeated(path, text, total)
                                                    : HoldsDetailedBlocks(path, text, 1, total);
    std::filesystem::remove(path);
    return correct;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s W1|W1lit|W1log|W1moved|R1|R2|W2|S1|S1lit|S2|S2pid COUNT\n",
                     argv[0]);
        return 2;
    }
    const std::string workload = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    bool correct = false;
    if (workload == "W1")
        correct = RunQuillet<Quillet::NullFormatter>("count-w1", count, Call::Strings);
    else if (workload == "W1lit")
        correct = RunQuillet<Quillet::NullFormatter>("count-w1lit", count, Call::Literals);
    else if (workload == "W1moved")
        correct = RunQuillet<Quillet::NullFormatter>("count-w1moved", count, Call::Strings, true);
    else if (workload == "W1log")
        correct = RunQuillet<Quillet::NullFormatter>("count-w1log", count, Call::Macro);
    else if (workload == "R1" || workload == "R2")
        correct = RunRecordedOrSuppressed(workload == "R1", count);
    else if (workload == "W2")
        correct = RunQuillet<Quillet::DetailedFormatter>("count-w2", count, Call::Strings);
    else if (workload == "S1")
        correct = RunPeer(PeerLayout::Bare, count, false);
    else if (workload == "S1lit")
        correct = RunPeer(PeerLayout::Bare, count, true);
    else if (workload == "S2")
        correct = RunPeer(PeerLayout::Detailed, count, false);
    else if (workload == "S2pid")
        correct = RunPeer(PeerLayout::DetailedFixedPid, count, false);
    else {
        std::fprintf(stderr, "unknown workload %s\n", workload.c_str());
        return 2;
    }
    std::filesystem::remove_all(Scratch());
    if (!correct)
        std::fprintf(stderr, "%s: the file does not hold what was written\n", workload.c_str());
    return correct ? 0 : 1;
}
