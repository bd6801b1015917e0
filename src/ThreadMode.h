// Internal: which of the two modes the process runs in.
//
// Set once, by enableThreadSafeLogging under the switch's mutex (threads that
// switch at once read it under that mutex too), before any other thread uses
// Quillet, and never cleared: so every other thread reads it after it was
// set, a plain bool is enough, and the single-thread paths pay one test of it.
#ifndef QUILLET_SRC_THREADMODE_H
#define QUILLET_SRC_THREADMODE_H

#include <Quillet/Export.h>

namespace Quillet {
namespace detail {

QUILLET_LOCAL extern bool gThreadSafe;

}  // namespace detail
}  // namespace Quillet

#endif
