// Shorthand.h: macros that fill in the current file, function and line.
//
//   QUILLET_LOG(level, text);   writes text (a std::string or a string literal)
//   QUILLET_SCOPE();            marks the enclosing scope until it ends
//
// File and function names are built once per call site, not once per call.
#ifndef QUILLET_SHORTHAND_H
#define QUILLET_SHORTHAND_H

#include <Quillet/AddToCallStack.h>
#include <Quillet/Logging.h>

#include <string>

namespace Quillet {
namespace detail {

// The fixed part of one call site's position.
struct CallSite {
    std::string mFileName;
    std::string mFuncName;
};

}  // namespace detail
}  // namespace Quillet

#define QUILLET_DETAIL_CONCAT_(a, b) a##b
#define QUILLET_DETAIL_CONCAT(a, b) QUILLET_DETAIL_CONCAT_(a, b)

#define QUILLET_LOG(level, text)                                                         \
    do {                                                                                 \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};       \
        ::Quillet::writeMessage(quilletSite_.mFileName, quilletSite_.mFuncName, __LINE__, \
                                (level), (text));                                        \
    } while (false)

#define QUILLET_SCOPE()                                                                   \
    static const ::Quillet::detail::CallSite QUILLET_DETAIL_CONCAT(quilletScopeSite_,     \
                                                                   __LINE__){__FILE__,    \
                                                                             __func__};   \
    const ::Quillet::AddToCallStack QUILLET_DETAIL_CONCAT(quilletScope_, __LINE__)(        \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).mFileName,                     \
        QUILLET_DETAIL_CONCAT(quilletScopeSite_, __LINE__).mFuncName, __LINE__)

#endif
