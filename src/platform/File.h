// Internal: the operating-system calls behind the file writer, one
// implementation per system (posix_file.cpp, windows_file.cpp).
//
// Paths are UTF-8. Every call here that takes a handle is async-signal-safe on
// POSIX, so the crash handler may use it.
#ifndef QUILLET_SRC_PLATFORM_FILE_H
#define QUILLET_SRC_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quillet {
namespace detail {
namespace platform {

/// A file descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

/// True where files are written in text mode, with every LF as CR LF.
bool LineEndsAreCrLf();

/// What names a file whatever its path: device and inode on POSIX, volume
/// serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool known = false;  ///< false where the system could not tell
};

struct OpenResult {
    FileHandle handle = kNoFile;
    int error = 0;           ///< the system's error number when handle is kNoFile
    std::uint64_t size = 0;  ///< the file's size after opening (0 when truncated)
    bool regular = false;    ///< a regular file on disk (not a device, pipe or FIFO)
    FileIdentity identity;   ///< of a regular file
};

/// Opens for writing only, creating the file if needed, close-on-exec (not
/// inherited by child processes). A file that would block the opening (a FIFO
/// without a reader) fails at once instead; once open, writes block as usual.
/// Every write goes to the end of the file, wherever other writers or a
/// truncation left it; with truncate, the file is emptied first.
OpenResult OpenFile(const std::string& path, bool truncate);

/// The size of an open file now (0 when the system cannot tell).
std::uint64_t OpenFileSize(FileHandle handle);

enum class PathState {
    Same,     ///< the path names the file of the identity
    Other,    ///< it names another file (the file was moved or replaced)
    Missing,  ///< nothing has the name (the file, or its directory, was deleted)
    Unknown,  ///< the system could not tell
};
/// Whether the path names the file with this identity now.
PathState QueryPath(const std::string& path, const FileIdentity& identity);

struct PathInfo {
    bool regular = false;  ///< exists and is a regular file
    std::uint64_t size = 0;
    std::int64_t modified = 0;  ///< last write, seconds since 1970-01-01 UTC
};
/// False when nothing has the name or the system cannot tell.
bool QueryPathInfo(const std::string& path, PathInfo& info);

/// Puts the names in the directory into names (not "." or ".."), UTF-8.
/// 0 or the error number.
int ListDirectory(const std::string& directory, std::vector<std::string>& names);

/// Whether the character separates directories in a path ('/'; on Windows
/// also '\\').
bool IsPathSeparator(char c);

struct WriteResult {
    std::size_t written = 0;  ///< bytes written, at most the size asked for
    int error = 0;            ///< non-zero when the write failed; written is then 0
};

/// One write, retried while a signal interrupts it; it may write less than asked.
WriteResult WriteSome(FileHandle handle, const char* data, std::size_t size) noexcept;

/// Bytes to write, one of several that go out together. Not const, as the
/// system's own vector is not; they are only read.
struct Piece {
    char* data = nullptr;
    std::size_t size = 0;
};
/// The most pieces WriteGathered takes at once.
constexpr std::size_t kMostPieces = 16;
/// One write of the pieces in their order (at most kMostPieces), retried
/// while a signal interrupts it; it may write less than asked. On Windows
/// it writes from the first piece only.
WriteResult WriteGathered(FileHandle handle, const Piece* pieces, std::size_t count) noexcept;

void CloseFile(FileHandle handle) noexcept;

/// Renames, replacing a file of the new name if there is one. 0 or the error number.
int RenameFile(const std::string& from, const std::string& to);
/// Removes a file. 0 or the error number.
int RemoveFile(const std::string& path);
/// Whether an error number of RenameFile or RemoveFile means there was no such file.
bool IsMissingFileError(int error);

}  // namespace platform
}  // namespace detail
}  // namespace Quillet

#endif
