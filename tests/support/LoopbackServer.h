// Tiny servers on 127.0.0.1 (and Unix datagram sockets on POSIX) for the
// tests of the syslog device: they receive on the test's own thread, with a
// time limit on every wait.
#ifndef QUILLET_TESTS_LOOPBACKSERVER_H
#define QUILLET_TESTS_LOOPBACKSERVER_H

#include <cstdint>
#include <cstring>
#include <string>

#ifdef _WIN32
#  include <winsock2.h>
#  include <ws2tcpip.h>
// <windows.h>, which Winsock brings in, makes FormatMessage a macro.
#  undef FormatMessage
#else
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <sys/un.h>
#  include <unistd.h>
#endif

namespace QuilletTest {

#ifdef _WIN32
using Handle = SOCKET;
constexpr Handle kNoHandle = INVALID_SOCKET;
inline void CloseHandle_(Handle h) { closesocket(h); }
struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
inline void StartSockets() { static WinsockUser user; }
#else
using Handle = int;
constexpr Handle kNoHandle = -1;
inline void CloseHandle_(Handle h) { close(h); }
inline void StartSockets() {}
#endif

// True if the handle has something to read within the time.
inline bool Readable(Handle handle, int milliSeconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle, &set);
    timeval wait{milliSeconds / 1000, (milliSeconds % 1000) * 1000};
    return select(static_cast<int>(handle) + 1, &set, nullptr, nullptr, &wait) > 0;
}

class Socket {
public:
    explicit Socket(Handle handle = kNoHandle) : mHandle(handle) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : mHandle(other.mHandle) { other.mHandle = kNoHandle; }
    Socket& operator=(Socket&& other) noexcept {
        Reset();
        mHandle = other.mHandle;
        other.mHandle = kNoHandle;
        return *this;
    }
    void Reset() {
        if (mHandle != kNoHandle) CloseHandle_(mHandle);
        mHandle = kNoHandle;
    }
    Handle Get() const { return mHandle; }
    bool Valid() const { return mHandle != kNoHandle; }

private:
    Handle mHandle;
};

// A socket bound to 127.0.0.1 on a port the system chose (UDP or a TCP listener).
inline Socket BindLoopback(bool stream, std::uint16_t& port, int receiveBuffer = 0) {
    StartSockets();
    Socket s(socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0));
    if (receiveBuffer > 0) {
        setsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                   sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Socket();
    socklen_t length = sizeof address;
    getsockname(s.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    if (stream && listen(s.Get(), 4) != 0) return Socket();
    return s;
}

// The next datagram within the time, or "<none>".
inline std::string ReceiveDatagram(const Socket& s, int milliSeconds = 2000) {
    if (!Readable(s.Get(), milliSeconds)) return "<none>";
    std::string buffer(256 * 1024, '\0');
    const auto got = recv(s.Get(), &buffer[0], static_cast<int>(buffer.size()), 0);
    if (got < 0) return "<error>";
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
}

inline Socket Accept(const Socket& listener, int milliSeconds = 2000) {
    if (!Readable(listener.Get(), milliSeconds)) return Socket();
    return Socket(accept(listener.Get(), nullptr, nullptr));
}

// Reads from a stream until it holds at least size bytes, the peer closes,
// or nothing comes for the time.
inline std::string ReceiveStream(const Socket& s, std::size_t size, int milliSeconds = 2000) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < size && Readable(s.Get(), milliSeconds)) {
        const auto got = recv(s.Get(), chunk, sizeof chunk, 0);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

#ifndef _WIN32
// A Unix datagram socket bound at the path.
inline Socket BindLocal(const std::string& path) {
    Socket s(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Socket();
    return s;
}
#endif

}  // namespace QuilletTest

#endif
