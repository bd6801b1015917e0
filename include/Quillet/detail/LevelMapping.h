/// \file
/// detail/LevelMapping.h: how the formatters apply a client's level naming or
/// severity mapping. The call never fails: a function that is empty, throws,
/// or gives what the format cannot carry yields the standard scheme's answer
/// (Levels.h), and nothing is printed. Compiled into the client.
#ifndef QUILLET_DETAIL_LEVELMAPPING_H
#define QUILLET_DETAIL_LEVELMAPPING_H

#include <Quillet/Levels.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace Quillet {

/// A client's level to a syslog severity (0 emergency .. 7 debug).
using SeverityMapping = std::function<std::uint32_t(std::uint32_t)>;
/// A client's level to its name; the view must stay valid until the call
/// returns (the formatter copies it at once).
using LevelNaming = std::function<std::string_view(std::uint32_t)>;

namespace detail {

/// The mapped severity, capped at 7; the standard severity when the mapping
/// is empty or throws.
inline std::uint32_t mappedSeverity(const SeverityMapping& mapping, std::uint32_t level) noexcept {
    if (mapping) {
        try {
            const std::uint32_t severity = mapping(level);
            return severity > 7 ? 7 : severity;
        } catch (...) {
            // The message still goes out, with the standard severity.
        }
    }
    return static_cast<std::uint32_t>(syslogSeverity(level));
}

/// The client's name of the level; the standard name when the naming is
/// empty, throws or gives an empty name.
inline std::string_view mappedName(const LevelNaming& naming, std::uint32_t level) noexcept {
    if (naming) {
        try {
            const std::string_view name = naming(level);
            if (!name.empty()) return name;
        } catch (...) {
            // The message still goes out, with the standard name.
        }
    }
    return levelName(level);
}

}  // namespace detail
}  // namespace Quillet

#endif
