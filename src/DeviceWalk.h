// Internal: one message offered to the devices, and the end of the process,
// written once for both modes.
//
// A write pushes its entry, opens its write scope on the mode's context (the
// process's in the single-thread mode, the writing thread's in thread-safe
// mode), stamps the kept record and walks the list it was given in
// registration order. The list is read inside the scope, so the mode's
// output mark keeps it and its devices alive for the walk. The Mode supplies:
//   Context                          what WriteScope needs (WriteScope.h)
//   const Devices* Begin(route, level) the route's list to walk, or null to stop
//   static bool Takes(device, record) not removed (and, where the mode needs
//                                    it, accepting) without the device's lock
//   void Offer(context, device, record) a call, or a lock / try-lock and defer
//   void Walked(context)             after the walk (deferred deliveries)
// and for the end:
//   bool StopAndWait()               switched off for good; false if another
//                                    thread may still hold a device
//   static void MarkRemoved(device)  before any device is deleted
//   void Ended()                     after the devices are deleted
#ifndef QUILLET_SRC_DEVICEWALK_H
#define QUILLET_SRC_DEVICEWALK_H

#include "BackgroundWriter.h"
#include "DeviceTable.h"
#include "MessageFields.h"
#include "MessageStamp.h"
#include "WriteScope.h"

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Message.h>

#include <cstdint>
#include <cstring>
#include <string_view>

// The walk is the whole of each mode's write: inlined there, since a call
// with its eight arguments measured 20 instructions a message.
#if defined(_MSC_VER)
#  define QUILLET_WALK_INLINE __forceinline
#else
#  define QUILLET_WALK_INLINE [[gnu::always_inline]] inline
#endif

namespace Quillet {
namespace detail {

/// `route`: the message's (ChannelRoute.h); `siteID`: the CallSite's whose
/// names these are, or 0.
template <typename Mode>
QUILLET_WALK_INLINE void WalkDevices(Mode& mode, typename Mode::Context& context,
                                     const Route& route, std::string_view fileName,
                                     std::string_view funcName, std::uint32_t lineNo,
                                     std::uint32_t level, std::string_view message,
                                     std::uint64_t siteID) {
    context.callStack.Push(fileName, funcName, lineNo, siteID);
    WriteScope<typename Mode::Context> write(context);
    const Devices* devices = mode.Begin(route, level);
    if (devices == nullptr) {
        return;
    }
    Message& kept = write.Record();
    // Sized, then copied: a text as long as the last one costs one copy and no
    // call into the string's general assignment. memmove, because nothing
    // stops a caller from passing the record's own text; an empty view may
    // have no data at all.
    kept.mMessage.resize(message.size());
    if (!message.empty()) {
        std::memmove(&kept.mMessage[0], message.data(), message.size());
    }
    kept.mLevel = level;
    kept.mCallStack = &context.callStack.Entries();
    kept.mChannel = route.view;
    AttachFields(context, kept, context.callStack);
    StampMessage(kept);

    // The list as it was read: a device registered during this walk waits for
    // the next message, which also keeps a device that registers another on
    // every write from looping; one removed during it is skipped by its mark.
    for (AbstractLoggingDevice* device : *devices) {
        if (Mode::Takes(*device, kept)) {
            mode.Offer(context, *device, kept);
        }
    }
    mode.Walked(context);
}

/// At process exit: the writer thread drained and joined, switched off, then
/// every device deleted in registration order, all unlinked and marked first.
template <typename Mode>
void EndDevices(Mode& mode, DeviceTable<Mode>& table) {
    background::Stop();
    const bool othersLeft = mode.StopAndWait();
    const Devices devices = table.Release();
    for (AbstractLoggingDevice* device : devices) {
        Mode::MarkRemoved(*device);
    }
    if (!othersLeft) {
        // A thread terminated inside an output (Windows ends the other
        // threads before the library's statics) may hold a device's lock for
        // good: the devices are left as they are rather than waited for.
        return;
    }
    for (AbstractLoggingDevice* device : devices) {
        delete device;
    }
    mode.Ended();
}

}  // namespace detail
}  // namespace Quillet

#endif
