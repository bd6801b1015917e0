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
    if (path.empty() || path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::wstring();
    }
    const int size = static_cast<int>(path.size());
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

}  // namespace

bool LineEndsAreCrLf() { return true; }

OpenResult OpenFile(const std::string& path, bool append) {
    OpenResult result;
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    // Shared as the C runtime shares its files, and for deletion, so that a
    // file may be renamed or removed while it is being written. A handle
    // created without security attributes is not inherited by child processes.
    const DWORD access = append ? FILE_APPEND_DATA : GENERIC_WRITE;
    const HANDLE handle =
        CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    result.regular = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER size{};
    if (append && result.regular && GetFileSizeEx(handle, &size)) {
        result.size = static_cast<std::uint64_t>(size.QuadPart);
    }
    result.handle = reinterpret_cast<FileHandle>(handle);
    return result;
}

WriteResult WriteSome(FileHandle handle, const char* data, std::size_t size) noexcept {
    WriteResult result;
    const DWORD piece = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), data, piece, &written, nullptr)) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    if (written == 0 && piece > 0) {
        result.error = ERROR_WRITE_FAULT;
        return result;
    }
    result.written = written;
    return result;
}

void CloseFile(FileHandle handle) noexcept { CloseHandle(AsHandle(handle)); }

int RenameFile(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = Wide(from);
    const std::wstring wideTo = Wide(to);
    if (wideFrom.empty() || wideTo.empty()) {
        return ERROR_INVALID_NAME;
    }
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

bool IsMissingFileError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
}  // namespace detail
}  // namespace Quillet
