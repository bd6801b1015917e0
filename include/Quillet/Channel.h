/// \file
/// Channel.h: a named source of messages with a level range of its own.
///
///   Quillet::Channel db("leveldb.db1");
///   db.SetLevelRange(Quillet::Level::Info, Quillet::Level::Emergency);
///   QUILLET_CLOG(db, Quillet::Level::Info, "opened");
///   QUILLET_CSTREAM(db, Quillet::Level::Warning) << "compaction took " << ms << " ms";
///
/// A message written through a channel carries its name (Message::mChannel)
/// and is offered only to the devices that take the channel: those that
/// select no channels, and those whose selection (AbstractLoggingDevice::
/// SetChannels) names the channel or a channel above it; "leveldb" takes
/// "leveldb.db1". The manager keeps each channel's list of devices ready,
/// so a write costs what its own devices cost, however many other devices
/// and channels there are.
///
/// Names are dot-separated parts by convention; any bytes are taken as given
/// and compared as plain strings. A message below or above the channel's
/// range is rejected at the call, before its text is built. QUILLET_LEVELS
/// entries `channel:NAME=LOW[-HIGH]` set the range of that channel and of the
/// channels below it, for channels made before or after they are applied.
///
/// A channel must outlive the writes through it: destroying one while
/// another thread writes through it is the caller's error, as for a device.
/// Channels may be made and destroyed from any thread in thread-safe mode.
#ifndef QUILLET_CHANNEL_H
#define QUILLET_CHANNEL_H

#include <Quillet/Export.h>
#include <Quillet/Logging.h>
#include <Quillet/Shorthand.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace Quillet {

namespace detail {
struct ChannelState;
}  // namespace detail

class QUILLET_API Channel {
public:
    explicit Channel(std::string name);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const std::string& Name() const;

    /// Accepts the levels from lowest to highest, both included; lowest >
    /// highest accepts none. Every level by default.
    void SetLevelRange(std::uint32_t lowest, std::uint32_t highest);
    std::uint32_t LowestLevel() const;
    std::uint32_t HighestLevel() const;

    /// Whether a write of the level would reach a device: within the
    /// channel's range, logging on, and a device of the channel taking it.
    bool IsLevelEnabled(std::uint32_t level) const;

    /// Writes one message through the channel, as writeMessage does for
    /// messages of no channel.
    void WriteMessage(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                      std::uint32_t level, std::string_view message) const;
    void WriteMessage(const char* fileName, const char* funcName, std::uint32_t lineNo,
                      std::uint32_t level, const char* message) const {
        WriteMessage(detail::ViewOf(fileName), detail::ViewOf(funcName), lineNo, level,
                     detail::ViewOf(message));
    }

    /// The macros' write, with the names the call site keeps.
    void WriteFromCallSite(const detail::CallSite& site, std::uint32_t lineNo, std::uint32_t level,
                           std::string_view message) const;

private:
    detail::ChannelState* mState;
};

namespace detail {

/// QUILLET_CSTREAM's text, written through the channel when the full expression ends.
class ChannelStreamMessage {
public:
    ChannelStreamMessage(const Channel& channel, const CallSite& site, std::uint32_t lineNo,
                         std::uint32_t level)
        : mChannel(channel), mSite(site), mLineNo(lineNo), mLevel(level) {}
    ChannelStreamMessage(const ChannelStreamMessage&) = delete;
    ChannelStreamMessage& operator=(const ChannelStreamMessage&) = delete;
    /// A device's exception reaches the caller.
    ~ChannelStreamMessage() noexcept(false) {
        mChannel.WriteFromCallSite(mSite, mLineNo, mLevel, mStream.str());
    }
    std::ostream& Stream() { return mStream; }

private:
    const Channel& mChannel;
    const CallSite& mSite;
    std::uint32_t mLineNo;
    std::uint32_t mLevel;
    std::ostringstream mStream;
};

}  // namespace detail
}  // namespace Quillet

// The macro bodies are indented by four, as the code around them.
// clang-format off
/// The guard of the channel macros: evaluates the channel and the level once
/// (quilletChannel_, quilletLevel_) and runs the statement that follows only
/// for a level compiled in that the channel would deliver.
#define QUILLET_DETAIL_IF_CHANNEL_LEVEL(channel, level)                                  \
    if (const ::Quillet::Channel& quilletChannel_ = (channel); false) {                  \
    } else if (const std::uint32_t quilletLevel_ = (level);                              \
               !(QUILLET_DETAIL_COMPILED_IN(quilletLevel_) &&                            \
                 quilletChannel_.IsLevelEnabled(quilletLevel_))) {                       \
    } else

/// Writes `text`, built by the expression that follows, through the channel.
#define QUILLET_DETAIL_CHANNEL_WRITE(text)                                               \
    do {                                                                                 \
        static const ::Quillet::detail::CallSite quilletSite_{__FILE__, __func__};       \
        quilletChannel_.WriteFromCallSite(quilletSite_, __LINE__, quilletLevel_, (text)); \
    } while (false)

#define QUILLET_CLOG(channel, level, text)                                               \
    QUILLET_DETAIL_IF_CHANNEL_LEVEL(channel, level)                                      \
    QUILLET_DETAIL_CHANNEL_WRITE(::Quillet::detail::TextView(text))

#define QUILLET_CSTREAM(channel, level)                                                    \
    QUILLET_DETAIL_IF_CHANNEL_LEVEL(channel, level)                                        \
    ::Quillet::detail::ChannelStreamMessage(                                               \
        quilletChannel_,                                                                   \
        [](const char* quilletFunc_) -> const ::Quillet::detail::CallSite& {               \
            static const ::Quillet::detail::CallSite quilletSite_{__FILE__, quilletFunc_}; \
            return quilletSite_;                                                           \
        }(__func__),                                                                       \
        __LINE__, quilletLevel_)                                                           \
        .Stream()
// clang-format on

#endif
