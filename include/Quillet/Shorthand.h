/// \file
/// Shorthand.h: macros that fill in the current file, function and line.
///
///   QUILLET_LOG(level, text);            writes text (a std::string, a string view,
///                                        a literal or another C string)
///   QUILLET_STREAM(level) << "a = " << a; builds the text with a string stream and
///                                        writes it when the statement ends
///   QUILLET_SCOPE();                     marks the enclosing scope until it ends
///   QUILLET_LOG_FIELDS(level, text, {"user", name}, {"id", id});
///                                        writes text carrying fields (Field.h)
///   QUILLET_SCOPE_FIELDS({"request_id", id});
///                                        marks the scope as QUILLET_SCOPE does, and
///                                        every message written in it carries copies
///                                        of these fields after its own
///
/// Rate limits per call site, for a site that would flood the log:
///
///   QUILLET_LOG_EVERY_N(level, n, text);   the first message, then every n-th
///   QUILLET_LOG_FIRST_N(level, n, text);   the first n messages, then none
///   QUILLET_LOG_EVERY_MS(level, ms, text); at most one message per ms milliseconds
///
/// The count is the call site's, shared by every thread and exact in
/// thread-safe mode. A message let through after some were held back ends
/// with " [K suppressed]", K the number held back since the last one. A
/// message held back costs one atomic step (EVERY_MS: and a reading of a
/// coarse clock, which advances in ticks of a few milliseconds):
/// its text is not evaluated, stamped or formatted. The level is asked first,
/// as by QUILLET_LOG: a level no device takes neither counts nor costs more,
/// and QUILLET_MIN_LEVEL compiles the macros out in the same way. n = 0 and
/// ms = 0 let every message through.
///
/// Each macro evaluates its level once and asks isLevelEnabled first: for a
/// level that no device accepts (and while logging is off) the text, or
/// everything after QUILLET_STREAM(level), is not evaluated at all. A wide
/// text (std::wstring, std::wstring_view, L"...") is written as UTF-8.
///
/// Levels compiled out: with QUILLET_MIN_LEVEL defined before the first
/// Quillet header (say, -DQUILLET_MIN_LEVEL=300 or Quillet::Level::Info), a
/// macro whose level is a constant below it compiles to nothing: neither its
/// text nor its arguments are evaluated, and its literals are not in the
/// program. A level known only at run time is compared with it then.
///
/// File and function names are built once per call site, not once per call,
/// and never destroyed: a destructor that logs at process exit must not find
/// them gone.
#ifndef QUILLET_SHORTHAND_H
#define QUILLET_SHORTHAND_H

#include <Quillet/AddToCallStack.h>
#include <Quillet/Export.h>
#include <Quillet/Field.h>
#include <Quillet/Levels.h>
#include <Quillet/Logging.h>
#include <Quillet/detail/NoDestructor.h>
#include <Quillet/detail/RateLimit.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Quillet {
namespace detail {

/// A number no other call site of the process has (never 0).
QUILLET_API std::uint64_t newCallSiteID();

/// The fixed part of one call site's position, built on first use and kept
/// until the process ends. Its names never change, so the library need not
/// compare them again when the same site writes twice in a row; the number
/// tells sites apart even when one takes the place of an unloaded one.
class CallSite {
public:
    CallSite(const char* fileName, const char* funcName)
        : mFileName(fileName), mFuncName(funcName), mID(newCallSiteID()) {}
    const std::string& FileName() const { return *mFileName; }
    const std::string& FuncName() const { return *mFuncName; }
    std::uint64_t ID() const { return mID; }

private:
    NoDestructor<std::string> mFileName;
    NoDestructor<std::string> mFuncName;
    std::uint64_t mID;
};

/// writeMessage with the site's names, which the site keeps unchanged.
QUILLET_API void writeFromCallSite(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                                   std::string_view message);
/// The same, carrying the write's own fields.
QUILLET_API void writeFromCallSite(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                                   std::string_view message, const Field* fields,
                                   std::size_t fieldCount);
/// The fields of QUILLET_LOG_FIELDS, for the call above.
inline void writeFieldsFromCallSite(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                                    std::string_view message, std::initializer_list<Field> fields) {
    writeFromCallSite(site, lineNo, level, message, fields.begin(), fields.size());
}
/// writeFromCallSite, the text followed by " [K suppressed]" for K > 0.
QUILLET_API void writeLimited(const CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                              std::string_view message, std::uint64_t suppressed);
static_assert(std::is_trivially_destructible<CallSite>::value,
              "a static call site registers nothing to run at exit");

/// Collects one message's text and writes it when the full expression ends.
class StreamMessage {
public:
    StreamMessage(const CallSite& site, std::uint32_t lineNo, std::uint32_t level)
        : mSite(site), mLineNo(lineNo), mLevel(level) {}
    StreamMessage(const StreamMessage&) = delete;
    StreamMessage& operator=(const StreamMessage&) = delete;
    /// A device's exception reaches the caller, as with writeMessage.
    ~StreamMessage() noexcept(false) { writeFromCallSite(mSite, mLineNo, mLevel, mStream.str()); }
    std::ostream& Stream() { return mStream; }

private:
    const CallSite& mSite;
    std::uint32_t mLineNo;
    std::uint32_t mLevel;
    std::ostringstream mStream;
};

/// The text of QUILLET_LOG as a view, so that a literal costs no std::string:
/// a view of a std::string or an array, an empty view for a null pointer, a
/// wide text converted to UTF-8, and a std::string for anything else that
/// converts to one.
template <typename Text>
auto TextView(const Text& text) {
    if constexpr (std::is_convertible_v<const Text&, const wchar_t*>) {
        const wchar_t* wide = text;
        return wide != nullptr ? toUtf8(wide) : std::string();
    } else if constexpr (std::is_convertible_v<const Text&, std::wstring_view>) {
        return toUtf8(std::wstring_view(text));
    } else if constexpr (std::is_pointer_v<Text>) {
        return ViewOf(text);
    } else if constexpr (std::is_convertible_v<const Text&, std::string_view>) {
        return std::string_view(text);
    } else {
        return std::string(text);
    }
}

}  // namespace detail
}  // namespace Quillet

// The macro bodies are indented by four, as the code around them.
// clang-format off
#define QUILLET_DETAIL_CONCAT_(a, b) a##b
#define QUILLET_DETAIL_CONCAT(a, b) QUILLET_DETAIL_CONCAT_(a, b)

/// Writes `text`, built by the expression that follows, from one call site;
/// used by QUILLET_LOG and QUILLET_LOGF once the level has been found enabled.
#define QUILLET_DETAIL_WRITE(level, text)                                                  \
    do {                                                                                   \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};         \
        ::Quillet::detail::writeFromCallSite(quilletSite_, __LINE__, (level), (text));     \
    } while (false)

/// Whether a level passes QUILLET_MIN_LEVEL. A constant expression for a
/// const variable with a constant level, so the compiler drops what it guards.
#if defined(QUILLET_MIN_LEVEL)
#  define QUILLET_DETAIL_COMPILED_IN(levelVariable)                                      \
    ((levelVariable) >= static_cast<std::uint32_t>(QUILLET_MIN_LEVEL))
#else
#  define QUILLET_DETAIL_COMPILED_IN(levelVariable) true
#endif

/// The guard of every logging macro: evaluates the level once into
/// quilletLevel_ and runs the statement that follows only for a level that is
/// compiled in and that a device takes. An if with an empty branch and an
/// else, so that an else after the macro's statement finds the caller's if.
#define QUILLET_DETAIL_IF_LEVEL(level)                                                   \
    if (const std::uint32_t quilletLevel_ = (level);                                     \
        !(QUILLET_DETAIL_COMPILED_IN(quilletLevel_) &&                                   \
          ::Quillet::isLevelEnabled(quilletLevel_))) {                                   \
    } else

/// The decision of one rate-limited site: quilletSuppressed_ holds what it
/// returned, and the statement that follows runs only for a message let
/// through. The site's count is a static of its own lambda, so that it is
/// one per call site also where a macro is used twice on one line.
#define QUILLET_DETAIL_IF_LET_THROUGH(decision, limit)                                   \
    if (const std::uint64_t quilletSuppressed_ =                                         \
            []() -> ::Quillet::detail::RateLimit& {                                      \
                static ::Quillet::detail::RateLimit quilletLimit_;                       \
                return quilletLimit_;                                                    \
            }().decision(limit);                                                         \
        quilletSuppressed_ == ::Quillet::detail::RateLimit::kHeldBack) {                 \
    } else

#define QUILLET_DETAIL_WRITE_LIMITED(level, text)                                        \
    do {                                                                                 \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};       \
        ::Quillet::detail::writeLimited(quilletSite_, __LINE__, (level), (text),         \
                                        quilletSuppressed_);                             \
    } while (false)

#define QUILLET_DETAIL_LOG_LIMITED(level, decision, limit, text)                         \
    QUILLET_DETAIL_IF_LEVEL(level)                                                       \
    QUILLET_DETAIL_IF_LET_THROUGH(decision, limit)                                       \
    QUILLET_DETAIL_WRITE_LIMITED(quilletLevel_, ::Quillet::detail::TextView(text))

#define QUILLET_LOG_EVERY_N(level, n, text)                                              \
    QUILLET_DETAIL_LOG_LIMITED(level, EveryN, n, text)
#define QUILLET_LOG_FIRST_N(level, n, text)                                              \
    QUILLET_DETAIL_LOG_LIMITED(level, FirstN, n, text)
#define QUILLET_LOG_EVERY_MS(level, milliseconds, text)                                  \
    QUILLET_DETAIL_LOG_LIMITED(level, EveryMilliseconds, milliseconds, text)

#define QUILLET_LOG(level, text)                                                         \
    QUILLET_DETAIL_IF_LEVEL(level)                                                       \
    QUILLET_DETAIL_WRITE(quilletLevel_, ::Quillet::detail::TextView(text))

#define QUILLET_LOG_FIELDS(level, text, ...)                                             \
    QUILLET_DETAIL_IF_LEVEL(level)                                                       \
    do {                                                                                 \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};       \
        ::Quillet::detail::writeFieldsFromCallSite(quilletSite_, __LINE__, quilletLevel_, \
                                                   ::Quillet::detail::TextView(text),    \
                                                   {__VA_ARGS__});                       \
    } while (false)

#define QUILLET_STREAM(level)                                                              \
    QUILLET_DETAIL_IF_LEVEL(level)                                                         \
    ::Quillet::detail::StreamMessage(                                                      \
        [](const char* quilletFunc_) -> const ::Quillet::detail::CallSite& {               \
            static const ::Quillet::detail::CallSite quilletSite_{__FILE__, quilletFunc_}; \
            return quilletSite_;                                                           \
        }(__func__),                                                                       \
        __LINE__, quilletLevel_)                                                           \
        .Stream()

#define QUILLET_SCOPE()                                                                   \
    static const ::Quillet::detail::CallSite QUILLET_DETAIL_CONCAT(quilletScopeSite_,     \
                                                                   __LINE__){__FILE__,    \
                                                                             __func__};   \
    const ::Quillet::AddToCallStack QUILLET_DETAIL_CONCAT(quilletScope_, __LINE__)(        \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FileName(),                     \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FuncName(), __LINE__)

#define QUILLET_SCOPE_FIELDS(...)                                                         \
    static const ::Quillet::detail::CallSite QUILLET_DETAIL_CONCAT(quilletScopeSite_,     \
                                                                   __LINE__){__FILE__,    \
                                                                             __func__};   \
    const ::Quillet::AddToCallStack QUILLET_DETAIL_CONCAT(quilletScope_, __LINE__)(        \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FileName(),                     \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FuncName(), __LINE__,           \
        {__VA_ARGS__})
// clang-format on

#endif
