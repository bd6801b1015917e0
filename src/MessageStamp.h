// Internal: the stamp every message gets, in one call to the platform layer.
#ifndef QUILLET_SRC_MESSAGESTAMP_H
#define QUILLET_SRC_MESSAGESTAMP_H

#include <Quillet/Message.h>

namespace Quillet {
namespace detail {

// Sets the local time and the process and thread ids, each exactly what
// getLocalDateTime, getCurrentProcessID and getCurrentThreadID would return.
void StampMessage(Message& record);

}  // namespace detail
}  // namespace Quillet

#endif
