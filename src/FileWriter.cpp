#include "FileWriter.h"

#include "BackgroundWriter.h"
#include "LiveWriters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <numeric>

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
    mBuffers[0].data.reset(new char[mCapacity]);
}

class FileWriter::Pause {
public:
    explicit Pause(FileWriter& writer) : mWriter(writer) {
        if (writer.mBackground && !writer.mPaused) {
            mLock = background::LockWork();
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
    return std::accumulate(std::begin(mBuffers), std::end(mBuffers), std::size_t{0},
                           [this](std::size_t bytes, const Buffer& buffer) {
                               const bool pending =
                                   &buffer == mFilling ||
                                   buffer.handedOff.load(std::memory_order_acquire);
                               return pending ? bytes + buffer.end.load(std::memory_order_relaxed) -
                                                    buffer.start.load(std::memory_order_relaxed)
                                              : bytes;
                           });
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
    for (Buffer& buffer : mBuffers) {
        if (!buffer.data) {
            buffer.data.reset(new char[mCapacity]);
        }
    }
    const std::unique_lock<std::mutex> work(background::LockWork());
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
    // The first buffer is the one kept: the others are empty now.
    mBuffers[0].data.swap(mFilling->data);
    _Empty(mBuffers[0]);
    mFilling = &mBuffers[0];
    mFillingShared.store(mFilling, std::memory_order_release);
    mOldest.store(mFilling, std::memory_order_release);
    for (std::size_t i = 1; i < kBackgroundBuffers; ++i) {
        mBuffers[i].data.reset();
    }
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

// Under the thread's work lock. The buffers handed over hold older bytes
// than the one being filled, so they go first, oldest first; of the one being
// filled, only what the caller had published when it was read, which ends
// with a whole text.
bool FileWriter::BackgroundPass(std::int64_t nowMs, bool draining, bool& more) {
    // Read before the oldest: a buffer handed over after this is not filled.
    Buffer* const filling = mFillingShared.load(std::memory_order_acquire);
    if (_WriteOldest(true)) {
        mWaitingSince = 0;
        more = more ||
               mOldest.load(std::memory_order_relaxed)->handedOff.load(std::memory_order_acquire);
        return true;
    }
    if (filling->start.load(std::memory_order_relaxed) ==
        filling->end.load(std::memory_order_acquire)) {
        mWaitingSince = 0;
        return false;
    }
    if (!draining) {
        if (mWaitingSince == 0) {
            mWaitingSince = nowMs;
            return false;
        }
        if (nowMs - mWaitingSince < BackgroundTick().count()) {
            return false;
        }
    }
    _WriteRun(*filling, 1, true);
    mWaitingSince = 0;
    return true;
}

void FileWriter::ForgetHandedOff() noexcept {
    _ForEachHandedOff([](Buffer& buffer) {
        _Empty(buffer);
        buffer.handedOff.store(false, std::memory_order_relaxed);
    });
    mOldest.store(mFilling, std::memory_order_relaxed);
}

bool FileWriter::_WriteOldest(bool fromThread) {
    Buffer* const oldest = mOldest.load(std::memory_order_relaxed);
    if (!oldest->handedOff.load(std::memory_order_acquire)) {
        return false;
    }
    // The thread takes what waits after it too, in one system call.
    std::size_t count = 1;
    while (fromThread && count < kGatherBuffers &&
           _After(*oldest, count).handedOff.load(std::memory_order_acquire)) {
        ++count;
    }
    _WriteRun(*oldest, count, fromThread);
    for (std::size_t i = 0; i < count; ++i) {
        Buffer& buffer = _After(*oldest, i);
        if (buffer.start.load(std::memory_order_relaxed) !=
            buffer.end.load(std::memory_order_relaxed)) {
            return true;  // the thread, stopped by the crash handler, which writes the rest
        }
        _Empty(buffer);
        // Moved on first: the crash handler, which starts from the oldest, then
        // never stops at a freed buffer with others handed over after it.
        mOldest.store(&_After(buffer, 1), std::memory_order_release);
        buffer.handedOff.store(false, std::memory_order_release);
    }
    return true;
}

// The plain case only: open, no reopen or path check due, a text that fits
// an empty buffer, the next one written out by the thread already, and the
// thread taking hand-offs. Anything else is the caller's to write.
bool FileWriter::_HandOff(const char* data, std::size_t size) {
    if (!IsOpen() || size == 0 || BytesInFile(data, size, mCrLf) >= mCapacity ||
        mServedRequests != ReopenRequests() ||
        (mReopenWhenMoved && SteadyMilliseconds() >= mNextCheck) || !background::Accepting()) {
        return false;
    }
    Buffer& next = _After(*mFilling, 1);
    if (next.handedOff.load(std::memory_order_acquire)) {
        return false;
    }
    // Handed off before the next becomes the one filled: the thread, which
    // reads which buffer is filled first, then sees the hand-off too.
    mFilling->handedOff.store(true, std::memory_order_release);
    mFilling = &next;
    mFillingShared.store(&next, std::memory_order_release);
    if (mCrLf) {
        _WriteTranslated(data, size);
    } else {
        _Append(next, data, size);
    }
    background::Wake();
    return true;
}

void FileWriter::_Append(Buffer& buffer, const char* data, std::size_t size) {
    const std::size_t end = buffer.end.load(std::memory_order_relaxed);
    std::memcpy(buffer.data.get() + end, data, size);
    std::atomic_signal_fence(std::memory_order_release);
    buffer.end.store(end + size, std::memory_order_release);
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
    const bool handing = mBackground && !mPaused;
    if (handing && _HandOff(data, size)) {
        return;
    }
    if (handing && _After(*mFilling, 1).handedOff.load(std::memory_order_acquire)) {
        // The ring is full: the caller outruns the file system, or the thread
        // is held up. It waits for the thread to free a stretch of the ring,
        // not one buffer, so that the next buffers do not make it wait again:
        // a caller that outruns the file system then waits seldom, if long.
        background::AwaitFreed(_After(*mFilling, kAwaitedBuffers).handedOff);
        if (_HandOff(data, size)) {
            return;
        }
    }
    const Pause pause(*this);
    if (handing) {
        // The pause waited for a write of the thread's under way, if any,
        // which may have freed the next buffer. If not, the ring is still
        // full and the thread is elsewhere: the caller writes the oldest
        // buffer (the next) itself, which keeps the order and costs one
        // write, not one for every buffer of the ring.
        if (ServeReopen()) {
            _WriteOldest(false);
        }
        if (_HandOff(data, size)) {
            return;
        }
    }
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
        Buffer& filling = *mFilling;
        std::size_t end = filling.end.load(std::memory_order_relaxed);
        // Room for a CR LF pair at least. Only a text larger than the
        // buffer gets here with bytes pending.
        if (mCapacity - end < 2) {
            _FlushPending();
            end = filling.end.load(std::memory_order_relaxed);
        }
        char* const buffer = filling.data.get();
        std::size_t at = end;
        while (data != stop && mCapacity - at >= 2) {
            if (*data == '\n') {
                buffer[at++] = '\r';
            }
            buffer[at++] = *data++;
        }
        std::atomic_signal_fence(std::memory_order_release);
        filling.end.store(at, std::memory_order_release);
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
    while (_WriteOldest(false)) {
    }
    _WriteRun(*mFilling, 1, false);
    _Empty(*mFilling);
}

void FileWriter::_WriteRun(const Buffer& first, std::size_t count, bool fromThread) {
    bool failed = !IsOpen();  // what the first buffer with bytes left holds is dropped
    bool lastFailed = false;
    bool tried = false;  // nothing to write leaves the last failure as it was
    for (std::size_t done = 0; done < count;) {
        Buffer& head = _After(first, done);
        const std::size_t headStart = head.start.load(std::memory_order_relaxed);
        const std::size_t headEnd = head.end.load(std::memory_order_acquire);
        if (headStart == headEnd) {
            ++done;
            continue;
        }
        if (failed) {
            // Dropped, never retried: part of them may have reached the file.
            if (fromThread) {
                mDroppedByThread.fetch_add(headEnd - headStart, std::memory_order_relaxed);
            } else {
                _Drop(headEnd - headStart);
            }
            head.start.store(headEnd, std::memory_order_relaxed);
            lastFailed = true;
            tried = true;
            // The next buffer is tried again, as a write of its own would be.
            failed = !IsOpen();
            ++done;
            continue;
        }
        platform::Piece pieces[kGatherBuffers];
        std::size_t pieceCount = 0;
        for (std::size_t i = done; i < count; ++i) {
            Buffer& buffer = _After(first, i);
            const std::size_t start = buffer.start.load(std::memory_order_relaxed);
            const std::size_t end = buffer.end.load(std::memory_order_acquire);
            if (start != end) {
                pieces[pieceCount++] = {buffer.data.get() + start, end - start};
            }
        }
        if (fromThread && !background::BeginSystemWrite()) {
            return;
        }
        const platform::WriteResult result =
            pieceCount == 1 ? platform::WriteSome(mHandle, pieces[0].data, pieces[0].size)
                            : platform::WriteGathered(mHandle, pieces, pieceCount);
        failed = result.error != 0 || result.written == 0;
        lastFailed = lastFailed && failed;
        tried = true;
        // Before the thread's call counts as ended: the crash handler writes
        // from each buffer's start.
        for (std::size_t left = result.written, i = done; left != 0; ++i) {
            Buffer& buffer = _After(first, i);
            const std::size_t start = buffer.start.load(std::memory_order_relaxed);
            const std::size_t taken =
                std::min(left, buffer.end.load(std::memory_order_relaxed) - start);
            buffer.start.store(start + taken, std::memory_order_seq_cst);
            left -= taken;
        }
        if (fromThread) {
            background::EndSystemWrite();
        }
    }
    if (tried) {
        mLastWriteFailed.store(lastFailed, std::memory_order_relaxed);
    }
}

// End first: at no moment does [start, end) cover bytes already written.
void FileWriter::_Empty(Buffer& buffer) noexcept {
    buffer.end.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    buffer.start.store(0, std::memory_order_relaxed);
}

void FileWriter::SetCapacity(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 2);
    if (capacity == mCapacity) {
        return;
    }
    std::unique_ptr<char[]> fresh[kBackgroundBuffers];
    for (std::size_t i = 0; i < kBackgroundBuffers; ++i) {
        if (mBuffers[i].data) {
            fresh[i].reset(new char[capacity]);
        }
    }
    const Pause pause(*this);
    // Emptied first: the crash handler reads a buffer only while it holds
    // bytes, so it never sees the old one go or the new one come.
    _FlushPending();
    for (std::size_t i = 0; i < kBackgroundBuffers; ++i) {
        mBuffers[i].data.swap(fresh[i]);
    }
    mCapacity = capacity;
    _UpdateFastRoom();
}

namespace {

// Async-signal-safe: [start, end) of a buffer, then nothing of it pending.
void WriteBufferFromSignal(platform::FileHandle handle, const char* data,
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
    // Every buffer in order: those handed to the writer thread (stopped by
    // now, StopFromSignal) hold the older bytes.
    Buffer* const filling = mFillingShared.load(std::memory_order_acquire);
    _ForEachHandedOff([&](Buffer& buffer) {
        WriteBufferFromSignal(handle, buffer.data.get(), buffer.start,
                              buffer.end.load(std::memory_order_acquire), mCapacity);
    });
    WriteBufferFromSignal(handle, filling->data.get(), filling->start,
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
