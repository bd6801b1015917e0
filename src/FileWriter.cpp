#include "FileWriter.h"

#include "LiveWriters.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Quillet {
namespace detail {

// Set by measurement against the slowest calls: see SetWriteBufferSize.
const std::size_t FileWriter::kDefaultCapacity = std::size_t{32} * 1024;

std::atomic<std::uint32_t> gReopenRequests{0};

namespace {

// How often a path is checked at most, with reopen-when-moved on.
constexpr std::int64_t kCheckIntervalMs = 1000;

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a text becomes in the file: in text mode, a CR before every LF.
std::size_t BytesInFile(const char* data, std::size_t size, bool crLf) {
    return crLf ? size + static_cast<std::size_t>(std::count(data, data + size, '\n')) : size;
}

// Everything or an error: continues partial writes. Returns the bytes that
// could not be written (0 on success); async-signal-safe.
std::size_t WriteAll(platform::FileHandle handle, const char* data, std::size_t size,
                     bool& failed) noexcept {
    failed = false;
    while (size > 0) {
        const platform::WriteResult result = platform::WriteSome(handle, data, size);
        // A write that takes nothing without an error would loop forever.
        if (result.error != 0 || result.written == 0) {
            failed = true;
            return size;
        }
        data += result.written;
        size -= result.written;
    }
    return 0;
}

// The text as text mode writes it, in pieces through a small stack buffer;
// async-signal-safe.
void WriteTranslatedFromSignal(platform::FileHandle handle, const char* data,
                               std::size_t size) noexcept {
    char piece[512];
    char* const limit = piece + sizeof piece;
    char* out = piece;
    bool failed = false;
    for (const char* in = data; in != data + size; ++in) {
        if (limit - out < 2) {
            WriteAll(handle, piece, static_cast<std::size_t>(out - piece), failed);
            out = piece;
        }
        if (*in == '\n') {
            *out++ = '\r';
        }
        *out++ = *in;
    }
    WriteAll(handle, piece, static_cast<std::size_t>(out - piece), failed);
}

}  // namespace

FileWriter::FileWriter(std::size_t capacity)
    : mCapacity(std::max<std::size_t>(capacity, 2)),
      mBuffer(new char[mCapacity]),
      mServedRequests(ReopenRequests()),
      mCrLf(platform::LineEndsAreCrLf()) {}

FileWriter::~FileWriter() { Close(); }

void FileWriter::_Take(const platform::OpenResult& result) {
    mHandle = result.handle;
    mSize = result.size + PendingBytes();
    mRegular = result.regular;
    mIdentity = result.identity;
    mLastWriteFailed = false;
    mCountWhileClosed = false;
    _UpdateFastRoom();
}

bool FileWriter::Open(const std::string& path, OpenMode mode) {
    Close();
    mPath = path;
    mServedRequests = ReopenRequests();
    const platform::OpenResult result = platform::OpenFile(path, mode == OpenMode::Truncate);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        return false;
    }
    _Take(result);
    _Register();
    return true;
}

// Listed once, at the first open that succeeds; only Close unlists it.
// Adding never waits for a walk, so it may happen under the device's lock.
void FileWriter::_Register() {
    if (mRegistered) {
        return;
    }
    try {
        AddLiveWriter(this);
    } catch (...) {
        _CloseInPlace();
        throw;
    }
    mRegistered = true;
}

bool FileWriter::Reopen(const std::string& path, OpenMode mode) {
    // The pending bytes belong to the old file; the buffer is empty before
    // the crash handler can see the new handle.
    _FlushPending();
    const platform::OpenResult result = platform::OpenFile(path, mode == OpenMode::Truncate);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        return false;
    }
    const platform::FileHandle old = mHandle;
    mPath = path;
    mServedRequests = ReopenRequests();
    _Take(result);
    if (old != platform::kNoFile) {
        platform::CloseFile(old);
    }
    _Register();
    return true;
}

// In place: the device's lock is held here, and unlisting the writer would
// wait for walks that wait for that lock (LiveWriters.h). The new file is
// open before the old one closes, so the crash handler always has a file.
bool FileWriter::ReopenAppending() {
    mServedRequests = ReopenRequests();
    if (mPath.empty()) {
        return false;
    }
    _FlushPending();
    const platform::OpenResult result = platform::OpenFile(mPath, false);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        _CloseInPlace();
        mCountWhileClosed = true;
        mNextCheck = SteadyMilliseconds() + kCheckIntervalMs;
        return false;
    }
    const platform::FileHandle old = mHandle;
    _Take(result);
    if (old != platform::kNoFile) {
        platform::CloseFile(old);
    }
    _Register();
    return true;
}

void FileWriter::_CloseInPlace() {
    if (!IsOpen()) {
        return;
    }
    _FlushPending();
    const platform::FileHandle handle = mHandle;
    mHandle = platform::kNoFile;
    _UpdateFastRoom();
    platform::CloseFile(handle);
}

// Unlisted first: the removal waits for the walks visiting this writer, which
// might otherwise serve a reopen into it while it closes.
void FileWriter::Close() {
    if (mRegistered) {
        RemoveLiveWriter(this);
        mRegistered = false;
    }
    _CloseInPlace();
}

void FileWriter::SetReopenWhenMoved(bool on) {
    mReopenWhenMoved = on;
    mNextCheck = 0;
}

bool FileWriter::ServeReopen() {
    if (mServedRequests != ReopenRequests()) {
        return ReopenAppending();
    }
    if (!IsOpen() && mCountWhileClosed && mReopenWhenMoved && _CheckDue()) {
        return ReopenAppending();
    }
    return IsOpen();
}

bool FileWriter::_CheckDue() {
    if (!mReopenWhenMoved) {
        return false;
    }
    const std::int64_t now = SteadyMilliseconds();
    if (now < mNextCheck) {
        return false;
    }
    mNextCheck = now + kCheckIntervalMs;
    return true;
}

void FileWriter::CheckPathNow() {
    if (mReopenWhenMoved) {
        mNextCheck = SteadyMilliseconds() + kCheckIntervalMs;
        _CheckPath();
    }
}

void FileWriter::_CheckPath() {
    // A FIFO or a device keeps its name: only regular files are followed.
    if (!IsOpen() || !mRegular || !mIdentity.known) {
        return;
    }
    switch (platform::QueryPath(mPath, mIdentity)) {
        case platform::PathState::Same:
            // Follows a truncation (or growth) by someone else.
            mSize = platform::OpenFileSize(mHandle) + PendingBytes();
            return;
        case platform::PathState::Unknown: return;
        case platform::PathState::Other:
        case platform::PathState::Missing: break;
    }
    // Moved, replaced or deleted: what is pending goes to the file that has
    // the name now. The new handle is in place before the old one closes, so
    // the crash handler always writes to an open file.
    const platform::OpenResult result = platform::OpenFile(mPath, false);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        // The old file gets what is pending, then the writer waits closed,
        // counting, for the next try; still listed (under the device's lock).
        _CloseInPlace();
        mCountWhileClosed = true;
        return;
    }
    const platform::FileHandle old = mHandle;
    _Take(result);
    platform::CloseFile(old);
}

// A text that does not fit the room left waits for the buffer to be written
// out first, so that it reaches the file in one system call; one that does
// not fit an empty buffer either goes out straight from where it is.
void FileWriter::_WriteSlow(const char* data, std::size_t size) {
    if (!ServeReopen()) {
        if (mCountWhileClosed) {
            mDroppedBytes += BytesInFile(data, size, mCrLf);
        }
        return;
    }
    if (size == 0) {
        return;
    }
    const std::size_t bytes = BytesInFile(data, size, mCrLf);
    if (bytes > mCapacity - mEnd.load(std::memory_order_relaxed)) {
        Flush();
        if (!IsOpen()) {
            // The check found the file gone and could not open it again.
            if (mCountWhileClosed) {
                mDroppedBytes += bytes;
            }
            return;
        }
    }
    if (mCrLf) {
        _WriteTranslated(data, size);
        return;
    }
    const std::size_t end = mEnd.load(std::memory_order_relaxed);
    if (end == 0 && size >= mCapacity) {
        _WriteDirect(data, size);
        return;
    }
    std::memcpy(mBuffer.get() + end, data, size);
    std::atomic_signal_fence(std::memory_order_release);
    mEnd.store(end + size, std::memory_order_relaxed);
    mSize += size;
}

// Text mode: every LF becomes CR LF on its way into the buffer.
void FileWriter::_WriteTranslated(const char* data, std::size_t size) {
    const char* const stop = data + size;
    while (data != stop) {
        std::size_t end = mEnd.load(std::memory_order_relaxed);
        // Room for a CR LF pair at least. Only a text larger than the
        // buffer gets here with bytes pending.
        if (mCapacity - end < 2) {
            _FlushPending();
            end = mEnd.load(std::memory_order_relaxed);
        }
        char* const buffer = mBuffer.get();
        std::size_t at = end;
        while (data != stop && mCapacity - at >= 2) {
            if (*data == '\n') {
                buffer[at++] = '\r';
            }
            buffer[at++] = *data++;
        }
        std::atomic_signal_fence(std::memory_order_release);
        mEnd.store(at, std::memory_order_relaxed);
        mSize += at - end;
    }
}

void FileWriter::_WriteDirect(const char* data, std::size_t size) {
    if (_CheckDue()) {
        _CheckPath();
        if (!IsOpen()) {
            mDroppedBytes += size;
            return;
        }
    }
    mSize += size;
    bool failed = false;
    const std::size_t unwritten = WriteAll(mHandle, data, size, failed);
    mLastWriteFailed = failed;
    _Drop(unwritten);
}

void FileWriter::_Drop(std::size_t bytes) {
    mDroppedBytes += bytes;
    mSize -= bytes;
}

void FileWriter::Flush() {
    if (!ServeReopen()) {
        return;
    }
    if (mEnd.load(std::memory_order_relaxed) != 0 && _CheckDue()) {
        _CheckPath();
    }
    _FlushPending();
}

void FileWriter::_FlushPending() {
    std::size_t start = mStart.load(std::memory_order_relaxed);
    const std::size_t end = mEnd.load(std::memory_order_relaxed);
    if (!IsOpen() || start == end) {
        return;
    }
    bool failed = false;
    while (start < end) {
        const platform::WriteResult result =
            platform::WriteSome(mHandle, mBuffer.get() + start, end - start);
        if (result.error != 0 || result.written == 0) {
            failed = true;
            // Dropped, never retried: part of them may have reached the file.
            _Drop(end - start);
            break;
        }
        start += result.written;
        mStart.store(start, std::memory_order_relaxed);
    }
    mLastWriteFailed = failed;
    // End first: at no moment does [mStart, mEnd) cover bytes already written.
    mEnd.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mStart.store(0, std::memory_order_relaxed);
}

void FileWriter::SetCapacity(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 2);
    if (capacity == mCapacity) {
        return;
    }
    std::unique_ptr<char[]> buffer(new char[capacity]);
    // Emptied first: the crash handler reads the buffer only while it holds
    // bytes, so it never sees the old one go or the new one come.
    _FlushPending();
    mBuffer.swap(buffer);
    mCapacity = capacity;
    _UpdateFastRoom();
}

void FileWriter::FlushFromSignal() noexcept {
    const platform::FileHandle handle = mHandle;
    if (handle == platform::kNoFile) {
        return;
    }
    const std::size_t start = mStart.load(std::memory_order_relaxed);
    const std::size_t end = mEnd.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (start < end && end <= mCapacity) {
        bool failed = false;
        WriteAll(handle, mBuffer.get() + start, end - start, failed);
        mStart.store(end, std::memory_order_relaxed);
    }
    if (mHeldTexts == nullptr) {
        return;
    }
    // Best effort: a crash in the middle of collecting a text may leave the
    // list half updated.
    for (const std::string& text : *mHeldTexts) {
        if (mCrLf) {
            WriteTranslatedFromSignal(handle, text.data(), text.size());
        } else {
            bool failed = false;
            WriteAll(handle, text.data(), text.size(), failed);
        }
    }
}

void FileWriter::WriteFromSignal(const char* data, std::size_t size) noexcept {
    const platform::FileHandle handle = mHandle;
    if (handle == platform::kNoFile) {
        return;
    }
    if (mCrLf) {
        WriteTranslatedFromSignal(handle, data, size);
        return;
    }
    bool failed = false;
    WriteAll(handle, data, size, failed);
}

void FileWriter::FlushThroughOwner() {
    if (mOwnerFlush != nullptr) {
        mOwnerFlush(mOwner);
    } else {
        Flush();
    }
}

void FileWriter::BeforeFork() {
    if (mOwnerBeforeFork != nullptr) {
        mOwnerBeforeFork(mOwner);
    } else {
        Flush();
    }
}

}  // namespace detail
}  // namespace Quillet
