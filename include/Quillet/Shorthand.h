/// \file
/// Shorthand.h: macros that fill in the current file, function and line.
///
///   QUILLET_LOG(level, text);            writes text (a std::string or a literal)
///   QUILLET_STREAM(level) << "a = " << a; builds the text with a string stream and
///                                        writes it when the statement ends; while
///                                        logging is off, nothing after it is evaluated
///   QUILLET_SCOPE();                     marks the enclosing scope until it ends
///
/// File and function names are built once per call site, not once per call,
/// and never destroyed: a destructor that logs at process exit must not find
/// them gone.
#ifndef QUILLET_SHORTHAND_H
#define QUILLET_SHORTHAND_H

#include <Quillet/AddToCallStack.h>
#include <Quillet/Logging.h>
#include <Quillet/detail/NoDestructor.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace Quillet {
namespace detail {

/// The fixed part of one call site's position, built on first use and kept
/// until the process ends.
class CallSite {
public:
    CallSite(const char* fileName, const char* funcName)
        : mFileName(fileName), mFuncName(funcName) {}
    const std::string& FileName() const { return *mFileName; }
    const std::string& FuncName() const { return *mFuncName; }

private:
    NoDestructor<std::string> mFileName;
    NoDestructor<std::string> mFuncName;
};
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
    ~StreamMessage() noexcept(false) {
        writeMessage(mSite.FileName(), mSite.FuncName(), mLineNo, mLevel, mStream.str());
    }
    std::ostream& Stream() { return mStream; }

private:
    const CallSite& mSite;
    std::uint32_t mLineNo;
    std::uint32_t mLevel;
    std::ostringstream mStream;
};

/// Gives the stream expression the type void, to match the other branch.
struct DiscardStream {
    void operator&(std::ostream&) const {}
};

}  // namespace detail
}  // namespace Quillet

// The macro bodies are indented by four, as the code around them.
// clang-format off
#define QUILLET_DETAIL_CONCAT_(a, b) a##b
#define QUILLET_DETAIL_CONCAT(a, b) QUILLET_DETAIL_CONCAT_(a, b)

#define QUILLET_LOG(level, text)                                                         \
    do {                                                                                 \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};       \
        ::Quillet::writeMessage(quilletSite_.FileName(), quilletSite_.FuncName(), __LINE__, \
                                (level), (text));                                        \
    } while (false)

#define QUILLET_STREAM(level)                                                              \
    !::Quillet::isLoggingEnabled()                                                         \
        ? static_cast<void>(0)                                                             \
        : ::Quillet::detail::DiscardStream() &                                             \
              ::Quillet::detail::StreamMessage(                                            \
                  [](const char* quilletFunc_) -> const ::Quillet::detail::CallSite& {     \
                      static const ::Quillet::detail::CallSite quilletSite_{__FILE__,      \
                                                                            quilletFunc_}; \
                      return quilletSite_;                                                 \
                  }(__func__),                                                             \
                  __LINE__, (level))                                                       \
                  .Stream()

#define QUILLET_SCOPE()                                                                   \
    static const ::Quillet::detail::CallSite QUILLET_DETAIL_CONCAT(quilletScopeSite_,     \
                                                                   __LINE__){__FILE__,    \
                                                                             __func__};   \
    const ::Quillet::AddToCallStack QUILLET_DETAIL_CONCAT(quilletScope_, __LINE__)(        \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FileName(),                     \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).FuncName(), __LINE__)
// clang-format on

#endif
