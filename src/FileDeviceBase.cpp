/*
 * Passes a device's texts to the FileWriter kept in its FileDeviceState, and offers that writer's
 * settings under the device's lock. The constructors end in _Open, which connects the writer to
 * the device before opening the file. Texts come in through _WriteMessage or _WriteMessages, and
 * the option bits decide which hooks run first and whether a flush follows. Walks over the live
 * writers come back through two static functions that take the device as a plain pointer. The
 * destructor here only closes the writer; _Close is what sends out held messages first.
 */
#include <Quillet/FileDeviceBase.h>

#include "FileDeviceState.h"

namespace Quillet {

using detail::FileDeviceState;

FileDeviceBase::FileDeviceBase(const std::string& fileName, OpenMode mode,
                               AbstractFormatter* formatter)
    : AbstractLoggingDevice(formatter), mFile(new FileDeviceState(fileName)) {
    // In the body, since _Open needs both mFile and the base's held texts and recorder. No result
    // is checked here: IsOpen and OpenError tell how it went.
    _Open(mode);
}

FileDeviceBase::FileDeviceBase(const std::string& fileName, OpenMode mode,
                               AbstractFormatter* formatter, const std::string& name)
    : AbstractLoggingDevice(formatter, name), mFile(new FileDeviceState(fileName)) {
    _Open(mode);
}

FileDeviceBase::FileDeviceBase(const std::string& fileName, OpenMode mode,
                               AbstractFormatter* formatter, const std::string& name,
                               bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages)
    : AbstractLoggingDevice(formatter, name, isEnabled, isBuffered, numBufferedMessages),
      mFile(new FileDeviceState(fileName)) {
    _Open(mode);
}

// Outside the lock: closing waits for the walks of the live writers
// (flushAllDevices, a fork), which may be waiting for it.
FileDeviceBase::~FileDeviceBase() { mFile->writer.Close(); }

// The owner first: once open, the writer is in the list that other threads
// walk (flushAllDevices, fork), which go through it.
void FileDeviceBase::_Open(OpenMode mode) {
    detail::FileWriter& writer = mFile->writer;
    writer.SetHeldTexts(&_HeldTexts());
    writer.SetRecorder(&_Recorder());
    writer.SetOwner(this, &FileDeviceBase::_FlushFromWalk, &FileDeviceBase::_WriteOutBeforeFork);
    // Any mode other than Append truncates.
    writer.Open(mFile->fileName, mode == OpenMode::Append ? detail::FileWriter::OpenMode::Append
                                                          : detail::FileWriter::OpenMode::Truncate);
}

void FileDeviceBase::_Close() {
    // Whatever is still held goes out as one last batch, enabled or not.
    _FlushBufferedMessages();
    // After the batch, so that this flush covers it; the other way round its texts could stay in
    // the writer's buffer.
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.Flush(); });
}

void FileDeviceBase::EnableAutoFlush() {
    // Flushes nothing by itself. The set bit also takes _WriteMessage off its short path, so that
    // the next write ends in a flush.
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->Set(FileDeviceState::kAutoFlush, true); });
}

void FileDeviceBase::DisableAutoFlush() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->Set(FileDeviceState::kAutoFlush, false); });
}

bool FileDeviceBase::IsAutoFlushEnabled() const {
    return _Locked([&]() QUILLET_REQUIRES(this) {
        return (mFile->options & FileDeviceState::kAutoFlush) != 0;
    });
}

void FileDeviceBase::FlushDevice() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.Flush(); });
}

void FileDeviceBase::SetWriteBufferSize(std::size_t bytes) {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.SetCapacity(bytes); });
}

std::size_t FileDeviceBase::WriteBufferSize() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.Capacity(); });
}

std::string FileDeviceBase::fileName() const {
    // The lambda returns by value, so the string is copied while the lock is held.
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->fileName; });
}

bool FileDeviceBase::IsOpen() const {
    return _Locked([&]() QUILLET_REQUIRES(this) {
        // A file that did open counts as not open once its last write has failed.
        return mFile->writer.IsOpen() && !mFile->writer.LastWriteFailed();
    });
}

std::uint64_t FileDeviceBase::DroppedBytes() const {
    return _Locked([&]() QUILLET_REQUIRES(this) {
        // The writer's own losses plus those reported through _CountDropped: 100 and 20 give 120.
        return mFile->writer.DroppedBytes() + mFile->droppedWhileClosed;
    });
}

int FileDeviceBase::OpenError() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.OpenError(); });
}

bool FileDeviceBase::Reopen() {
    // Asks for appending whatever mode the constructor was given, so a device made with Truncate
    // does not ask for a second truncation.
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.ReopenAppending(); });
}

void FileDeviceBase::EnableReopenWhenMoved() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.SetReopenWhenMoved(true); });
}

void FileDeviceBase::DisableReopenWhenMoved() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.SetReopenWhenMoved(false); });
}

bool FileDeviceBase::ReopensWhenMoved() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.ReopensWhenMoved(); });
}

void FileDeviceBase::EnableBackgroundWrite() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.EnableBackground(); });
}

void FileDeviceBase::DisableBackgroundWrite() {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.DisableBackground(); });
}

bool FileDeviceBase::WritesInBackground() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.InBackground(); });
}

void FileDeviceBase::SetBackgroundFlushInterval(std::chrono::milliseconds interval) {
    _Locked([&]() QUILLET_REQUIRES(this) { mFile->writer.SetFlushInterval(interval); });
}

std::chrono::milliseconds FileDeviceBase::BackgroundFlushInterval() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mFile->writer.FlushInterval(); });
}

// Takes no lock itself, unlike EnableAutoFlush, which changes the same options: the locking is up
// to the caller.
void FileDeviceBase::_UseBeforeWrite(bool use) { mFile->Set(FileDeviceState::kBeforeWrite, use); }

void FileDeviceBase::_UseBeforeText(bool use) { mFile->Set(FileDeviceState::kBeforeText, use); }

void FileDeviceBase::_CountDropped(std::uint64_t bytes) { mFile->droppedWhileClosed += bytes; }

detail::FileWriter& FileDeviceBase::_Writer() const { return mFile->writer; }

// The common case first and alone: no option, one text, one test.
void FileDeviceBase::_WriteMessage(const std::string& text) {
    FileDeviceState& file = *mFile;
    if (file.options == 0) {
        file.writer.Write(text.data(), text.size());
        return;
    }
    // One text as a range of one, so that the options are handled in one place. The end pointer is
    // only compared, never read.
    _WriteTexts(&text, &text + 1);
}

void FileDeviceBase::_WriteMessages(const std::vector<std::string>& texts) {
    // With an empty vector both pointers are equal: no text is written, but _BeforeWrite and the
    // automatic flush still run if switched on.
    _WriteTexts(texts.data(), texts.data() + texts.size());
}

void FileDeviceBase::_WriteTexts(const std::string* first, const std::string* last) {
    FileDeviceState& file = *mFile;
    // Once a call, not once a text: three texts mean one _BeforeWrite, three _BeforeText and one
    // flush with all bits set. Each test reads the options afresh, so a change made by a hook
    // counts at once.
    if ((file.options & FileDeviceState::kBeforeWrite) != 0) {
        _BeforeWrite();
    }
    for (; first != last; ++first) {
        // A text for which _BeforeText returns false is skipped; the rest of the batch goes on.
        if ((file.options & FileDeviceState::kBeforeText) == 0 || _BeforeText(*first)) {
            file.writer.Write(first->data(), first->size());
        }
    }
    if ((file.options & FileDeviceState::kAutoFlush) != 0) {
        file.writer.Flush();
    }
}

void FileDeviceBase::_FlushFromWalk(void* device) {
    // The cast is exact because _Open registers its own this, already a FileDeviceBase pointer.
    static_cast<FileDeviceBase*>(device)->FlushDevice();
}

void FileDeviceBase::_WriteOutBeforeFork(void* device) {
    static_cast<FileDeviceBase*>(device)->_PrepareFork();
}

// No pause: a fork should not wait on the log. The batch written here is
// exactly what the child would otherwise write a second time.
void FileDeviceBase::_PrepareFork() {
    // One hold of the lock for the whole sequence, so that no other thread writes while the option
    // is changed.
    _Locked([&]() QUILLET_REQUIRES(this) {
        FileDeviceState& file = *mFile;
        if (!_HeldTexts().empty()) {
            const std::uint8_t options = file.options;
            // Makes _WriteTexts skip _BeforeWrite for this batch only. The other bits stay in
            // force, and putting the whole saved value back restores the bit only if it was set
            // before.
            file.Set(FileDeviceState::kBeforeWrite, false);
            _FlushBufferedMessages();
            file.options = options;
        }
        // Outside the test: even with no held texts the writer may have bytes in memory, which the
        // child would get a copy of.
        file.writer.Flush();
    });
}

}  // namespace Quillet
