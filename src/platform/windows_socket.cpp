// The message sockets on Windows, through Winsock (MessageSocket.h). There
// are no Unix datagram sockets to a local syslog here.
#include "MessageSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace Quillet {
namespace detail {

namespace {

// Winsock is started once, on first use, and left running for the process.
bool WinsockStarted() {
    // The static is initialised once even when several threads arrive together. A failed start is
    // remembered as well and is not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

long RemainingMilliseconds(Deadline deadline) {
    // Rounded up: waking before the deadline would report a timeout too early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // A deadline already past gives 0, which makes select poll without waiting. The upper bound of
    // 1000000000 fits the 32-bit long of Windows.
    return static_cast<long>(std::clamp<long long>(left, 0, 1000LL * 1000 * 1000));
}

// Waits until the socket can be written (or has failed) or the deadline
// passes; true if it can be written.
bool WaitWritable(SOCKET handle, Deadline deadline) {
    const long left = RemainingMilliseconds(deadline);
    // Split into seconds and microseconds: 2500 ms become 2 and 500000.
    timeval wait{left / 1000, (left % 1000) * 1000};
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle, &writable);
    // Winsock reports a failed non-blocking connect in the third set, not as writable, so without
    // it a refused connection would wait out the whole deadline.
    FD_SET(handle, &failed);
    return select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(handle, &writable) &&
           !FD_ISSET(handle, &failed);
}

}  // namespace

std::vector<SocketAddress> resolveAddresses(const std::string& host, std::uint16_t port,
                                            bool stream) {
    std::vector<SocketAddress> addresses;
    if (!WinsockStarted()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    // The service is the port in digits, so no service name needs looking up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return addresses;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        SocketAddress address;
        address.family = each->ai_family;
        address.type = each->ai_socktype;
        address.protocol = each->ai_protocol;
        // The raw address is copied because freeaddrinfo releases the whole list below. The
        // resolver's order is kept.
        address.bytes.assign(reinterpret_cast<const char*>(each->ai_addr), each->ai_addrlen);
        addresses.push_back(std::move(address));
    }
    freeaddrinfo(found);
    return addresses;
}

bool localDatagramAddress(const std::string&, SocketAddress&) { return false; }

bool MessageSocket::Connect(const SocketAddress& address, Deadline deadline) {
    // The old socket goes first, and mHandle is set only at the end, so a failed attempt leaves
    // the object unconnected.
    Close();
    if (!WinsockStarted()) return false;
    const SOCKET handle = socket(address.family, address.type, address.protocol);
    if (handle == INVALID_SOCKET) return false;
    u_long nonBlocking = 1;
    // The socket stays non-blocking after connecting; Send and PeerHasClosed both depend on
    // getting WSAEWOULDBLOCK instead of hanging.
    bool connected = ioctlsocket(handle, FIONBIO, &nonBlocking) == 0;
    if (connected) {
        const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes.data());
        if (connect(handle, raw, static_cast<int>(address.bytes.size())) != 0) {
            // The error code is read straight after connect, before another Winsock call can
            // change it. Any code but "in progress" fails at once.
            connected = WSAGetLastError() == WSAEWOULDBLOCK && WaitWritable(handle, deadline);
            int error = 0;
            int errorLength = sizeof error;
            // Being writable shows only that the attempt has ended; the socket's own error value
            // tells how.
            if (connected && (getsockopt(handle, SOL_SOCKET, SO_ERROR,
                                         reinterpret_cast<char*>(&error), &errorLength) != 0 ||
                              error != 0)) {
                connected = false;
            }
        }
    }
    if (!connected) {
        closesocket(handle);
        return false;
    }
    mHandle = static_cast<std::intptr_t>(handle);
    mIsStream = address.type == SOCK_STREAM;
    return true;
}

SendStatus MessageSocket::Send(const char* data, std::size_t size, Deadline deadline) {
    if (mHandle == kNoHandle) return SendStatus::Failed;
    const auto handle = static_cast<SOCKET>(mHandle);
    std::size_t sent = 0;
    do {
        // The length parameter is an int, so a stream goes out in pieces of at most 1 GiB.
        const int piece = static_cast<int>(std::min<std::size_t>(size - sent, 1 << 30));
        const int result = send(handle, data + sent, piece, 0);
        if (result != SOCKET_ERROR) {
            sent += static_cast<std::size_t>(result);
            // One call sends one whole datagram, so there is no rest to send. A stream may accept
            // only part: 300 of 1000 bytes leave 700 for the next round.
            if (!mIsStream) return SendStatus::Sent;
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            if (WaitWritable(handle, deadline)) continue;
            if (mIsStream) Close();  // a cut frame must not be followed by another
            return SendStatus::TimedOut;
        }
        // The datagram was refused for its size, not the connection, so the socket stays open for
        // smaller ones.
        if (!mIsStream && (error == WSAEMSGSIZE || error == WSAENOBUFS)) {
            return SendStatus::TooLarge;
        }
        // After any other error the socket is dropped, and Send fails until Connect succeeds
        // again.
        Close();
        return SendStatus::Failed;
    } while (sent < size);
    return SendStatus::Sent;
}

bool MessageSocket::PeerHasClosed() {
    if (mHandle == kNoHandle) return true;
    char byte = 0;
    // Peeking leaves the byte in the queue. A result of 0 means the peer shut down in order;
    // WSAEWOULDBLOCK means the connection is open and idle.
    const int result = recv(static_cast<SOCKET>(mHandle), &byte, 1, MSG_PEEK);
    if (result > 0) return false;
    if (result == 0) return true;
    return WSAGetLastError() != WSAEWOULDBLOCK;
}

void MessageSocket::Close() {
    // Clearing the handle makes a second call do nothing, so a handle number that has since been
    // reused is not closed by mistake.
    if (mHandle != kNoHandle) {
        closesocket(static_cast<SOCKET>(mHandle));
        mHandle = kNoHandle;
    }
}

}  // namespace detail
}  // namespace Quillet
