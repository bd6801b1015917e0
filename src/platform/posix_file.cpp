// The file calls on POSIX systems.
#include "File.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Quillet {
namespace detail {
namespace platform {

bool LineEndsAreCrLf() { return false; }

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    identity.known = true;
    return identity;
}

// Makes the call again while a signal interrupts it before it wrote.
template <typename Call>
WriteResult Retried(Call&& call) noexcept {
    WriteResult result;
    for (;;) {
        const ssize_t written = call();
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

}  // namespace

OpenResult OpenFile(const std::string& path, bool truncate) {
    // O_NONBLOCK: opening a FIFO for writing waits for a reader otherwise;
    // without one it now fails with ENXIO. It means nothing to a regular file.
    // O_APPEND always: after a copy-and-truncate by logrotate, or beside
    // another appender, the next write goes to the end, never into a hole.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_APPEND | (truncate ? O_TRUNC : 0);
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
    if (result.regular) {
        result.identity = IdentityOf(info);
    }
    return result;
}

std::uint64_t OpenFileSize(FileHandle handle) {
    struct stat info {};
    if (fstat(static_cast<int>(handle), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

PathState QueryPath(const std::string& path, const FileIdentity& identity) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
    }
    const FileIdentity now = IdentityOf(info);
    return now.volume == identity.volume && now.file == identity.file ? PathState::Same
                                                                      : PathState::Other;
}

bool QueryPathInfo(const std::string& path, PathInfo& info) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    info.regular = S_ISREG(status.st_mode);
    info.size = static_cast<std::uint64_t>(status.st_size);
    info.modified = static_cast<std::int64_t>(status.st_mtime);
    return true;
}

int ListDirectory(const std::string& directory, std::vector<std::string>& names) {
    DIR* const stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return errno;
    }
    for (;;) {
        errno = 0;
        const dirent* const entry = readdir(stream);
        if (entry == nullptr) {
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    const int error = errno;
    closedir(stream);
    return error;
}

bool IsPathSeparator(char c) { return c == '/'; }

WriteResult WriteSome(FileHandle handle, const char* data, std::size_t size) noexcept {
    return Retried([&] { return write(static_cast<int>(handle), data, size); });
}

WriteResult WriteGathered(FileHandle handle, const Piece* pieces, std::size_t count) noexcept {
    iovec vectors[kMostPieces];
    count = std::min(count, kMostPieces);
    for (std::size_t i = 0; i < count; ++i) {
        vectors[i].iov_base = pieces[i].data;
        vectors[i].iov_len = pieces[i].size;
    }
    return Retried(
        [&] { return writev(static_cast<int>(handle), vectors, static_cast<int>(count)); });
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
