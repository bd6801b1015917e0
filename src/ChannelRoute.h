// Internal: where a message goes, as a list of devices kept ready for it.
//
// Every message travels one route: the manager's route for messages of no
// channel (the devices that select no channels), or its channel's (the
// devices whose selection takes the channel, and those that select none).
// Each list is immutable, in registration order, and replaced whole by the
// device table under its mutex whenever a device, a selection or the set of
// channels changes; a write only reads the list it is given.
#ifndef QUILLET_SRC_CHANNELROUTE_H
#define QUILLET_SRC_CHANNELROUTE_H

#include <Quillet/AbstractLoggingDevice.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {
namespace detail {

using Devices = std::vector<AbstractLoggingDevice*>;

/// The list of a route that no device has joined yet; never deleted.
inline const Devices kNoDevices;

struct Route {
    Route() = default;
    explicit Route(std::string channelName)
        : name(std::move(channelName)), isChannel(true), view(name) {}
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    /// Never null.
    std::atomic<const Devices*> devices{&kNoDevices};
    const std::string name;
    const bool isChannel = false;
    /// The name as messages carry it: empty for messages of no channel.
    const std::string_view view;
};

/// A channel's state: its route and its level range.
struct ChannelState {
    explicit ChannelState(std::string name) : route(std::move(name)) {}
    Route route;
    std::atomic<std::uint32_t> lowest{0};
    std::atomic<std::uint32_t> highest{std::numeric_limits<std::uint32_t>::max()};
};

/// Whether a device selecting `prefixes` takes the route's messages: with no
/// selection, every message; with one, a channel equal to a prefix or below
/// it ("a" takes "a" and "a.b", not "ab"), compared as plain bytes.
inline bool Selects(const std::vector<std::string>& prefixes, const Route& route) {
    if (prefixes.empty()) {
        return true;
    }
    if (!route.isChannel) {
        return false;
    }
    const std::string& name = route.name;
    for (const std::string& prefix : prefixes) {
        if (name.size() == prefix.size()
                ? name == prefix
                : name.size() > prefix.size() && name[prefix.size()] == '.' &&
                      name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace Quillet

#endif
