// Internal: code to run around fork(), where the system has one.
#ifndef QUILLET_SRC_PLATFORM_FORKHANDLERS_H
#define QUILLET_SRC_PLATFORM_FORKHANDLERS_H

namespace Quillet {
namespace detail {

/// Runs prepare in the forking thread before a fork, then parent in the
/// parent or child in the child. Does nothing where there is no fork.
void RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace detail
}  // namespace Quillet

#endif
