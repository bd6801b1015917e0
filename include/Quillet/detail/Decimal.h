/// \file
/// detail/Decimal.h: unsigned numbers as decimal text, for the header-level
/// formatters. Internal to Quillet's headers; not part of the interface.
#ifndef QUILLET_DETAIL_DECIMAL_H
#define QUILLET_DETAIL_DECIMAL_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillet {
namespace detail {

/// Appends the value in plain decimal, zero-padded to at least width digits.
inline void appendDecimal(std::string& out, std::uint32_t value, std::size_t width = 0) {
    char digits[10];
    const auto length =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (length < width) {
        out.append(width - length, '0');
    }
    out.append(digits, length);
}

}  // namespace detail
}  // namespace Quillet

#endif
