/// \file
/// Iso8601Time.h: the one place that writes a message's time as an absolute
/// point in time (ISO 8601 / RFC 3339): "2026-12-22T07:17:41.587+01:00".
/// Compiled into the client.
///
/// The local date and time with milliseconds, followed by their offset from
/// UTC as +hh:mm or -hh:mm (a zero offset is +00:00). The fields are written
/// as given, zero-padded (year to 4 digits, the others to 2, milliseconds to 3);
/// an offset beyond 23:59 either way is written as 23:59, the largest the
/// format can hold.
#ifndef QUILLET_ISO8601TIME_H
#define QUILLET_ISO8601TIME_H

#include <Quillet/DateTime.h>
#include <Quillet/detail/Decimal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillet {

/// "hh:mm:ss" of the time, each part two digits.
inline void appendClockTime(std::string& out, const DateTime& time) {
    detail::appendDecimal(out, time.mHour, 2);
    out += ':';
    detail::appendDecimal(out, time.mMinute, 2);
    out += ':';
    detail::appendDecimal(out, time.mSecond, 2);
}

inline void appendIso8601Time(std::string& out, const DateTime& time,
                              std::int32_t utcOffsetMinutes) {
    detail::appendDecimal(out, time.mYear, 4);
    out += '-';
    detail::appendDecimal(out, time.mMonth, 2);
    out += '-';
    detail::appendDecimal(out, time.mDay, 2);
    out += 'T';
    appendClockTime(out, time);
    out += '.';
    detail::appendDecimal(out, time.mMilliSeconds, 3);
    constexpr std::int32_t kLargest = 23 * 60 + 59;
    std::int32_t offset = utcOffsetMinutes;
    out += offset < 0 ? '-' : '+';
    // Widened before negating: the most negative int32 has no positive twin.
    std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
    if (magnitude > kLargest) magnitude = kLargest;
    detail::appendDecimal(out, static_cast<std::uint32_t>(magnitude / 60), 2);
    out += ':';
    detail::appendDecimal(out, static_cast<std::uint32_t>(magnitude % 60), 2);
}

}  // namespace Quillet

#endif
