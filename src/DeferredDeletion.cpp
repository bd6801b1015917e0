#include "DeferredDeletion.h"

#include <algorithm>
#include <utility>

namespace Quillet {
namespace detail {

void DeferredDeletion::_DeleteRetired() {
    // Taken out first: a destructor may itself write, and so start and end
    // an output of its own, or remove devices.
    std::vector<const std::vector<AbstractLoggingDevice*>*> lists;
    lists.swap(mLists);
    std::vector<AbstractLoggingDevice*> devices;
    devices.swap(mDevices);
    for (const auto* list : lists) {
        delete list;
    }
    for (AbstractLoggingDevice* device : devices) {
        delete device;
    }
}

void DeferredDeletion::Reserve(std::size_t count, std::size_t lists) {
    mLists.reserve(mLists.size() + lists);
    mDevices.reserve(mDevices.size() + count);
}

void DeferredDeletion::Retire(const std::vector<AbstractLoggingDevice*>* list,
                              AbstractLoggingDevice* const* devices, std::size_t count) noexcept {
    if (mDepth > 0) {
        // A walk may be going through the list, or a device may be running
        // its own output right now. Reserve made the room.
        mLists.push_back(list);
        mDevices.insert(mDevices.end(), devices, devices + count);
        return;
    }
    delete list;
    for (std::size_t i = 0; i < count; ++i) {
        delete devices[i];
    }
}

bool DeferredDeletion::IsPendingDeletion(const AbstractLoggingDevice* device) const {
    return std::find(mDevices.begin(), mDevices.end(), device) != mDevices.end();
}

}  // namespace detail
}  // namespace Quillet
