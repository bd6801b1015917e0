/*
 * Sends log messages as syslog datagrams or as a TCP stream, opening the connection at the first
 * write, not in a constructor. A message goes from _WriteMessage to State::Send, which asks the
 * back-off whether to try, cuts the text to the byte limit and sets one deadline. SendWithin then
 * connects if needed, and SendOnce puts the text on the socket. A message that cannot be sent is
 * counted as dropped and not kept. The setters and getters reach the shared State inside _Locked.
 */
#include <Quillet/SyslogLogger.h>

#include "SendBackOff.h"
#include "SyslogFrameCut.h"
#include "platform/MessageSocket.h"

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace Quillet {

namespace {
constexpr std::uint32_t kDefaultTimeout = 1000;
// rsyslog's default limit; syslog-ng's is 65536.
constexpr std::size_t kDefaultMaxMessageBytes = 8192;
}  // namespace

struct SyslogLogger::State {
    enum class Kind { Local, Udp, Tcp };
    Kind kind = Kind::Local;
    std::vector<detail::SocketAddress> addresses;  // resolved once; empty if that failed
    detail::MessageSocket socket;
    std::uint32_t timeout = kDefaultTimeout;
    std::uint64_t dropped = 0;
    // Connect moves this to the address that worked, so a later reconnect starts there instead of
    // going through dead addresses again.
    std::size_t preferred = 0;  // the address to try first
    std::size_t maxMessageBytes = kDefaultMaxMessageBytes;
    std::uint64_t truncated = 0;
    detail::SendBackOff backOff;

    // If the path gives no address, the list stays empty and later sends are counted as dropped.
    // Closing the socket makes the next send connect to the new path; an open one would be reused
    // with the old peer.
    void SetLocalPath(const std::string& path) {
        addresses.clear();
        detail::SocketAddress address;
        if (detail::localDatagramAddress(path, address)) addresses.push_back(address);
        socket.Close();
    }

    bool Connect(detail::Deadline deadline) {
        // Starts at the preferred address and wraps round: with three addresses and preferred 2
        // the order is 2, 0, 1. An empty list skips the loop, so the modulo never divides by zero.
        for (std::size_t tried = 0; tried < addresses.size(); ++tried) {
            const std::size_t index = (preferred + tried) % addresses.size();
            if (socket.Connect(addresses[index], deadline)) {
                preferred = index;
                return true;
            }
            // Tested after an attempt, so even a timeout of 0 tries one address.
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        return false;
    }

    detail::SendStatus SendOnce(std::string_view text, detail::Deadline deadline) {
        if (kind != Kind::Tcp) return socket.Send(text.data(), text.size(), deadline);
        // Octet counting: the frame is the length, a blank and the text.
        const std::string length = std::to_string(text.size()) + ' ';
        const detail::SendStatus status = socket.Send(length.data(), length.size(), deadline);
        if (status != detail::SendStatus::Sent) return status;
        return socket.Send(text.data(), text.size(), deadline);
    }

    void Send(std::string_view text) {
        const auto start = std::chrono::steady_clock::now();
        if (!backOff.MayTry(start)) {
            ++dropped;
            return;
        }
        const std::size_t length = detail::syslogCutLength(text, maxMessageBytes);
        if (length < text.size()) {
            ++truncated;
            text = text.substr(0, length);
        }
        // Counted from the start of the call and shared by both attempts, so a retry gets only the
        // time that is left.
        const auto deadline = start + std::chrono::milliseconds(timeout);
        const bool sent = SendWithin(text, deadline);
        if (sent) {
            backOff.Succeeded();
            return;
        }
        ++dropped;
        const auto end = std::chrono::steady_clock::now();
        // The back-off also learns whether the failure used up the whole time allowed or came
        // early.
        backOff.Failed(end, end >= deadline);
    }

    bool SendWithin(std::string_view text, detail::Deadline deadline) {
        // A connection opened for an earlier message may have gone stale (a
        // daemon restarted, a peer closed): then one fresh attempt follows.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A write to a TCP connection the peer has closed can still be accepted locally and
            // then be lost, so this is tested before sending.
            if (kind == Kind::Tcp && socket.IsOpen() && socket.PeerHasClosed()) socket.Close();
            const bool reused = socket.IsOpen();
            if (!reused && !Connect(deadline)) break;
            const detail::SendStatus status = SendOnce(text, deadline);
            if (status == detail::SendStatus::Sent) return true;
            // Only a failure on a reused connection earns the second attempt; a fresh one that
            // fails, or another status, ends the write.
            if (status != detail::SendStatus::Failed || !reused) break;
            // On UDP the failure reports that the port refused an earlier
            // datagram: that one is lost, and the next address may be the
            // one that listens (a name such as localhost has ::1 and 127.0.0.1).
            if (kind == Kind::Udp) {
                ++dropped;
                if (!addresses.empty()) preferred = (preferred + 1) % addresses.size();
            }
        }
        return false;
    }
};

SyslogLogger::SyslogLogger(AbstractFormatter* formatter, const std::string& name)
    : AbstractLoggingDevice(formatter, name), mState(new State) {
    mState->SetLocalPath("/dev/log");
}

SyslogLogger::SyslogLogger(const std::string& host, std::uint16_t port, Transport transport,
                           AbstractFormatter* formatter, const std::string& name)
    : AbstractLoggingDevice(formatter, name), mState(new State) {
    const bool stream = transport == Transport::Tcp;
    mState->kind = stream ? State::Kind::Tcp : State::Kind::Udp;
    mState->addresses = detail::resolveAddresses(host, port, stream);
}

// Flushed here because mState and this class's _WriteMessage no longer exist once the base
// destructor runs.
SyslogLogger::~SyslogLogger() { _FlushBufferedMessages(); }

void SyslogLogger::SetSocketPath(const std::string& path) {
    _Locked([&]() QUILLET_REQUIRES(this) {
        // A logger made for a host ignores the path and keeps its resolved addresses.
        if (mState->kind == State::Kind::Local) mState->SetLocalPath(path);
    });
}

void SyslogLogger::SetTimeout(std::uint32_t milliSeconds) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->timeout = milliSeconds; });
}

std::uint32_t SyslogLogger::Timeout() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->timeout; });
}

std::uint64_t SyslogLogger::DroppedMessages() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->dropped; });
}

void SyslogLogger::SetMaxMessageBytes(std::size_t bytes) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->maxMessageBytes = bytes; });
}

std::size_t SyslogLogger::MaxMessageBytes() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->maxMessageBytes; });
}

std::uint64_t SyslogLogger::TruncatedMessages() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->truncated; });
}

void SyslogLogger::_WriteMessage(const std::string& text) { mState->Send(text); }

}  // namespace Quillet
