// Internal: deleting removed devices only once no output can reach them, in
// the single-thread mode.
//
// A device may remove itself or others from inside its own output: during the
// manager's walk over the devices, or while the device base writes out its
// buffer because a switch changed or the device ends. Such a device is
// unlinked from the walk (its entry becomes null) and deleted only when the
// outermost output has returned, exactly once; until then it receives
// nothing more and cannot be registered again.
#ifndef QUILLET_SRC_DEFERREDDELETION_H
#define QUILLET_SRC_DEFERREDDELETION_H

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>

#include <cstdint>
#include <list>
#include <vector>

namespace Quillet {
namespace detail {

/// Registration order. Entries are null only while output runs.
using DeviceList = std::list<AbstractLoggingDevice*>;

class DeferredDeletion {
public:
    explicit DeferredDeletion(DeviceList& devices) : mDevices(devices) {}
    DeferredDeletion(const DeferredDeletion&) = delete;
    DeferredDeletion& operator=(const DeferredDeletion&) = delete;

    void Enter() { ++mDepth; }
    /// Ends one level; the outermost deletes the devices removed meanwhile.
    void Leave() {
        if (--mDepth == 0 && !mRemoved.empty()) {
            _DeleteRemoved();
        }
    }

    /// Unlinks the entry and deletes its device: at once when no output
    /// runs, otherwise once the outermost output has returned.
    void Remove(DeviceList::iterator entry);
    /// Removed, but not yet deleted.
    bool IsPendingDeletion(const AbstractLoggingDevice* device) const;

private:
    void _DeleteRemoved();

    DeviceList& mDevices;
    std::uint32_t mDepth = 0;
    std::vector<AbstractLoggingDevice*> mRemoved;
};

/// Marks one output (a write, or a device writing out its buffer) for its
/// lifetime. When the outermost ends, devices removed during it may be
/// deleted, the one that is running included: touch nothing of a device
/// after its scope has ended.
class OutputScope {
public:
    explicit OutputScope(DeferredDeletion* deletion) : mDeletion(deletion) {
        if (mDeletion != nullptr) {
            mDeletion->Enter();
        }
    }
    ~OutputScope() {
        if (mDeletion != nullptr) {
            mDeletion->Leave();
        }
    }
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

private:
    DeferredDeletion* mDeletion;
};

/// The live single-thread manager's deferred deletion; null before the manager exists and once it
/// has started to end (then removal does nothing, so there is nothing to
/// defer). Set only by the manager.
QUILLET_LOCAL extern DeferredDeletion* gLiveDeletion;
/// Inline: every unbuffered write asks for it.
inline DeferredDeletion* LiveDeletion() { return gLiveDeletion; }

}  // namespace detail
}  // namespace Quillet

#endif
