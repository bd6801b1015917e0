// The expected texts of the JSON lines and syslog formatters, assembled from
// the pieces a test states literally (escaped as they must appear).
#ifndef QUILLET_TESTS_REMOTELAYOUTS_H
#define QUILLET_TESTS_REMOTELAYOUTS_H

#include "SampleMessage.h"

#include <string>
#include <vector>

namespace QuilletTest {

struct JsonLineParts {
    std::string time = "2026-01-04T08:05:03.007+00:00";
    std::string level = "1";
    std::string severity = "TRACE";  // the standard name of level 1
    std::string pid = "100";
    std::string tid = "7";
    std::string file = "f";  // the position, as it appears between the quotes
    std::string function = "main";
    std::string line = "27";
    std::string callStack = "{\"file\":\"f\",\"function\":\"main\",\"line\":27}";  // inside [ ]
    std::string message = "Success";
};

inline std::string JsonLine(const JsonLineParts& p) {
    return "{\"time\":\"" + p.time + "\",\"level\":" + p.level + ",\"severity\":\"" + p.severity +
           "\",\"pid\":" + p.pid + ",\"tid\":" + p.tid + ",\"file\":\"" + p.file +
           "\",\"function\":\"" + p.function + "\",\"line\":" + p.line + ",\"callStack\":[" +
           p.callStack + "],\"message\":\"" + p.message + "\"}\n";
}

struct SyslogParts {
    std::string pri = "15";  // user (1), and level 1's standard severity, debug (7)
    std::string time = "2026-01-04T08:05:03.007+00:00";
    std::string host = "host";
    std::string app = "app";
    std::string procid = "100";
    std::string data = "[quillet@32473 file=\"f\" function=\"main\" line=\"27\"]";
    std::string message = "Success";  // empty: no blank before it either
};

inline std::string SyslogLine(const SyslogParts& p) {
    return "<" + p.pri + ">1 " + p.time + " " + p.host + " " + p.app + " " + p.procid + " - " +
           p.data + (p.message.empty() ? "" : " " + p.message);
}

// The traditional form (RFC 3164): no host name, no structured data.
struct TraditionalParts {
    std::string pri = "15";
    std::string time = "Jan  4 08:05:03 ";  // with its blank; empty for an undated message
    std::string tag = "app";
    std::string pid = "100";
    std::string message = "Success";
};

inline std::string TraditionalLine(const TraditionalParts& p) {
    return "<" + p.pri + ">" + p.time + p.tag + "[" + p.pid + "]: " + p.message;
}

}  // namespace QuilletTest

#endif
