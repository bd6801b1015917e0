// Passing a journal entry in a sealed memory file (SealedMemory.h): the
// journal reads entries from such a file only once it cannot change any more.
#include "SealedMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quillet {
namespace detail {

namespace {

// Closes the memory file on every path; the journal holds its own descriptor.
struct FileDescriptor {
    int value;
    explicit FileDescriptor(int opened) : value(opened) {}
    ~FileDescriptor() {
        // A negative value means memfd_create failed, so there is nothing to close.
        if (value >= 0) close(value);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
};

// Loops because write may take fewer bytes than asked: if 4096 of 10000 go out, the next call
// starts at offset 4096 with 5904 left. An empty entry succeeds without a write.
bool WriteAll(int file, const std::string& entry) {
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t result = write(file, entry.data() + written, entry.size() - written);
        if (result < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (result <= 0) return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

}  // namespace

SendStatus sendInSealedMemory(MessageSocket& socket, const std::string& entry, Deadline deadline) {
    const FileDescriptor memory(memfd_create("quillet-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The entry must be written before sealing, as F_SEAL_WRITE refuses later writes. F_SEAL_SEAL
    // then fixes the set of seals itself.
    if (memory.value < 0 || !WriteAll(memory.value, entry) ||
        fcntl(memory.value, F_ADD_SEALS,
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        return SendStatus::Failed;
    }

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN counts the header and the descriptor; CMSG_SPACE above also counts trailing
    // padding, so it sizes the buffer.
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &memory.value, sizeof(int));

    const int handle = static_cast<int>(socket.Handle());
    for (;;) {
        // The header has no data pieces, so the datagram carries only the descriptor. MSG_NOSIGNAL
        // turns a SIGPIPE into an error return.
        if (sendmsg(handle, &header, MSG_NOSIGNAL) >= 0) return SendStatus::Sent;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd entryReady{handle, POLLOUT, 0};
        // The cap keeps the wait within poll's int. Once the socket is writable, the loop sends
        // again and recomputes the time left if it must wait once more.
        if (left <= 0 ||
            poll(&entryReady, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) <= 0) {
            return SendStatus::TimedOut;
        }
    }
    socket.Close();
    return SendStatus::Failed;
}

}  // namespace detail
}  // namespace Quillet
