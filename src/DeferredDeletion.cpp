#include "DeferredDeletion.h"

#include <algorithm>

namespace Quillet {
namespace detail {

void DeferredDeletion::_DeleteRemoved() {
    mDevices.remove(nullptr);
    // Taken out first: a destructor may itself write, and so start and end
    // an output of its own.
    std::vector<AbstractLoggingDevice*> removed;
    removed.swap(mRemoved);
    for (AbstractLoggingDevice* device : removed) {
        delete device;
    }
}

void DeferredDeletion::Remove(DeviceList::iterator entry) {
    AbstractLoggingDevice* device = *entry;
    if (mDepth > 0) {
        // A walk may be standing on this entry, or the device may be running
        // its own output right now. Noted before it is unlinked, so that a
        // failure to note it leaves it registered rather than lost.
        mRemoved.push_back(device);
        *entry = nullptr;
        return;
    }
    mDevices.erase(entry);
    delete device;
}

bool DeferredDeletion::IsPendingDeletion(const AbstractLoggingDevice* device) const {
    return std::find(mRemoved.begin(), mRemoved.end(), device) != mRemoved.end();
}

}  // namespace detail
}  // namespace Quillet
