#include <Quillet/FileLogger.h>

#include "FileLoggerState.h"

#include <Quillet/SystemQueries.h>

namespace Quillet {

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter)
    : AbstractLoggingDevice(formatter), mState(new detail::FileLoggerState(fileName)) {
    _Open(OpenMode::Truncate);
}

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name)
    : AbstractLoggingDevice(formatter, name), mState(new detail::FileLoggerState(fileName)) {
    _Open(OpenMode::Truncate);
}

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, bool isEnabled, bool isBuffered,
                       std::uint32_t numBufferedMessages)
    : AbstractLoggingDevice(formatter, name, isEnabled, isBuffered, numBufferedMessages),
      mState(new detail::FileLoggerState(fileName)) {
    _Open(OpenMode::Truncate);
}

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, OpenMode mode)
    : AbstractLoggingDevice(formatter, name), mState(new detail::FileLoggerState(fileName)) {
    _Open(mode);
}

FileLogger::~FileLogger() {
    // Whatever is still held goes out as one last batch, enabled or not.
    _FlushBufferedMessages();
    mState->writer.Close();
}

void FileLogger::_Open(OpenMode mode) {
    detail::FileWriter& writer = mState->writer;
    // Output only; by default a log file starts empty with every device.
    writer.Open(mState->fileName, mode == OpenMode::Append
                                      ? detail::FileWriter::OpenMode::Append
                                      : detail::FileWriter::OpenMode::Truncate);
    writer.SetHeldTexts(&_HeldTexts());
    writer.SetBeforeFork(&detail::FileLoggerState::BeforeFork, this);
}

void FileLogger::EnableAutoFlush() {
    const Lock lock(*this);
    mState->isAutoFlushEnabled = true;
}

void FileLogger::DisableAutoFlush() {
    const Lock lock(*this);
    mState->isAutoFlushEnabled = false;
}

bool FileLogger::IsAutoFlushEnabled() const {
    const Lock lock(*this);
    return mState->isAutoFlushEnabled;
}

void FileLogger::EnableDelay() {
    const Lock lock(*this);
    mState->hasDelay = true;
}

void FileLogger::DisableDelay() {
    const Lock lock(*this);
    mState->hasDelay = false;
}

bool FileLogger::HasDelay() const {
    const Lock lock(*this);
    return mState->hasDelay;
}

void FileLogger::SetDelayAmount(std::uint32_t milliSeconds) {
    const Lock lock(*this);
    mState->delayAmount = milliSeconds;
}

std::uint32_t FileLogger::DelayAmount() const {
    const Lock lock(*this);
    return mState->delayAmount;
}

void FileLogger::FlushDevice() {
    const Lock lock(*this);
    mState->writer.Flush();
}

void FileLogger::SetWriteBufferSize(std::size_t bytes) {
    const Lock lock(*this);
    mState->writer.SetCapacity(bytes);
}

std::size_t FileLogger::WriteBufferSize() const {
    const Lock lock(*this);
    return mState->writer.Capacity();
}

std::string FileLogger::fileName() const { return mState->fileName; }

bool FileLogger::IsOpen() const {
    const Lock lock(*this);
    return mState->writer.IsOpen() && !mState->writer.LastWriteFailed();
}

std::uint64_t FileLogger::DroppedBytes() const {
    const Lock lock(*this);
    return mState->writer.DroppedBytes();
}

int FileLogger::OpenError() const {
    const Lock lock(*this);
    return mState->writer.OpenError();
}

bool FileLogger::Reopen() {
    const Lock lock(*this);
    return mState->writer.ReopenAppending();
}

void FileLogger::EnableReopenWhenMoved() {
    const Lock lock(*this);
    mState->writer.SetReopenWhenMoved(true);
}

void FileLogger::DisableReopenWhenMoved() {
    const Lock lock(*this);
    mState->writer.SetReopenWhenMoved(false);
}

bool FileLogger::ReopensWhenMoved() const {
    const Lock lock(*this);
    return mState->writer.ReopensWhenMoved();
}

void FileLogger::_WriteMessage(const std::string& text) {
    detail::FileLoggerState& state = *mState;
    if (state.hasDelay) {
        sleep(state.delayAmount);
    }
    state.writer.Write(text.data(), text.size());
    if (state.isAutoFlushEnabled) {
        state.writer.Flush();
    }
}

void FileLogger::_WriteMessages(const std::vector<std::string>& texts) {
    detail::FileLoggerState& state = *mState;
    if (state.hasDelay) {
        sleep(state.delayAmount);
    }
    for (const std::string& text : texts) {
        state.writer.Write(text.data(), text.size());
    }
    if (state.isAutoFlushEnabled) {
        state.writer.Flush();
    }
}

// No pause: a fork should not wait on the log. The batch written here is
// exactly what the child would otherwise write a second time.
void FileLogger::_WriteOutBeforeFork() {
    const Lock lock(*this);
    if (!_HeldTexts().empty()) {
        const bool hasDelay = mState->hasDelay;
        mState->hasDelay = false;
        _FlushBufferedMessages();
        mState->hasDelay = hasDelay;
    }
    mState->writer.Flush();
}

}  // namespace Quillet
