// Internal: the manager, unless it has already ended at process exit.
#ifndef QUILLET_SRC_LIVEMANAGER_H
#define QUILLET_SRC_LIVEMANAGER_H

#include <Quillet/LoggingManager.h>

namespace Quillet {
namespace detail {

// Null once the manager's destruction has begun: calls that arrive then (from
// a device's destructor, a guard or a static object's destructor) must not
// touch it, nor create it again.
LoggingManager* LiveManager();

}  // namespace detail
}  // namespace Quillet

#endif
