// applyLevelsFromEnvironment: level ranges for devices from one variable.
//
//   QUILLET_LEVELS="*=warning,file=debug,console=info-error,net=300-"
//
// The entries are read once and checked as a whole before any is applied;
// the usable ones are applied in order to the devices registered now and kept
// for those registered later. Nothing is printed: what could not be used is
// described in the returned text, one line per entry.
#include <Quillet/Levels.h>
#include <Quillet/Logging.h>

#include "ChannelRoute.h"
#include "ConcurrentManager.h"
#include "LevelsFromEnvironment.h"
#include "LiveManager.h"
#include "RegisteredDevices.h"

#include <Quillet/detail/NoDestructor.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

namespace {

struct LevelEntry {
    bool everyDevice = false;
    /// A channel's entry: `device` is the channel's name.
    bool isChannel = false;
    std::string device;
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0;

    bool Matches(const std::string& name) const {
        return !isChannel && (everyDevice || device == name);
    }
    /// The channel itself and the channels below it.
    bool MatchesChannel(const detail::Route& route) const {
        return isChannel && detail::Selects({device}, route);
    }
};

// What applyLevelsFromEnvironment kept, for the devices registered later.
// Never destroyed: devices are still registered while static objects end.
struct KeptEntries {
    std::mutex mutex;
    std::vector<LevelEntry> entries;  // guarded by mutex
    std::atomic<bool> any{false};
};

KeptEntries& Kept() {
    static detail::NoDestructor<KeptEntries> kept;
    return *kept;
}

constexpr std::string_view kSpaces = " \t";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

bool SameLetters(std::string_view text, std::string_view upperCase) {
    if (text.size() != upperCase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upperCase[i]) {
            return false;
        }
    }
    return true;
}

// A bound, never empty: a decimal number that fits 32 bits, or a standard
// level's name in any case. An empty string when it is one, else why not.
std::string ParseBound(std::string_view text, std::uint32_t& bound) {
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        std::uint64_t value = 0;
        for (const char digit : text) {
            value = value * 10 + static_cast<std::uint64_t>(digit - '0');
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return "level number too large (the largest is 4294967295)";
            }
        }
        bound = static_cast<std::uint32_t>(value);
        return {};
    }
    for (std::uint32_t level = Level::Trace; level <= Level::Emergency; level += 100) {
        if (SameLetters(text, levelName(level))) {
            bound = level;
            return {};
        }
    }
    return "unknown level";
}

// The entry as a quoted ASCII string: bytes outside printable ASCII as \xNN,
// and a long entry cut short, so a description is safe to print anywhere.
std::string Quoted(std::string_view entry) {
    constexpr std::size_t kMaxShown = 64;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (std::size_t i = 0; i < entry.size() && i < kMaxShown; ++i) {
        const auto byte = static_cast<unsigned char>(entry[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            quoted += static_cast<char>(byte);
        } else {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xF];
        }
    }
    if (entry.size() > kMaxShown) {
        quoted += "...";
    }
    return quoted + "\"";
}

// One entry, DEVICE=LOW[-[HIGH]] or *=LOW[-[HIGH]]; an empty string when it
// is usable, else why not.
std::string ParseEntry(std::string_view text, LevelEntry& entry) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return "no '=' between a device and its levels";
    }
    const std::string_view device = Trimmed(text.substr(0, equals));
    const std::string_view levels = Trimmed(text.substr(equals + 1));
    if (device.empty()) {
        return "no device name before '='";
    }
    constexpr std::string_view kChannel = "channel:";
    if (device.substr(0, kChannel.size()) == kChannel) {
        entry.isChannel = true;
        entry.device = std::string(device.substr(kChannel.size()));
        if (entry.device.empty()) {
            return "no channel name after 'channel:'";
        }
    } else {
        entry.everyDevice = device == "*";
        entry.device = std::string(device);
    }
    const std::size_t dash = levels.find('-');
    const std::string_view low = Trimmed(levels.substr(0, dash));
    if (low.empty()) {
        return "the lowest level is missing";
    }
    std::string why = ParseBound(low, entry.lowest);
    if (!why.empty()) {
        return why + " " + Quoted(low) + " as the lowest level";
    }
    entry.highest = std::numeric_limits<std::uint32_t>::max();
    if (dash == std::string_view::npos) {
        return {};
    }
    const std::string_view high = Trimmed(levels.substr(dash + 1));
    if (high.empty()) {
        return {};  // LOW- : LOW and above, as LOW alone
    }
    why = ParseBound(high, entry.highest);
    if (!why.empty()) {
        return why + " " + Quoted(high) + " as the highest level";
    }
    if (entry.lowest > entry.highest) {
        return "reversed bounds: the lowest level is above the highest";
    }
    return {};
}

void Apply(const LevelEntry& entry, AbstractLoggingDevice& device, const std::string& name) {
    if (entry.Matches(name)) {
        device.SetLevelRange(entry.lowest, entry.highest);
    }
}

void ApplyToChannel(const LevelEntry& entry, detail::ChannelState& channel) {
    if (entry.MatchesChannel(channel.route)) {
        channel.lowest.store(entry.lowest, std::memory_order_relaxed);
        channel.highest.store(entry.highest, std::memory_order_relaxed);
    }
}

// The channels and the devices registered now, each given the entries in order. In
// thread-safe mode the manager keeps each device alive while it is visited.
void ApplyToRegistered(const std::vector<LevelEntry>& entries) {
    const auto visit = [&entries](AbstractLoggingDevice& device) {
        const std::string name = device.Name();
        for (const LevelEntry& entry : entries) {
            Apply(entry, device, name);
        }
    };
    detail::WithManager([&entries](auto& manager) {
        manager.ForEachChannel([&entries](detail::ChannelState& channel) {
            for (const LevelEntry& entry : entries) {
                ApplyToChannel(entry, channel);
            }
        });
    });
    if (LoggingManager* manager = detail::LiveManager()) {
        // A copy: SetLevelRange does not change the list, but keeps nothing of it either.
        for (AbstractLoggingDevice* device : detail::RegisteredDevices(*manager)) {
            visit(*device);
        }
    } else if (detail::ConcurrentManager* shared = detail::gConcurrentManager) {
        shared->ForEachDevice(visit);
    }
}

}  // namespace

std::string applyLevelsFromEnvironment(const char* variable) {
    const char* value = variable != nullptr ? std::getenv(variable) : nullptr;
    if (value == nullptr || *value == '\0') {
        return {};
    }
    const std::string_view list(value);
    std::vector<LevelEntry> entries;
    std::string problems;
    std::size_t number = 0;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        const std::string_view text = Trimmed(list.substr(start, comma - start));
        start = comma + 1;
        ++number;
        if (text.empty()) {
            continue;  // a stray comma: nothing to use, nothing lost
        }
        LevelEntry entry;
        const std::string why = ParseEntry(text, entry);
        if (why.empty()) {
            entries.push_back(std::move(entry));
            continue;
        }
        if (!problems.empty()) {
            problems += '\n';
        }
        problems += std::string(variable) + " entry " + std::to_string(number) + " " +
                    Quoted(text) + ": " + why;
    }
    if (entries.empty()) {
        return problems;
    }
    {
        KeptEntries& kept = Kept();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        kept.entries.insert(kept.entries.end(), entries.begin(), entries.end());
        kept.any.store(true, std::memory_order_release);
    }
    // Outside the kept entries' lock: a device registered meanwhile may get
    // these twice, which leaves it as once.
    ApplyToRegistered(entries);
    return problems;
}

void detail::ApplyKeptLevels(AbstractLoggingDevice& device) {
    KeptEntries& kept = Kept();
    if (!kept.any.load(std::memory_order_acquire)) {
        return;
    }
    // Applied outside the lock: a device's switch may deliver messages, and
    // their devices' output may register another device.
    std::vector<LevelEntry> entries;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        entries = kept.entries;
    }
    const std::string name = device.Name();
    for (const bool everyDevice : {true, false}) {
        for (const LevelEntry& entry : entries) {
            if (entry.everyDevice == everyDevice) {
                Apply(entry, device, name);
            }
        }
    }
}

}  // namespace Quillet

namespace Quillet {

void detail::ApplyKeptLevels(ChannelState& channel) {
    KeptEntries& kept = Kept();
    if (!kept.any.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(kept.mutex);
    for (const LevelEntry& entry : kept.entries) {
        ApplyToChannel(entry, channel);
    }
}

}  // namespace Quillet
