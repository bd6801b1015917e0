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

std::uint64_t RotatingFileLoggerState::_BytesInFile(const std::string& text) const {
    std::uint64_t bytes = text.size();
    if (crLf) {
        bytes += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return bytes;
}

void RotatingFileLoggerState::Write(const std::string& text) {
    const std::uint64_t bytes = _BytesInFile(text);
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
    if ((full || newDay) && Rotate() && newDay) {
        nextMidnight = platform::NextLocalMidnight(now);
    }
    if (!writer.IsOpen()) {
        droppedWhileClosed += bytes;
        return;
    }
    writer.Write(text.data(), text.size());
}

bool RotatingFileLoggerState::Rotate() {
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
        Prune();
        return true;
    }
    // No new file: the current one takes its name back and goes on.
    if (error == 0) {
        platform::RenameFile(rotation.RotatedName(1), fileName);
    }
    return false;
}

void RotatingFileLoggerState::Prune() {
    rotation.Prune(maxFiles, maxAgeSeconds, maxTotalBytes, writer.Size(),
                   platform::WallClockSeconds());
}

}  // namespace detail

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       std::uint64_t maxFileBytes, std::uint32_t maxFiles)
    : AbstractLoggingDevice(formatter),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    _Open();
}

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       const std::string& name, std::uint64_t maxFileBytes,
                                       std::uint32_t maxFiles)
    : AbstractLoggingDevice(formatter, name),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    _Open();
}

RotatingFileLogger::RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                                       const std::string& name, std::uint64_t maxFileBytes,
                                       std::uint32_t maxFiles, bool isEnabled, bool isBuffered,
                                       std::uint32_t numBufferedMessages)
    : AbstractLoggingDevice(formatter, name, isEnabled, isBuffered, numBufferedMessages),
      mState(new detail::RotatingFileLoggerState(fileName, maxFileBytes, maxFiles)) {
    _Open();
}

RotatingFileLogger::~RotatingFileLogger() {
    // Whatever is still held goes out as one last batch, enabled or not.
    _FlushBufferedMessages();
    mState->writer.Close();
}

void RotatingFileLogger::_Open() {
    detail::FileWriter& writer = mState->writer;
    writer.Open(mState->fileName, detail::FileWriter::OpenMode::Append);
    writer.SetHeldTexts(&_HeldTexts());
    writer.SetBeforeFork(&detail::RotatingFileLoggerState::BeforeFork, this);
}

void RotatingFileLogger::EnableDailyRotation() {
    detail::RotatingFileLoggerState& state = *mState;
    if (!state.hasDailyRotation) {
        state.hasDailyRotation = true;
        state.nextMidnight =
            detail::platform::NextLocalMidnight(detail::platform::WallClockSeconds());
    }
}

void RotatingFileLogger::DisableDailyRotation() { mState->hasDailyRotation = false; }

bool RotatingFileLogger::HasDailyRotation() const { return mState->hasDailyRotation; }

bool RotatingFileLogger::Rotate() { return mState->Rotate(); }

void RotatingFileLogger::EnableAutoFlush() { mState->isAutoFlushEnabled = true; }

void RotatingFileLogger::DisableAutoFlush() { mState->isAutoFlushEnabled = false; }

bool RotatingFileLogger::IsAutoFlushEnabled() const { return mState->isAutoFlushEnabled; }

void RotatingFileLogger::FlushDevice() { mState->writer.Flush(); }

void RotatingFileLogger::SetWriteBufferSize(std::size_t bytes) {
    const Lock lock(*this);
    mState->writer.SetCapacity(bytes);
}

std::size_t RotatingFileLogger::WriteBufferSize() const {
    const Lock lock(*this);
    return mState->writer.Capacity();
}

std::string RotatingFileLogger::fileName() const { return mState->fileName; }

std::uint64_t RotatingFileLogger::maxFileBytes() const { return mState->maxFileBytes; }

std::uint32_t RotatingFileLogger::maxFiles() const { return mState->maxFiles; }

bool RotatingFileLogger::IsOpen() const {
    return mState->writer.IsOpen() && !mState->writer.LastWriteFailed();
}

std::uint64_t RotatingFileLogger::DroppedBytes() const {
    return mState->writer.DroppedBytes() + mState->droppedWhileClosed;
}

bool RotatingFileLogger::Reopen() {
    const Lock lock(*this);
    return mState->writer.ReopenAppending();
}

void RotatingFileLogger::EnableReopenWhenMoved() {
    const Lock lock(*this);
    mState->writer.SetReopenWhenMoved(true);
}

void RotatingFileLogger::DisableReopenWhenMoved() {
    const Lock lock(*this);
    mState->writer.SetReopenWhenMoved(false);
}

bool RotatingFileLogger::ReopensWhenMoved() const {
    const Lock lock(*this);
    return mState->writer.ReopensWhenMoved();
}

void RotatingFileLogger::SetMaxAge(std::chrono::seconds maxAge) {
    const Lock lock(*this);
    mState->maxAgeSeconds = std::max<std::int64_t>(maxAge.count(), 0);
    mState->Prune();
}

std::chrono::seconds RotatingFileLogger::MaxAge() const {
    const Lock lock(*this);
    return std::chrono::seconds(mState->maxAgeSeconds);
}

void RotatingFileLogger::SetMaxTotalBytes(std::uint64_t bytes) {
    const Lock lock(*this);
    mState->maxTotalBytes = bytes;
    mState->Prune();
}

std::uint64_t RotatingFileLogger::MaxTotalBytes() const {
    const Lock lock(*this);
    return mState->maxTotalBytes;
}

void RotatingFileLogger::_WriteMessage(const std::string& text) {
    detail::RotatingFileLoggerState& state = *mState;
    state.Write(text);
    if (state.isAutoFlushEnabled) {
        state.writer.Flush();
    }
}

void RotatingFileLogger::_WriteMessages(const std::vector<std::string>& texts) {
    detail::RotatingFileLoggerState& state = *mState;
    for (const std::string& text : texts) {
        state.Write(text);
    }
    if (state.isAutoFlushEnabled) {
        state.writer.Flush();
    }
}

// The batch written here is exactly what the child would otherwise write a
// second time.
void RotatingFileLogger::_WriteOutBeforeFork() {
    if (!_HeldTexts().empty()) {
        _FlushBufferedMessages();
    }
    mState->writer.Flush();
}

}  // namespace Quillet
