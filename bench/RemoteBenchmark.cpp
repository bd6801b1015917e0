// Cost of one message through the devices that send logs off the machine,
// each to its local server (tests/servers/log-servers.sh starts them and
// writes the QUILLET_RSYSLOG_* and QUILLET_JOURNAL_* variables), and of the
// two text formatters alone. A workload whose server is not configured is
// skipped; one that had to drop messages is reported as an error, so nothing
// is fast by not sending.
//
// Run: set -a; . <dir>/environment; set +a
//      build/QuilletRemoteBenchmark --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
#include <Quillet/Quillet.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quillet;

namespace {

const std::string kFile = "/home/builder/project/src/payments/TransferService.cpp";
const std::string kFunc = "TransferService::ProcessTransfer";
const std::string kText = "transfer 4711 accepted: x";  // 24 bytes and one more

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Message Sample() {
    static const std::vector<CallInfo> stack{{kFile, kFunc, 27}};
    Message message;
    message.mMessage = kText;
    message.mDateTime = getLocalDateTime();
    message.mProcessID = getCurrentProcessID();
    message.mThreadID = getCurrentThreadID();
    message.mCallStack = &stack;
    return message;
}

template <typename Device>
void Run(benchmark::State& state, Device* device) {
    addLoggingDevice(device);
    for (auto _ : state) writeMessage(kFile, kFunc, 27, 6, kText);
    const std::uint64_t dropped = device->DroppedMessages();
    state.counters["dropped"] = static_cast<double>(dropped);
    if (dropped != 0) state.SkipWithError("messages were dropped");
    removeLoggingDevice("bench");
}

void R1_SyslogUdp(benchmark::State& state) {
    const std::string port = Environment("QUILLET_RSYSLOG_UDP_PORT");
    if (port.empty()) return state.SkipWithError("QUILLET_RSYSLOG_UDP_PORT not set");
    Run(state, new SyslogLogger("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)),
                                SyslogLogger::Transport::Udp, new SyslogFormatter(), "bench"));
}

void R2_SyslogTcp(benchmark::State& state) {
    const std::string port = Environment("QUILLET_RSYSLOG_TCP_PORT");
    if (port.empty()) return state.SkipWithError("QUILLET_RSYSLOG_TCP_PORT not set");
    Run(state, new SyslogLogger("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)),
                                SyslogLogger::Transport::Tcp, new SyslogFormatter(), "bench"));
}

void R3_SyslogLocal(benchmark::State& state) {
    const std::string path = Environment("QUILLET_RSYSLOG_SOCKET");
    if (path.empty()) return state.SkipWithError("QUILLET_RSYSLOG_SOCKET not set");
    auto* device = new SyslogLogger(new SyslogFormatter(), "bench");
    device->SetSocketPath(path);
    Run(state, device);
}

#if QUILLET_HAS_JOURNAL
void R4_Journal(benchmark::State& state) {
    const std::string path = Environment("QUILLET_JOURNAL_SOCKET");
    if (path.empty()) return state.SkipWithError("QUILLET_JOURNAL_SOCKET not set");
    auto* device = new JournalLogger("bench");
    device->SetSocketPath(path);
    device->SetIdentifier("quillet-bench");
    Run(state, device);
}
BENCHMARK(R4_Journal);
#endif

void F1_JsonLinesFormat(benchmark::State& state) {
    JsonLinesFormatter formatter;
    const Message message = Sample();
    for (auto _ : state) benchmark::DoNotOptimize(formatter.FormatMessage(message));
}

void F2_SyslogFormat(benchmark::State& state) {
    SyslogFormatter formatter;
    const Message message = Sample();
    for (auto _ : state) benchmark::DoNotOptimize(formatter.FormatMessage(message));
}

void F0_DetailedFormat(benchmark::State& state) {
    DetailedFormatter formatter;
    const Message message = Sample();
    for (auto _ : state) benchmark::DoNotOptimize(formatter.FormatMessage(message));
}

}  // namespace

BENCHMARK(R1_SyslogUdp);
BENCHMARK(R2_SyslogTcp);
BENCHMARK(R3_SyslogLocal);
BENCHMARK(F0_DetailedFormat);
BENCHMARK(F1_JsonLinesFormat);
BENCHMARK(F2_SyslogFormat);

BENCHMARK_MAIN();
