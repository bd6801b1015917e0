/// \file
/// DateTime.h: a local date and time to the millisecond, as the system reports it.
#ifndef QUILLET_DATETIME_H
#define QUILLET_DATETIME_H

#include <cstdint>

namespace Quillet {

/// A plain value: every field is 0 until filled (by getLocalDateTime, say).
struct DateTime {
    std::uint16_t mYear = 0;          ///< the full calendar year, e.g. 2026
    std::uint16_t mMonth = 0;         ///< 1 (January) to 12
    std::uint16_t mDayOfWeek = 0;     ///< 0 (Sunday) to 6 (Saturday)
    std::uint16_t mDay = 0;           ///< 1 to 31
    std::uint16_t mHour = 0;          ///< 0 to 23
    std::uint16_t mMinute = 0;        ///< 0 to 59
    std::uint16_t mSecond = 0;        ///< 0 to 59
    std::uint16_t mMilliSeconds = 0;  ///< 0 to 999, within the current second
};

}  // namespace Quillet

#endif
