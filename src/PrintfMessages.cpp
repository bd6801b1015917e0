// writeMessageV and writeMessageF: printf-style texts for programs and
// libraries that already log through a format and a va_list.
#include <Quillet/Logging.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace Quillet {

namespace {

// A text that grew its storage past this gives it back once written, so one
// huge message does not stay resident for the rest of the thread.
constexpr std::size_t kMaxKeptBytes = std::size_t{64} * 1024;

// Set when this thread's kept storage has been destroyed (the thread, or at
// exit the process, is ending); trivially destructible, so it can still be
// read then.
thread_local bool tStorageGone = false;

// One thread's storage for formatted texts, reused from message to message.
// The invariant: `inUse` is set exactly while a text formatted into `text` is
// being written, so a message written from inside that write (a device's own
// output) formats into a string of its own instead of overwriting it.
struct FormatStorage {
    std::string text;
    bool inUse = false;
    FormatStorage() = default;
    FormatStorage(const FormatStorage&) = delete;
    FormatStorage& operator=(const FormatStorage&) = delete;
    ~FormatStorage() { tStorageGone = true; }
};

// This thread's storage, or null when it is in use or gone.
FormatStorage* ThreadFormatStorage() {
    if (tStorageGone) {
        return nullptr;
    }
    thread_local FormatStorage storage;
    return storage.inUse ? nullptr : &storage;
}

// Formats into `text`, which it sizes to the result: with the capacity the
// string has, and once more with the exact length when that was too short.
// False when vsnprintf rejects the format.
bool FormatInto(std::string& text, const char* format, std::va_list arguments) {
    std::va_list again;
    va_copy(again, arguments);
    text.resize(text.capacity());
    // A string's last character is followed by room for its terminator,
    // which vsnprintf writes.
    const int length = std::vsnprintf(&text[0], text.size() + 1, format, arguments);
    bool formatted = length >= 0;
    if (formatted && static_cast<std::size_t>(length) > text.size()) {
        text.resize(static_cast<std::size_t>(length));
        formatted = std::vsnprintf(&text[0], text.size() + 1, format, again) == length;
    }
    va_end(again);
    text.resize(formatted ? static_cast<std::size_t>(length) : 0);
    return formatted;
}

// Gives the kept storage back to the thread once the text is written, also
// when a device throws.
class StorageUse {
public:
    explicit StorageUse(FormatStorage& storage) : mStorage(storage) { storage.inUse = true; }
    ~StorageUse() {
        mStorage.inUse = false;
        if (mStorage.text.capacity() > kMaxKeptBytes) {
            std::string().swap(mStorage.text);
        }
    }
    StorageUse(const StorageUse&) = delete;
    StorageUse& operator=(const StorageUse&) = delete;

private:
    FormatStorage& mStorage;
};

void WriteFormatted(std::string& text, std::string_view fileName, std::string_view funcName,
                    std::uint32_t lineNo, std::uint32_t level, const char* format,
                    std::va_list arguments) {
    if (FormatInto(text, format, arguments)) {
        writeMessage(fileName, funcName, lineNo, level, std::string_view(text));
    } else {
        writeMessage(fileName, funcName, lineNo, level, std::string_view(format));
    }
}

}  // namespace

void writeMessageV(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                   std::uint32_t level, const char* format, std::va_list arguments) {
    if (!isLevelEnabled(level)) {
        return;
    }
    if (format == nullptr) {
        writeMessage(fileName, funcName, lineNo, level, std::string_view());
        return;
    }
    if (FormatStorage* storage = ThreadFormatStorage()) {
        const StorageUse use(*storage);
        WriteFormatted(storage->text, fileName, funcName, lineNo, level, format, arguments);
        return;
    }
    std::string text;
    WriteFormatted(text, fileName, funcName, lineNo, level, format, arguments);
}

void writeMessageF(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                   std::uint32_t level, const char* format, ...) {
    if (!isLevelEnabled(level)) {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    try {
        writeMessageV(fileName, funcName, lineNo, level, format, arguments);
    } catch (...) {
        va_end(arguments);  // a device's exception goes on to the caller
        throw;
    }
    va_end(arguments);
}

}  // namespace Quillet
