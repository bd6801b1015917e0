// The message sockets on POSIX systems (MessageSocket.h).
#include "MessageSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Quillet {
namespace detail {

namespace {

#ifdef MSG_NOSIGNAL
// A peer that went away must not raise SIGPIPE in the client.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Milliseconds left until the deadline, at least 0, at most what poll takes.
int RemainingMilliseconds(Deadline deadline) {
    // Rounded up: waking before the deadline would report a timeout too early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // Past the deadline gives 0, which makes poll check once and return; a negative value would
    // make it wait for good. With 1.2 ms left the result is 2, and the upper bound of 1000000000
    // still fits an int.
    return static_cast<int>(std::clamp<long long>(left, 0, 1000LL * 1000 * 1000));
}

// Waits for the events or the deadline; false on a timeout or an error.
bool WaitFor(int handle, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{handle, events, 0};
        // The time left is worked out anew each round, so a wait broken by signals still ends at
        // the same deadline.
        const int ready = poll(&entry, 1, RemainingMilliseconds(deadline));
        // Also positive for an error or hang-up on the socket, so true only means that trying
        // again will not block: Connect reads SO_ERROR afterwards, Send calls send again.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

// Gives the addresses in the resolver's order, IPv4 and IPv6 alike, and an empty list when the
// lookup fails. No deadline applies here: getaddrinfo blocks for as long as it takes.
std::vector<SocketAddress> resolveAddresses(const std::string& host, std::uint16_t port,
                                            bool stream) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::vector<SocketAddress> addresses;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return addresses;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        SocketAddress address;
        address.family = each->ai_family;
        address.type = each->ai_socktype;
        address.protocol = each->ai_protocol;
        // Copied out, because freeaddrinfo releases what ai_addr points to.
        address.bytes.assign(reinterpret_cast<const char*>(each->ai_addr), each->ai_addrlen);
        addresses.push_back(std::move(address));
    }
    freeaddrinfo(found);
    return addresses;
}

bool localDatagramAddress(const std::string& path, SocketAddress& address) {
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // One byte stays free for the terminator: where sun_path has 108 bytes, as on Linux, 107 is
    // the longest path. On false, address is left untouched.
    if (path.empty() || path.size() >= sizeof local.sun_path) return false;
    std::memcpy(local.sun_path, path.data(), path.size());
    address.family = AF_UNIX;
    address.type = SOCK_DGRAM;
    address.protocol = 0;
    // Only the used part counts as the address: with sun_path at offset 2, "/dev/log" gives 2 + 8
    // + 1 = 11 bytes, the last being a zero from the cleared struct.
    address.bytes.assign(reinterpret_cast<const char*>(&local),
                         offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The old connection is closed first and mHandle set only at the end, so after a failure the
// object holds no socket.
bool MessageSocket::Connect(const SocketAddress& address, Deadline deadline) {
    Close();
    const int handle = socket(address.family, address.type, address.protocol);
    if (handle < 0) return false;
    // Non-blocking, so that connect and send return at once and the waiting is left to WaitFor,
    // which knows the deadline.
    if (fcntl(handle, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK) != 0) {
        close(handle);
        return false;
    }
#ifdef SO_NOSIGPIPE
    // Where send has no MSG_NOSIGNAL, the socket itself must not raise SIGPIPE.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes.data());
    const auto length = static_cast<socklen_t>(address.bytes.size());
    int result = connect(handle, raw, length);
    // An interrupted connect goes on in the background like one in progress, so its end is awaited
    // rather than connect called again.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        int error = 0;
        socklen_t errorLength = sizeof error;
        if (WaitFor(handle, POLLOUT, deadline) &&
            getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0) {
            result = 0;
        }
    }
    if (result != 0) {
        close(handle);
        return false;
    }
    mHandle = handle;
    mIsStream = address.type == SOCK_STREAM;
    return true;
}

// A datagram goes out whole in one send. A stream may take part of the data: if 4096 of 10000
// bytes are accepted, the next round offers the remaining 5904.
SendStatus MessageSocket::Send(const char* data, std::size_t size, Deadline deadline) {
    if (mHandle == kNoHandle) return SendStatus::Failed;
    const int handle = static_cast<int>(mHandle);
    std::size_t sent = 0;
    do {
        const ssize_t result = send(handle, data + sent, size - sent, kSendFlags);
        if (result >= 0) {
            sent += static_cast<std::size_t>(result);
            if (!mIsStream) return SendStatus::Sent;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (WaitFor(handle, POLLOUT, deadline)) continue;
            if (mIsStream) Close();  // a cut frame must not be followed by another
            return SendStatus::TimedOut;
        }
        // Only this datagram is refused; the socket stays open for the next one.
        if (!mIsStream && (errno == EMSGSIZE || errno == ENOBUFS)) return SendStatus::TooLarge;
        Close();
        return SendStatus::Failed;
    } while (sent < size);
    return SendStatus::Sent;
}

bool MessageSocket::PeerHasClosed() {
    if (mHandle == kNoHandle) return true;
    char byte = 0;
    for (;;) {
        // Peeking leaves the byte in the queue, and the call never waits.
        const ssize_t result = recv(static_cast<int>(mHandle), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (result > 0) return false;  // the peer wrote something; it is still there
        if (result == 0) return true;
        if (errno == EINTR) continue;
        // Nothing to read means the connection is open and quiet; other errors count as closed.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

void MessageSocket::Close() {
    // Forgetting the handle makes a second Close harmless; the number may by then belong to
    // another descriptor.
    if (mHandle != kNoHandle) {
        close(static_cast<int>(mHandle));
        mHandle = kNoHandle;
    }
}

}  // namespace detail
}  // namespace Quillet
