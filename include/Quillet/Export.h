/// \file
/// Export.h: the one switch between the shared library's own build and its clients.
///
/// QUILLET_API marks every name that the shared library exports. The library
/// is built with hidden visibility, so anything not marked stays internal;
/// QUILLET_LOCAL keeps the private helpers of an exported class internal too.
#ifndef QUILLET_EXPORT_H
#define QUILLET_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(QUILLET_BUILDING_LIBRARY)
#    define QUILLET_API __declspec(dllexport)
#  else
#    define QUILLET_API __declspec(dllimport)
#  endif
#  define QUILLET_LOCAL
#else
#  define QUILLET_API __attribute__((visibility("default")))
#  define QUILLET_LOCAL __attribute__((visibility("hidden")))
#endif

/// QUILLET_PRINTF_FORMAT(formatIndex, firstArgument): the compiler checks a printf-style
/// function's arguments against its format (parameters counted from 1).
/// MinGW's C++ library formats as C99 does, not as the system's runtime.
#if defined(__MINGW32__)
#  define QUILLET_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#elif defined(__GNUC__) || defined(__clang__)
#  define QUILLET_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#  define QUILLET_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

#endif
