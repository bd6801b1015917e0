/// \file
/// Levels.h: a standard level scheme, offered, not imposed.
///
/// Quillet compares levels and never interprets them; a client may keep a
/// scheme of its own. The formatters that must turn a level into a name or a
/// syslog severity (pattern, JSON lines, syslog, journal) use this scheme
/// unless told otherwise. Severity grows with the number, with room between
/// the standard levels for a client's own: level 250 is named and mapped as
/// Debug, the highest standard level at or below it.
#ifndef QUILLET_LEVELS_H
#define QUILLET_LEVELS_H

#include <cstdint>
#include <string_view>

namespace Quillet {

namespace Level {
constexpr std::uint32_t Trace = 100;
constexpr std::uint32_t Debug = 200;
constexpr std::uint32_t Info = 300;
constexpr std::uint32_t Notice = 400;
constexpr std::uint32_t Warning = 500;
constexpr std::uint32_t Error = 600;
constexpr std::uint32_t Critical = 700;
constexpr std::uint32_t Alert = 800;
constexpr std::uint32_t Emergency = 900;
}  // namespace Level

namespace detail {
/// The standard level at or below `level`, as an index 0 (Trace) .. 8
/// (Emergency); below Trace counts as Trace.
constexpr unsigned StandardLevelIndex(std::uint32_t level) {
    return level < Level::Trace ? 0U : (level >= Level::Emergency ? 8U : level / 100U - 1U);
}
}  // namespace detail

/// "TRACE", "DEBUG", "INFO", "NOTICE", "WARNING", "ERROR", "CRITICAL",
/// "ALERT" or "EMERGENCY": the name of the highest standard level at or below
/// `level` ("TRACE" below Trace too). A view of a literal, valid for ever.
constexpr std::string_view levelName(std::uint32_t level) {
    switch (detail::StandardLevelIndex(level)) {
        case 0: return "TRACE";
        case 1: return "DEBUG";
        case 2: return "INFO";
        case 3: return "NOTICE";
        case 4: return "WARNING";
        case 5: return "ERROR";
        case 6: return "CRITICAL";
        case 7: return "ALERT";
        default: return "EMERGENCY";
    }
}

/// The RFC 5424 severity (0 emergency .. 7 debug) of the highest standard
/// level at or below `level`: Trace and Debug 7, Info 6, Notice 5, Warning 4,
/// Error 3, Critical 2, Alert 1, Emergency 0.
constexpr int syslogSeverity(std::uint32_t level) {
    const unsigned index = detail::StandardLevelIndex(level);
    return index <= 1 ? 7 : 8 - static_cast<int>(index);
}

}  // namespace Quillet

#endif
