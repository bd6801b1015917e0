/// \file
/// Version.h: the version of these headers, for the preprocessor and for code.
///
/// QUILLET_VERSION is one integer that grows with every release:
/// QUILLET_VERSION_MAJOR * 10000 + QUILLET_VERSION_MINOR * 100 +
/// QUILLET_VERSION_PATCH (1.0.0 is 10000), so `#if QUILLET_VERSION >= 10100`
/// asks for 1.1.0 or later. versionString() is the version of the shared
/// library actually loaded, "MAJOR.MINOR.PATCH"; it equals these numbers when
/// headers and library come from the same release. The build checks that the
/// numbers here are the CMake project's version.
#ifndef QUILLET_VERSION_H
#define QUILLET_VERSION_H

#include <Quillet/Export.h>

#define QUILLET_VERSION_MAJOR 1
#define QUILLET_VERSION_MINOR 0
#define QUILLET_VERSION_PATCH 0
#define QUILLET_VERSION \
  (QUILLET_VERSION_MAJOR * 10000 + QUILLET_VERSION_MINOR * 100 + QUILLET_VERSION_PATCH)

namespace Quillet {

/// The loaded library's version, "MAJOR.MINOR.PATCH"; a string with static
/// storage, valid for the life of the process.
QUILLET_API const char* versionString();

}  // namespace Quillet

#endif
