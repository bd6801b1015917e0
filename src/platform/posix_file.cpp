// The file calls on POSIX systems.
#include "File.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillet {
namespace detail {
namespace platform {

bool LineEndsAreCrLf() { return false; }

OpenResult OpenFile(const std::string& path, bool append) {
    // O_NONBLOCK: opening a FIFO for writing waits for a reader otherwise;
    // without one it now fails with ENXIO. It means nothing to a regular file.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    OpenResult result;
    int fd = -1;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    // Only the opening must not block: later writes to a pipe wait for room
    // like any other output instead of failing whenever the reader is slow.
    const int status = fcntl(fd, F_GETFL);
    struct stat info {};
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1 || fstat(fd, &info) != 0) {
        result.error = errno;
        close(fd);
        return result;
    }
    result.handle = fd;
    result.regular = S_ISREG(info.st_mode);
    result.size = result.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return result;
}

WriteResult WriteSome(FileHandle handle, const char* data, std::size_t size) noexcept {
    WriteResult result;
    for (;;) {
        const ssize_t written = write(static_cast<int>(handle), data, size);
        if (written >= 0) {
            result.written = static_cast<std::size_t>(written);
            return result;
        }
        if (errno != EINTR) {
            result.error = errno;
            return result;
        }
    }
}

void CloseFile(FileHandle handle) noexcept {
    // Not retried on EINTR: on Linux the descriptor is released regardless.
    close(static_cast<int>(handle));
}

int RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

bool IsMissingFileError(int error) { return error == ENOENT; }

}  // namespace platform
}  // namespace detail
}  // namespace Quillet
