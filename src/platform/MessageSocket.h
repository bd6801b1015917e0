// The sockets that carry formatted texts off the process: a small interface
// over the operating system's, one implementation per system (posix_socket.cpp,
// windows_socket.cpp). Every operation is bounded by a deadline and reports
// failure instead of printing or throwing.
#ifndef QUILLET_SRC_PLATFORM_MESSAGESOCKET_H
#define QUILLET_SRC_PLATFORM_MESSAGESOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quillet {
namespace detail {

using Deadline = std::chrono::steady_clock::time_point;

/// Where to connect: the system's socket address, kept as bytes.
struct SocketAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    std::string bytes;
};

/// The addresses of host:port from the system resolver, for datagrams or a
/// stream; empty if it could not be resolved.
std::vector<SocketAddress> resolveAddresses(const std::string& host, std::uint16_t port,
                                            bool stream);

/// A Unix datagram socket's address; false where there are none or the path
/// is too long for one.
bool localDatagramAddress(const std::string& path, SocketAddress& address);

enum class SendStatus {
    Sent,
    TimedOut,  ///< the deadline passed first; a stream is closed then
    TooLarge,  ///< too long for one datagram
    Failed,    ///< any other error; the socket is closed
};

/// One connected, non-blocking socket.
class MessageSocket {
public:
    MessageSocket() = default;
    ~MessageSocket() { Close(); }
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    /// Closes any previous connection, then connects before the deadline.
    bool Connect(const SocketAddress& address, Deadline deadline);
    /// A datagram socket sends the bytes as one datagram; a stream sends
    /// them all, or closes the connection.
    SendStatus Send(const char* data, std::size_t size, Deadline deadline);
    /// For a stream: whether the peer has closed its end (or reset it).
    bool PeerHasClosed();
    bool IsOpen() const { return mHandle != kNoHandle; }
    void Close();
    /// The system's handle, for the journal's file-descriptor passing.
    std::intptr_t Handle() const { return mHandle; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t mHandle = kNoHandle;
    bool mIsStream = false;
};

}  // namespace detail
}  // namespace Quillet

#endif
