#include <Quillet/Channel.h>

#include "AcceptedLevels.h"
#include "ChannelRoute.h"
#include "LevelsFromEnvironment.h"
#include "LiveManager.h"

#include <atomic>
#include <utility>

namespace Quillet {

using detail::WithManager;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

Channel::Channel(std::string name) : mState(new detail::ChannelState(std::move(name))) {
    try {
        detail::ApplyKeptLevels(*mState);
        WithManager([this](auto& manager) { manager.AddChannel(*mState); });
    } catch (...) {
        delete mState;
        throw;
    }
}

Channel::~Channel() {
    WithManager([this](auto& manager) { manager.RemoveChannel(*mState); });
    // Left joined only where no manager serves any more: its list is its own.
    const detail::Devices* list = mState->route.devices.load(kRelaxed);
    if (list != &detail::kNoDevices) {
        delete list;
    }
    delete mState;
}

const std::string& Channel::Name() const { return mState->route.name; }

void Channel::SetLevelRange(std::uint32_t lowest, std::uint32_t highest) {
    mState->lowest.store(lowest, kRelaxed);
    mState->highest.store(highest, kRelaxed);
}

std::uint32_t Channel::LowestLevel() const { return mState->lowest.load(kRelaxed); }

std::uint32_t Channel::HighestLevel() const { return mState->highest.load(kRelaxed); }

// What the manager published covers the switch and the end, as for
// isLevelEnabled; in the single-thread mode the channel's own list says
// whether a device could take it at all.
bool Channel::IsLevelEnabled(std::uint32_t level) const {
    const detail::ChannelState& state = *mState;
    if (level < state.lowest.load(kRelaxed) || level > state.highest.load(kRelaxed) ||
        !detail::IsAccepted(level)) {
        return false;
    }
    if (const detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        return shared->RouteIsLevelEnabled(state.route, level);
    }
    return !state.route.devices.load(kRelaxed)->empty();
}

void Channel::WriteMessage(std::string_view fileName, std::string_view funcName,
                           std::uint32_t lineNo, std::uint32_t level,
                           std::string_view message) const {
    if (!IsLevelEnabled(level)) {
        return;
    }
    WithManager([&](auto& manager) {
        manager.WriteRouted(mState->route, fileName, funcName, lineNo, level, message, 0);
    });
}

// The macros have asked IsLevelEnabled already.
void Channel::WriteFromCallSite(const detail::CallSite& site, std::uint32_t lineNo,
                                std::uint32_t level, std::string_view message) const {
    WithManager([&](auto& manager) {
        manager.WriteRouted(mState->route, site.FileName(), site.FuncName(), lineNo, level, message,
                            site.ID());
    });
}

}  // namespace Quillet
