// What the real collectors that tests/servers/log-servers.sh starts recorded:
// rsyslog's and syslog-ng's JSON lines, and the journal read by journalctl,
// each read back with Python's json module (json_values.py).
#ifndef QUILLET_TESTS_COLLECTORRECORDS_H
#define QUILLET_TESTS_COLLECTORRECORDS_H

#include "JsonValues.h"
#include "TestFiles.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace QuilletTest {

// The variable's value, or "" where it is not set.
inline std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A name no earlier run used, to pick a test's own records out.
inline std::string UniqueName(const std::string& prefix, std::uint32_t processID) {
    return prefix + "-" + std::to_string(processID) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// The records of a JSON lines file whose "appname" is the given one, once
// count of them are there (or after 10 s). Other writers share the file (the
// benchmark sends many), so the test's own lines are picked out first.
inline std::vector<JsonRecord> ReceivedFrom(const std::string& output, const std::string& appName,
                                            std::size_t count) {
    const std::string marker = "\"appname\":\"" + appName + "\"";
    TempDir dir;
    const std::string mine = dir / "mine.jsonl";
    std::vector<JsonRecord> records;
    for (int tries = 0; tries < 100; ++tries) {
        {
            std::ifstream in(output, std::ios::binary);
            std::ofstream out(mine, std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                if (line.find(marker) != std::string::npos) out << line << '\n';
            }
        }
        records = ParseJsonLines(mine).records;
        if (records.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return records;
}

#ifdef QUILLET_JOURNALCTL
// The journal's entries that match every journalctl argument given (e.g.
// "SYSLOG_IDENTIFIER=x", "-p", "err..err"), once count of them are there (or
// after 10 s; at once for count 0).
inline std::vector<JsonRecord> JournalEntries(const std::vector<std::string>& match,
                                              std::size_t count) {
    TempDir dir;
    const std::string output = dir / "journal.json";
    std::vector<std::string> args{
        "-D", Environment("QUILLET_JOURNAL_DIRECTORY"), "-o", "json", "-a", "--no-pager"};
    args.insert(args.end(), match.begin(), match.end());
    std::vector<JsonRecord> records;
    for (int tries = 0; tries < 100; ++tries) {
        const ProcessResult read = RunProgram(QUILLET_JOURNALCTL, args, dir.Path().string());
        std::ofstream(output, std::ios::binary) << read.standardOutput;
        records = ParseJsonLines(output, true).records;
        if (records.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return records;
}
#endif

}  // namespace QuilletTest

#endif
