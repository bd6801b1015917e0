// Export.h: the one switch between the shared library's own build and its clients.
//
// QUILLET_API marks every name that the shared library exports. The library
// is built with hidden visibility, so anything not marked stays internal.
#ifndef QUILLET_EXPORT_H
#define QUILLET_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(QUILLET_BUILDING_LIBRARY)
#    define QUILLET_API __declspec(dllexport)
#  else
#    define QUILLET_API __declspec(dllimport)
#  endif
#else
#  define QUILLET_API __attribute__((visibility("default")))
#endif

#endif
