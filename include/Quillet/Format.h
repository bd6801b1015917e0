/// \file
/// Format.h: QUILLET_LOGF, a message built with the {fmt} library. Compiled
/// into the client, which needs {fmt} (Debian: libfmt-dev) and links it, most
/// simply through the CMake target Quillet::Format; the shared library itself
/// does not use {fmt}.
///
///   QUILLET_LOGF(level, "x = {}, y = {:.2f}", x, y);
///   QUILLET_LOGF(level, "plain text");
///   QUILLET_LOGF_EVERY_N(level, n, "x = {}", x);     rate-limited per call site,
///   QUILLET_LOGF_FIRST_N(level, n, "x = {}", x);     as the QUILLET_LOG_ forms
///   QUILLET_LOGF_EVERY_MS(level, ms, "x = {}", x);   (Shorthand.h)
///
/// The format must be a string literal: it is checked against the arguments'
/// types at compile time, so a mismatch (too few arguments, a specifier that
/// does not fit the type) is a compile error rather than an exception.
/// Like QUILLET_LOG, the macro evaluates its level once and, for a level that
/// no device accepts (or while logging is off), neither formats nor evaluates
/// its arguments, and a constant level below QUILLET_MIN_LEVEL compiles to
/// nothing (Shorthand.h); otherwise it writes from the current file, function
/// and line. An exception from formatting (std::bad_alloc) reaches the caller.
///
/// Named arguments are fields too (Field.h):
///
///   QUILLET_LOGF(level, "user {user} paid {amount}", fmt::arg("user", name),
///                fmt::arg("amount", 42));
///
/// writes "user alice paid 42" carrying the fields user=alice and amount=42,
/// each value formatted with "{}". {fmt} checks a format with named
/// arguments at compile time only under C++20, so under C++17 such a format
/// is checked when it is used: one that {fmt} rejects is written as it
/// stands, with its fields, and nothing is thrown. Positional formats keep
/// their compile-time check.
#ifndef QUILLET_FORMAT_H
#define QUILLET_FORMAT_H

#include <Quillet/Channel.h>
#include <Quillet/Logging.h>
#include <Quillet/Shorthand.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Quillet {
namespace detail {

/// Formats with a format string that FMT_STRING has made a compile-time value:
/// converting it to fmt::format_string checks it against Args while compiling.
/// The second parameter is the same literal again, the price of taking the
/// arguments of a variadic macro whole; it is not used.
template <typename CompiledFormat, typename... Args>
std::string FormatText(const CompiledFormat& format, std::string_view /*sameFormat*/,
                       Args&&... args) {
    return fmt::format(fmt::format_string<Args...>(format), std::forward<Args>(args)...);
}

template <typename Arg>
constexpr bool kIsNamedArg = fmt::detail::is_named_arg<std::decay_t<Arg>>::value;

/// One named argument as a field: its name, and its value formatted with "{}".
template <typename Arg>
void AddNamedField(const Arg& arg, std::string* values, Field* fields, std::size_t& count) {
    if constexpr (kIsNamedArg<Arg>) {
        values[count] = fmt::format("{}", arg.value);
        fields[count] = {std::string_view(arg.name), values[count]};
        ++count;
    }
}

/// QUILLET_LOGF's write: positional formats checked while compiling, named
/// ones when used, their arguments carried as fields.
template <typename CompiledFormat, typename... Args>
void WriteFormatted(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                    const CompiledFormat& format, std::string_view sameFormat, Args&&... args) {
    constexpr std::size_t kNamed = (std::size_t{0} + ... + (kIsNamedArg<Args> ? 1 : 0));
    if constexpr (kNamed == 0) {
        writeFromCallSite(site, lineNo, level,
                          FormatText(format, sameFormat, std::forward<Args>(args)...));
    } else {
        std::array<std::string, kNamed> values;
        std::array<Field, kNamed> fields;
        std::size_t count = 0;
        (AddNamedField(args, values.data(), fields.data(), count), ...);
        std::string text;
        try {
            text = fmt::format(fmt::runtime(sameFormat), args...);
        } catch (const fmt::format_error&) {
            text.assign(sameFormat.data(), sameFormat.size());
        }
        writeFromCallSite(site, lineNo, level, text, fields.data(), count);
    }
}

}  // namespace detail
}  // namespace Quillet

// The macro bodies are indented by four, as the code around them.
// clang-format off
/// The format, the first of the macro's arguments.
#define QUILLET_DETAIL_FORMAT_OF(...) QUILLET_DETAIL_FORMAT_OF_(__VA_ARGS__, unused)
#define QUILLET_DETAIL_FORMAT_OF_(format, ...) format

#define QUILLET_LOGF(level, ...)                                                             \
    QUILLET_DETAIL_IF_LEVEL(level)                                                           \
    do {                                                                                     \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};           \
        ::Quillet::detail::WriteFormatted(quilletSite_, __LINE__, quilletLevel_,             \
                                          FMT_STRING(QUILLET_DETAIL_FORMAT_OF(__VA_ARGS__)), \
                                          __VA_ARGS__);                                      \
    } while (false)

/// QUILLET_LOGF through a channel (Channel.h).
#define QUILLET_CLOGF(channel, level, ...)                                                   \
    QUILLET_DETAIL_IF_CHANNEL_LEVEL(channel, level)                                          \
    QUILLET_DETAIL_CHANNEL_WRITE(::Quillet::detail::FormatText(                              \
        FMT_STRING(QUILLET_DETAIL_FORMAT_OF(__VA_ARGS__)), __VA_ARGS__))

#define QUILLET_DETAIL_LOGF_LIMITED(level, decision, limit, ...)                             \
    QUILLET_DETAIL_IF_LEVEL(level)                                                           \
    QUILLET_DETAIL_IF_LET_THROUGH(decision, limit)                                           \
    QUILLET_DETAIL_WRITE_LIMITED(quilletLevel_,                                              \
                                 ::Quillet::detail::FormatText(                              \
                                     FMT_STRING(QUILLET_DETAIL_FORMAT_OF(__VA_ARGS__)),      \
                                     __VA_ARGS__))

#define QUILLET_LOGF_EVERY_N(level, n, ...)                                                  \
    QUILLET_DETAIL_LOGF_LIMITED(level, EveryN, n, __VA_ARGS__)
#define QUILLET_LOGF_FIRST_N(level, n, ...)                                                  \
    QUILLET_DETAIL_LOGF_LIMITED(level, FirstN, n, __VA_ARGS__)
#define QUILLET_LOGF_EVERY_MS(level, milliseconds, ...)                                      \
    QUILLET_DETAIL_LOGF_LIMITED(level, EveryMilliseconds, milliseconds, __VA_ARGS__)
// clang-format on

#endif
