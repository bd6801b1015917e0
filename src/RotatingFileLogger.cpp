#include <Quillet/RotatingFileLogger.h>

#include "RotatingFileLoggerState.h"
#include "platform/Clock.h"
#include "platform/File.h"

#include <algorithm>

namespace Quillet {

namespace detail {

RotatingFileLoggerState::RotatingFileLoggerState(const std::string& name, std::uint64_t maxBytes,
                                                 std::uint32_t files)
    : fileName(name),
      rotation(name),
      maxFileBytes(maxBytes),
      maxFiles(files),
      crLf(platform::LineEndsAreCrLf()) {}

std::uint64_t RotatingFileLoggerState::BytesInFile(const std::string& text) const {
    std::uint64_t bytes = text.size();
    if (crLf) {
        bytes += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return bytes;
}

bool RotatingFileLoggerState::BeforeText(FileWriter& writer, const std::string& text) {
    const std::uint64_t bytes = BytesInFile(text);
    // A reopen asked for by the signal first, so that the size is the new file's.
    writer.ServeReopen();
    std::uint64_t size = writer.Size();
    // An empty file takes any text, so that one larger than the limit gets a
    // file of its own instead of an endless rotation.
    const auto isFull = [&] {
        return size > 0 && (bytes > maxFileBytes || size > maxFileBytes - bytes);
    };
    bool full = isFull();
    if (full && writer.ReopensWhenMoved()) {
        // Someone may have truncated or replaced the file: not full after all.
        writer.CheckPathNow();
        size = writer.Size();
        full = isFull();
    }
    bool newDay = false;
    std::int64_t now = 0;
    if (hasDailyRotation) {
        now = platform::WallClockSeconds();
        newDay = now >= nextMidnight;
        // Nothing to rotate: the new day starts in this file.
        if (newDay && writer.IsOpen() && (size == 0 || !writer.IsRegularFile())) {
            nextMidnight = platform::NextLocalMidnight(now);
            newDay = false;
        }
    }
    // A new day also retries a file that could not be opened. A failed
    // rotation stays due for the next text.
    if ((full || newDay) && Rotate(writer) && newDay) {
        nextMidnight = platform::NextLocalMidnight(now);
    }
    return writer.IsOpen();
}

bool RotatingFileLoggerState::Rotate(FileWriter& writer) {
    // A device node or a FIFO is never renamed (think of /dev/null as root).
    if (writer.IsOpen() && !writer.IsRegularFile()) {
        return false;
    }
    if (maxFiles == 0) {
        return writer.Reopen(fileName, FileWriter::OpenMode::Truncate);
    }
    if (!rotation.MakeRoom(maxFiles)) {
        return false;
    }
    const int error = platform::RenameFile(fileName, rotation.RotatedName(1));
    if (error != 0 && !platform::IsMissingFileError(error)) {
        return false;
    }
    // The pending bytes go to the old file under its new name.
    if (writer.Reopen(fileName, FileWriter::OpenMode::Append)) {
        Prune(writer);
        return true;
    }
    // No new file: the current one takes its name back and goes on.
    if (error == 0) {
        platform::RenameFile(rotation.RotatedName(1), fileName);
    }
    return false;
}

void RotatingFileLoggerState::Prune(const FileWriter& writer) const {
    rotation.Prune(maxFiles, maxAgeSeconds, maxTotalBytes, writer.Size(),
                   platform::WallClockSeconds());
}

}  // namespace detail

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       std::uint64_t maxFileBytes, std::uint32_t maxFiles)
    : FileDeviceBase(fileName, OpenMode::Append, formatter),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    // No other thread can reach the device yet.
    _UseBeforeText(true);
}

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       const std::string& name, std::uint64_t maxFileBytes,
                                       std::uint32_t maxFiles)
    : FileDeviceBase(fileName, OpenMode::Append, formatter, name),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    // No other thread can reach the device yet.
    _UseBeforeText(true);
}

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       const std::string& name, std::uint64_t maxFileBytes,
                                       std::uint32_t maxFiles, bool isEnabled, bool isBuffered,
                                       std::uint32_t numBufferedMessages)
    : FileDeviceBase(fileName, OpenMode::Append, formatter, name, isEnabled, isBuffered,
                     numBufferedMessages),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    // No other thread can reach the device yet.
    _UseBeforeText(true);
}

RotatingFileLogger::~RotatingFileLogger() { _Close(); }

void RotatingFileLogger::EnableDailyRotation() {
    _Locked([&]() QUILLET_REQUIRES(this) {
        detail::RotatingFileLoggerState& state = *mState;
        if (!state.hasDailyRotation) {
            state.hasDailyRotation = true;
            state.nextMidnight =
                detail::platform::NextLocalMidnight(detail::platform::WallClockSeconds());
        }
    });
}

void RotatingFileLogger::DisableDailyRotation() {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->hasDailyRotation = false; });
}

bool RotatingFileLogger::HasDailyRotation() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->hasDailyRotation; });
}

bool RotatingFileLogger::Rotate() {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->Rotate(_Writer()); });
}

std::uint64_t RotatingFileLogger::maxFileBytes() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->maxFileBytes; });
}

std::uint32_t RotatingFileLogger::maxFiles() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->maxFiles; });
}

bool RotatingFileLogger::_BeforeText(const std::string& text) {
    if (mState->BeforeText(_Writer(), text)) {
        return true;
    }
    _CountDropped(mState->BytesInFile(text));
    return false;
}

void RotatingFileLogger::SetMaxAge(std::chrono::seconds maxAge) {
    _Locked([&]() QUILLET_REQUIRES(this) {
        mState->maxAgeSeconds = std::max<std::int64_t>(maxAge.count(), 0);
        mState->Prune(_Writer());
    });
}

std::chrono::seconds RotatingFileLogger::MaxAge() const {
    return _Locked(
        [&]() QUILLET_REQUIRES(this) { return std::chrono::seconds(mState->maxAgeSeconds); });
}

void RotatingFileLogger::SetMaxTotalBytes(std::uint64_t bytes) {
    _Locked([&]() QUILLET_REQUIRES(this) {
        mState->maxTotalBytes = bytes;
        mState->Prune(_Writer());
    });
}

std::uint64_t RotatingFileLogger::MaxTotalBytes() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->maxTotalBytes; });
}

}  // namespace Quillet
