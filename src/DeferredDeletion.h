// Internal: deleting removed devices only once no output can reach them, in
// the single-thread mode.
//
// A device may remove itself or others from inside its own output: during the
// manager's walk over the devices, or while the device base writes out its
// buffer because a switch changed or the device ends. Such a device is
// marked and left out of the published list at once, and deleted only when
// the outermost output has returned, exactly once; until then it receives
// nothing more and cannot be registered again. A list replaced during an
// output, which a walk may still be going through, waits in the same way.
#ifndef QUILLET_SRC_DEFERREDDELETION_H
#define QUILLET_SRC_DEFERREDDELETION_H

#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillet {
namespace detail {

class DeferredDeletion {
public:
    DeferredDeletion() = default;
    DeferredDeletion(const DeferredDeletion&) = delete;
    DeferredDeletion& operator=(const DeferredDeletion&) = delete;

    void Enter() { ++mDepth; }
    /// Ends one level; the outermost deletes what was retired meanwhile.
    void Leave() {
        if (--mDepth == 0 && !(mLists.empty() && mDevices.empty())) {
            _DeleteRetired();
        }
    }

    /// Room for `lists` more retired lists and `count` devices, so that
    /// Retire cannot fail once the list has changed.
    void Reserve(std::size_t count, std::size_t lists = 1);
    /// Deletes the list and then the devices in order: at once when no
    /// output runs, otherwise once the outermost output has returned.
    void Retire(const std::vector<AbstractLoggingDevice*>* list,
                AbstractLoggingDevice* const* devices, std::size_t count) noexcept;
    /// Removed, but not yet deleted.
    bool IsPendingDeletion(const AbstractLoggingDevice* device) const;

private:
    void _DeleteRetired();

    std::uint32_t mDepth = 0;
    std::vector<const std::vector<AbstractLoggingDevice*>*> mLists;
    std::vector<AbstractLoggingDevice*> mDevices;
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

/// The live single-thread manager's deferred deletion; null before the
/// manager exists and once it has started to end (then removal does nothing,
/// so there is nothing to defer). Set only by the manager.
QUILLET_LOCAL extern DeferredDeletion* gLiveDeletion;
/// Inline: every unbuffered write asks for it.
inline DeferredDeletion* LiveDeletion() { return gLiveDeletion; }

}  // namespace detail
}  // namespace Quillet

#endif
