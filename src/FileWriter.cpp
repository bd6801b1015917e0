#include "FileWriter.h"

#include "BackgroundWriter.h"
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
      mServedRequests(ReopenRequests()),
      mCrLf(platform::LineEndsAreCrLf()) {
    mHalves[0].data.reset(new char[mCapacity]);
}

class FileWriter::Pause {
public:
    explicit Pause(FileWriter& writer) : mWriter(writer) {
        if (writer.mBackground && !writer.mPaused) {
            mLock = std::unique_lock<std::mutex>(background::WorkMutex());
            writer.mPaused = true;
        }
    }
    ~Pause() {
        if (mLock.owns_lock()) {
            mWriter.mPaused = false;
        }
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    FileWriter& mWriter;
    std::unique_lock<std::mutex> mLock;
};

std::size_t FileWriter::PendingBytes() const {
    const Half& filling = *mFilling;
    const Half& other = mFilling == &mHalves[0] ? mHalves[1] : mHalves[0];
    std::size_t bytes =
        filling.end.load(std::memory_order_relaxed) - filling.start.load(std::memory_order_relaxed);
    if (other.handedOff.load(std::memory_order_acquire)) {
        bytes +=
            other.end.load(std::memory_order_relaxed) - other.start.load(std::memory_order_relaxed);
    }
    return bytes;
}

void FileWriter::_SetSize(std::uint64_t bytesInFile) {
    mSize = bytesInFile + PendingBytes() + mDroppedByThread.load(std::memory_order_relaxed);
}

FileWriter::~FileWriter() { Close(); }

void FileWriter::_Take(const platform::OpenResult& result) {
    mHandle = result.handle;
    _SetSize(result.size);
    mRegular = result.regular;
    mIdentity = result.identity;
    mLastWriteFailed.store(false, std::memory_order_relaxed);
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
    const Pause pause(*this);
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
    const Pause pause(*this);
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
    const Pause pause(*this);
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
    DisableBackground();
    _CloseInPlace();
}

bool FileWriter::EnableBackground() {
    if (mBackground) {
        return true;
    }
    if (!mHalves[1].data) {
        mHalves[1].data.reset(new char[mCapacity]);
    }
    const std::lock_guard<std::mutex> work(background::WorkMutex());
    if (!background::Register(this)) {
        return false;
    }
    mBackground = true;
    mWaitingSince = 0;
    // The thread learns how often to visit.
    background::Wake();
    return true;
}

void FileWriter::DisableBackground() {
    if (!mBackground) {
        return;
    }
    const Pause pause(*this);
    _FlushPending();
    background::Unregister(this);
    mFilling = &mHalves[0];
    mFillingShared.store(mFilling, std::memory_order_release);
    mBackground = false;
}

void FileWriter::SetFlushInterval(std::chrono::milliseconds interval) {
    const Pause pause(*this);
    mInterval = std::max(interval, std::chrono::milliseconds(1));
    if (mBackground) {
        background::Wake();
    }
}

std::chrono::milliseconds FileWriter::BackgroundTick() const {
    return std::max(mInterval / 2, std::chrono::milliseconds(1));
}

// Under the thread's work lock. The half handed over holds older bytes than
// the one being filled, so it goes first; of the one being filled, only what
// the caller had published when it was read, which ends with a whole text.
bool FileWriter::BackgroundPass(std::int64_t nowMs, bool draining) {
    Half* const filling = mFillingShared.load(std::memory_order_acquire);
    Half& other = filling == &mHalves[0] ? mHalves[1] : mHalves[0];
    bool wrote = false;
    if (other.handedOff.load(std::memory_order_acquire)) {
        _WriteHalf(other, true);
        if (other.start.load(std::memory_order_relaxed) !=
            other.end.load(std::memory_order_relaxed)) {
            return true;  // stopped by the crash handler, which writes the rest
        }
        _Empty(other);
        other.handedOff.store(false, std::memory_order_release);
        mWaitingSince = 0;
        wrote = true;
    }
    if (filling->start.load(std::memory_order_relaxed) ==
        filling->end.load(std::memory_order_acquire)) {
        mWaitingSince = 0;
        return wrote;
    }
    if (!draining) {
        if (mWaitingSince == 0) {
            mWaitingSince = nowMs;
            return wrote;
        }
        if (nowMs - mWaitingSince < BackgroundTick().count()) {
            return wrote;
        }
    }
    _WriteHalf(*filling, true);
    mWaitingSince = 0;
    return true;
}

void FileWriter::ForgetHandedOff() noexcept {
    Half& other = _Other();
    if (other.handedOff.load(std::memory_order_relaxed)) {
        _Empty(other);
        other.handedOff.store(false, std::memory_order_relaxed);
    }
}

// The plain case only: open, no reopen or path check due, a text that fits
// an empty half, the other half written out by the thread already, and the
// thread taking hand-offs. Anything else is the caller's to write.
bool FileWriter::_HandOff(const char* data, std::size_t size) {
    if (!IsOpen() || size == 0 || BytesInFile(data, size, mCrLf) >= mCapacity ||
        mServedRequests != ReopenRequests() ||
        (mReopenWhenMoved && SteadyMilliseconds() >= mNextCheck) || !background::Accepting()) {
        return false;
    }
    Half& other = _Other();
    if (other.handedOff.load(std::memory_order_acquire)) {
        return false;
    }
    // Handed off before the other becomes the one filled: the thread, which
    // reads which half is filled first, then sees the hand-off too.
    mFilling->handedOff.store(true, std::memory_order_release);
    mFilling = &other;
    mFillingShared.store(&other, std::memory_order_release);
    if (mCrLf) {
        _WriteTranslated(data, size);
    } else {
        _Append(other, data, size);
    }
    background::Wake();
    return true;
}

void FileWriter::_Append(Half& half, const char* data, std::size_t size) {
    const std::size_t end = half.end.load(std::memory_order_relaxed);
    std::memcpy(half.data.get() + end, data, size);
    std::atomic_signal_fence(std::memory_order_release);
    half.end.store(end + size, std::memory_order_release);
    mSize += size;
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
        const Pause pause(*this);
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
            _SetSize(platform::OpenFileSize(mHandle));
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
    if (mBackground && !mPaused && _HandOff(data, size)) {
        return;
    }
    const Pause pause(*this);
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
    if (bytes > mCapacity - mFilling->end.load(std::memory_order_relaxed)) {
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
    if (mFilling->end.load(std::memory_order_relaxed) == 0 && size >= mCapacity) {
        _WriteDirect(data, size);
        return;
    }
    _Append(*mFilling, data, size);
}

// Text mode: every LF becomes CR LF on its way into the buffer.
void FileWriter::_WriteTranslated(const char* data, std::size_t size) {
    const char* const stop = data + size;
    while (data != stop) {
        Half& half = *mFilling;
        std::size_t end = half.end.load(std::memory_order_relaxed);
        // Room for a CR LF pair at least. Only a text larger than the
        // buffer gets here with bytes pending.
        if (mCapacity - end < 2) {
            _FlushPending();
            end = half.end.load(std::memory_order_relaxed);
        }
        char* const buffer = half.data.get();
        std::size_t at = end;
        while (data != stop && mCapacity - at >= 2) {
            if (*data == '\n') {
                buffer[at++] = '\r';
            }
            buffer[at++] = *data++;
        }
        std::atomic_signal_fence(std::memory_order_release);
        half.end.store(at, std::memory_order_release);
        mSize += at - end;
    }
}

void FileWriter::_WriteDirect(const char* data, std::size_t size) {
    // After what was handed to the thread.
    _FlushPending();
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
    mLastWriteFailed.store(failed, std::memory_order_relaxed);
    _Drop(unwritten);
}

void FileWriter::_Drop(std::size_t bytes) {
    mDroppedBytes += bytes;
    mSize -= bytes;
}

void FileWriter::Flush() {
    const Pause pause(*this);
    if (!ServeReopen()) {
        return;
    }
    if (PendingBytes() != 0 && _CheckDue()) {
        _CheckPath();
    }
    _FlushPending();
}

void FileWriter::_FlushPending() {
    Half& other = _Other();
    if (other.handedOff.load(std::memory_order_acquire)) {
        _WriteHalf(other, false);
        _Empty(other);
        other.handedOff.store(false, std::memory_order_release);
    }
    _WriteHalf(*mFilling, false);
    _Empty(*mFilling);
}

void FileWriter::_WriteHalf(Half& half, bool fromThread) {
    std::size_t start = half.start.load(std::memory_order_relaxed);
    const std::size_t end = half.end.load(std::memory_order_acquire);
    if (start == end) {
        return;
    }
    bool failed = !IsOpen();
    while (!failed && start < end) {
        if (fromThread && !background::BeginSystemWrite()) {
            return;
        }
        const platform::WriteResult result =
            platform::WriteSome(mHandle, half.data.get() + start, end - start);
        failed = result.error != 0 || result.written == 0;
        if (!failed) {
            start += result.written;
            // Before the thread's call counts as ended: the crash handler
            // writes from here.
            half.start.store(start, std::memory_order_seq_cst);
        }
        if (fromThread) {
            background::EndSystemWrite();
        }
    }
    if (failed) {
        // Dropped, never retried: part of them may have reached the file.
        if (fromThread) {
            mDroppedByThread.fetch_add(end - start, std::memory_order_relaxed);
        } else {
            _Drop(end - start);
        }
        half.start.store(end, std::memory_order_relaxed);
    }
    mLastWriteFailed.store(failed, std::memory_order_relaxed);
}

// End first: at no moment does [start, end) cover bytes already written.
void FileWriter::_Empty(Half& half) noexcept {
    half.end.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    half.start.store(0, std::memory_order_relaxed);
}

void FileWriter::SetCapacity(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 2);
    if (capacity == mCapacity) {
        return;
    }
    std::unique_ptr<char[]> first(new char[capacity]);
    std::unique_ptr<char[]> second(mHalves[1].data ? new char[capacity] : nullptr);
    const Pause pause(*this);
    // Emptied first: the crash handler reads a half only while it holds
    // bytes, so it never sees the old one go or the new one come.
    _FlushPending();
    mHalves[0].data.swap(first);
    mHalves[1].data.swap(second);
    mCapacity = capacity;
    _UpdateFastRoom();
}

namespace {

// Async-signal-safe: [start, end) of a half, then nothing of it pending.
void WriteHalfFromSignal(platform::FileHandle handle, const char* data,
                         std::atomic<std::size_t>& startOf, std::size_t end,
                         std::size_t capacity) noexcept {
    const std::size_t start = startOf.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (data != nullptr && start < end && end <= capacity) {
        bool failed = false;
        WriteAll(handle, data + start, end - start, failed);
        startOf.store(end, std::memory_order_relaxed);
    }
}

}  // namespace

void FileWriter::FlushFromSignal() noexcept {
    const platform::FileHandle handle = mHandle;
    if (handle == platform::kNoFile) {
        return;
    }
    // Both halves in order: the one handed to the writer thread (stopped
    // by now, StopFromSignal) holds the older bytes.
    Half* const filling = mFillingShared.load(std::memory_order_acquire);
    Half& other = filling == &mHalves[0] ? mHalves[1] : mHalves[0];
    if (other.handedOff.load(std::memory_order_acquire)) {
        WriteHalfFromSignal(handle, other.data.get(), other.start,
                            other.end.load(std::memory_order_acquire), mCapacity);
    }
    WriteHalfFromSignal(handle, filling->data.get(), filling->start,
                        filling->end.load(std::memory_order_acquire), mCapacity);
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
