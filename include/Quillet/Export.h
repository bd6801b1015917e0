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

#endif
