// Internal: the manager's device list, read by flushAllDevices. Declared with
// the manager (LoggingManager.h, which befriends it), defined beside it.
#ifndef QUILLET_SRC_REGISTEREDDEVICES_H
#define QUILLET_SRC_REGISTEREDDEVICES_H

#include <Quillet/LoggingManager.h>

#endif
