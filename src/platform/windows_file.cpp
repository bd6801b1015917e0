// The file calls on Windows: the Win32 file API, with UTF-8 paths turned into
// UTF-16 so that names outside the ANSI code page come out right.
#include "File.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <limits>
#include <string>

namespace Quillet {
namespace detail {
namespace platform {

namespace {

// An empty result for a path that is not valid UTF-8 (or is empty).
std::wstring Wide(const std::string& path) {
    // The conversion functions take lengths as int, so a longer path is refused here instead of
    // being mangled by the cast. Callers get the same empty string as for bad UTF-8 and treat both
    // as an invalid name.
    if (path.empty() || path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::wstring();
    }
    const int size = static_cast<int>(path.size());
    // The first call, given no buffer, counts the UTF-16 units and the second fills a string of
    // just that size: the two bytes of "é" give a length of 1. The strict flag makes a malformed
    // byte an error; without it the byte would be replaced and the call would go to a file of
    // another name.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), length);
    return wide;
}

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Narrow(const wchar_t* wide) {
    // With -1 as the input length the count includes the terminating null, so 1 means an empty
    // name and 0 a failure. For "log" it is 4 and the string gets 3 characters; the second call
    // then writes its null over the string's own terminator.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// A file index tells files apart only within one volume, so both numbers are kept. The known flag
// is set only when the query succeeds, and QueryPath checks it before comparing.
FileIdentity IdentityOf(HANDLE handle) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                        information.nFileIndexLow;
        identity.known = true;
    }
    return identity;
}

// 100-nanosecond intervals since 1601 to seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time) {
    // The division drops the fraction of a second. For example, 116444736000000000 ticks are
    // 11644473600 seconds, which gives 0, the start of 1970; earlier times come out negative.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000U) - 11644473600LL;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// WriteFile passes bytes through untranslated, so the carriage return has to be in the text
// already.
bool LineEndsAreCrLf() { return true; }

OpenResult OpenFile(const std::string& path, bool truncate) {
    OpenResult result;
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        // Set by hand, because an empty path reaches no system call that would leave an error
        // code.
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    // Shared as the C runtime shares its files, and for deletion, so that a
    // file may be renamed or removed while it is being written. A handle
    // created without security attributes is not inherited by child processes.
    if (truncate) {
        // Emptied through a handle of its own: the one kept has append access
        // only, so that every write goes to the end of the file.
        const HANDLE emptied = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (emptied == INVALID_HANDLE_VALUE) {
            result.error = static_cast<int>(GetLastError());
            return result;
        }
        CloseHandle(emptied);
    }
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    // Pipes and devices such as NUL can be opened too, but have no file size or index worth asking
    // for, so those fields keep their defaults.
    result.regular = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER size{};
    if (result.regular && GetFileSizeEx(handle, &size)) {
        result.size = static_cast<std::uint64_t>(size.QuadPart);
    }
    if (result.regular) {
        result.identity = IdentityOf(handle);
    }
    result.handle = reinterpret_cast<FileHandle>(handle);
    return result;
}

// A failed query gives 0, the same as an empty file.
std::uint64_t OpenFileSize(FileHandle handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(AsHandle(handle), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Opens whatever the path names now and compares it with an identity taken earlier, so a file that
// was renamed away and replaced under its old name gives Other. The backup flag lets a directory
// be opened as well; it then counts as Other, not as an error.
PathState QueryPath(const std::string& path, const FileIdentity& identity) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        return PathState::Unknown;
    }
    // No access asked for: enough to read the file's index.
    const HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A sharing or access error does not show that the file is gone, so only the two "not
        // found" codes give Missing.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathState::Missing
                                                                              : PathState::Unknown;
    }
    const FileIdentity now = IdentityOf(handle);
    CloseHandle(handle);
    if (!now.known) {
        return PathState::Unknown;
    }
    return now.volume == identity.volume && now.file == identity.file ? PathState::Same
                                                                      : PathState::Other;
}

bool QueryPathInfo(const std::string& path, PathInfo& info) {
    const std::wstring wide = Wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // On failure info is left as it was.
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    info.regular =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    // The size comes in two 32-bit halves: a high part of 1 and a low part of 5 make 4294967301.
    // The high part is widened before the shift, which would otherwise lose it.
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modified = UnixSeconds(data.ftLastWriteTime);
    return true;
}

// Appends to names without clearing it, subdirectories included. If the search breaks off with an
// error, the names read so far stay in the list.
int ListDirectory(const std::string& directory, std::vector<std::string>& names) {
    const std::wstring wide = Wide(directory);
    if (wide.empty()) {
        return ERROR_INVALID_NAME;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return static_cast<int>(GetLastError());
    }
    // FindFirstFileW has already filled in the first entry, so the body runs before the search is
    // advanced.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(Narrow(found.cFileName));
        }
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may change it. Running out of entries is reported as an error
    // too, and that one becomes 0.
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

WriteResult WriteSome(FileHandle handle, const char* data, std::size_t size) noexcept {
    WriteResult result;
    // A size_t can exceed what a DWORD holds, so one call takes at most 1 GiB. Of 3 GiB the caller
    // sees 1 GiB written and has to go on from there.
    const DWORD piece = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), data, piece, &written, nullptr)) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    // Success without progress is turned into an error, or a caller that repeats until everything
    // is written would never finish. An empty request still succeeds with 0.
    if (written == 0 && piece > 0) {
        result.error = ERROR_WRITE_FAULT;
        return result;
    }
    result.written = written;
    return result;
}

// WriteFileGather takes only whole pages of a file opened unbuffered.
WriteResult WriteGathered(FileHandle handle, const Piece* pieces, std::size_t count) noexcept {
    // At most the first piece is written; the count in the result tells the caller where to
    // continue.
    if (count == 0) {
        return WriteResult{};
    }
    return WriteSome(handle, pieces[0].data, pieces[0].size);
}

void CloseFile(FileHandle handle) noexcept { CloseHandle(AsHandle(handle)); }

int RenameFile(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = Wide(from);
    const std::wstring wideTo = Wide(to);
    if (wideFrom.empty() || wideTo.empty()) {
        return ERROR_INVALID_NAME;
    }
    // An existing target is replaced. Copying is not allowed for, so a move to another volume
    // fails with an error code.
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? 0
               : static_cast<int>(GetLastError());
}

int RemoveFile(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        return ERROR_INVALID_NAME;
    }
    return DeleteFileW(wide.c_str()) ? 0 : static_cast<int>(GetLastError());
}

// The second code covers a directory missing on the way to the file.
bool IsMissingFileError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet
