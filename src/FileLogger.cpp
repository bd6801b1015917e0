/*
 * Adds an optional pause before writes to a file device. Its settings sit in mState and are
 * accessed through _Locked, except in _BeforeWrite; switching the pause on or off also tells the
 * base, through _UseBeforeWrite.
 */
#include <Quillet/FileLogger.h>

#include "FileLoggerState.h"

#include <Quillet/SystemQueries.h>

namespace Quillet {

// Output only, truncating: a log file starts empty with every device.
FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter)
    : FileDeviceBase(fileName, OpenMode::Truncate, formatter),
      mState(new detail::FileLoggerState) {}

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name)
    : FileDeviceBase(fileName, OpenMode::Truncate, formatter, name),
      mState(new detail::FileLoggerState) {}

FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, bool isEnabled, bool isBuffered,
                       std::uint32_t numBufferedMessages)
    : FileDeviceBase(fileName, OpenMode::Truncate, formatter, name, isEnabled, isBuffered,
                     numBufferedMessages),
      mState(new detail::FileLoggerState) {}

// The one constructor that leaves the mode to the caller; the other three truncate.
FileLogger::FileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, OpenMode mode)
    : FileDeviceBase(fileName, mode, formatter, name), mState(new detail::FileLoggerState) {}

// Closes here because mState and this class's _BeforeWrite are gone once the base destructor runs.
FileLogger::~FileLogger() { _Close(); }

void FileLogger::EnableDelay() {
    _Locked([&]() QUILLET_REQUIRES(this) {
        mState->hasDelay = true;
        // Changed under the same lock as hasDelay, so that HasDelay never disagrees with what the
        // base was told.
        _UseBeforeWrite(true);
    });
}

// Leaves delayAmount alone: after SetDelayAmount(50), switching off and on again still gives 50.
void FileLogger::DisableDelay() {
    _Locked([&]() QUILLET_REQUIRES(this) {
        mState->hasDelay = false;
        _UseBeforeWrite(false);
    });
}

bool FileLogger::HasDelay() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->hasDelay; });
}

void FileLogger::SetDelayAmount(std::uint32_t milliSeconds) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->delayAmount = milliSeconds; });
}

std::uint32_t FileLogger::DelayAmount() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->delayAmount; });
}

// Doesn't test hasDelay itself.
void FileLogger::_BeforeWrite() { sleep(mState->delayAmount); }

}  // namespace Quillet
