// Windows names threads with a description (Windows 10 1607 and later),
// looked up at run time so that the library still loads on older systems.
#include "SystemThreadName.h"

#include "../ThreadNameBuffer.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <string>

namespace Quillet {
namespace detail {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Through void (*)(), the type that GCC lets any function pointer become.
template <typename Function>
Function Kernel32Function(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Null when the system has no such function. Callers keep the pointer in a static, so the
    // lookup happens once, and test it before use.
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

void SetSystemThreadName(std::string_view name) {
    static const auto set = Kernel32Function<SetDescription>("SetThreadDescription");
    if (set == nullptr) return;
    const int size = static_cast<int>(CutAtCharacter(name, 4096));
    // Without the strict flag malformed bytes become U+FFFD instead of failing. An empty name
    // gives a length of 0, skips the second call and sets an empty description.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, name.data(), size, &text[0], wide);
    set(GetCurrentThread(), text.c_str());
}

std::size_t GetSystemThreadName(char* out, std::size_t capacity) {
    static const auto get = Kernel32Function<GetDescription>("GetThreadDescription");
    PWSTR description = nullptr;
    // The description is memory the system allocated for this call, so once it is non-null it has
    // to reach LocalFree below.
    if (get == nullptr || FAILED(get(GetCurrentThread(), &description)) || description == nullptr) {
        return 0;
    }
    char utf8[256] = {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, description, -1, utf8,
                                         static_cast<int>(sizeof(utf8)), nullptr, nullptr);
    LocalFree(description);
    // The size counts the terminating null: 1 is an empty name and 0 a failed conversion, such as
    // text that does not fit the buffer. Neither touches out.
    if (size <= 1) return 0;
    const std::string_view view(utf8, static_cast<std::size_t>(size - 1));
    // Cut to the caller's capacity between characters. The copy gets no terminating null; the
    // returned length marks its end.
    const std::size_t cut = CutAtCharacter(view, capacity);
    std::memcpy(out, utf8, cut);
    return cut;
}

}  // namespace detail
}  // namespace Quillet
