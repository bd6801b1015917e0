// Entries too large for one datagram reach the journal in a sealed memory
// file whose descriptor goes over the socket (linux_journal.cpp).
#ifndef QUILLET_SRC_PLATFORM_SEALEDMEMORY_H
#define QUILLET_SRC_PLATFORM_SEALEDMEMORY_H

#include "MessageSocket.h"

#include <string>

namespace Quillet {
namespace detail {

/// Writes the entry into a new memory file, seals it against any change and
/// passes its descriptor over the connected datagram socket.
SendStatus sendInSealedMemory(MessageSocket& socket, const std::string& entry, Deadline deadline);

}  // namespace detail
}  // namespace Quillet

#endif
