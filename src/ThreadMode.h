// Internal: which of the two modes the process runs in.
//
// Set once, by enableThreadSafeLogging, while only one thread uses Quillet,
// and never cleared, so every other thread reads it after the thread that set
// it started them: a plain bool is enough, and the single-thread paths pay one
// test of it.
#ifndef QUILLET_SRC_THREADMODE_H
#define QUILLET_SRC_THREADMODE_H

#include <Quillet/Export.h>

namespace Quillet {
namespace detail {

QUILLET_LOCAL extern bool gThreadSafe;

}  // namespace detail
}  // namespace Quillet

#endif
