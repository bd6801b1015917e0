// Internal: the buffered writer on a file descriptor (a HANDLE on Windows)
// under every file device.
//
// What it promises, beyond collecting small texts into one system call:
// - every write goes to the end of the file (appending), so a file truncated
//   by someone else gets the next text at offset 0, never after a hole;
// - whole texts: a text that fits the buffer reaches the file within one
//   system call, so other appenders (a forked child, another process) never
//   land inside it; only a text larger than the buffer may go in pieces;
// - no byte is ever written twice: a write that fails drops the bytes it could
//   not write (they count in DroppedBytes) and the buffer starts afresh, so a
//   later text is tried again and logging resumes once the cause is gone;
// - a partial write continues where it stopped, an interrupted one is retried;
// - the file is close-on-exec, and a FIFO without a reader fails to open
//   instead of blocking;
// - a reopen asked for by the reopen signal (ReopenRequests.h) is served by
//   the next Write or Flush, before anything else;
// - with reopen-when-moved on, before a system write, at most once a second,
//   it checks that its path still names the file it has open, and opens the
//   path again if not;
// - while open, the writer is in the process-wide list of live writers, which
//   the crash handler, flushAllDevices and fork write out (LiveWriters.h);
// - in background mode the writer has a ring of kBackgroundBuffers buffers
//   of the capacity: when the one being filled is full, it goes to the writer
//   thread (BackgroundWriter.h) and the caller goes on in the next, so that
//   the caller makes no system call; if the thread is not done with the next
//   one yet, the caller waits for a write of the thread's under way, if any,
//   and when that freed none, writes the oldest buffer itself.
//   The bytes reach the file in the order they were given; every call below
//   that writes or reopens waits for the bytes handed to the thread first.
//   The thread also writes out what has waited in the buffer being filled
//   for about the flush interval.
// In text mode (Windows) every LF goes to the file as CR LF.
//
// Not locked: the device that owns it calls it under the device's lock, and so
// do the walks of the live writers, through the owner (SetOwner). The crash
// handler may interrupt it at any point (FlushFromSignal).
#ifndef QUILLET_SRC_FILEWRITER_H
#define QUILLET_SRC_FILEWRITER_H

#include "ReopenRequests.h"
#include "platform/File.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Quillet {
namespace detail {

class FlightRecorder;

class FileWriter {
public:
    /// Chosen by measurement (bench/LatencyBenchmark.cpp): see the source.
    static const std::size_t kDefaultCapacity;

    enum class OpenMode { Truncate, Append };

    explicit FileWriter(std::size_t capacity = kDefaultCapacity);
    /// Closes the file, writing out what is pending.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Closes any file open now, then opens this one. False when it could not
    /// be opened (OpenError tells why); writes then go nowhere and count nowhere.
    /// Throws std::bad_alloc, with the file closed, when the list of live
    /// writers cannot grow.
    bool Open(const std::string& path, OpenMode mode);
    /// Opens this file in place of the one open now, which gets what is
    /// pending and is closed once the new one is open; when the open fails,
    /// the writer goes on with the file it had (OpenError tells why). Not
    /// open now: opens it. The dropped-byte count carries on.
    bool Reopen(const std::string& path, OpenMode mode);
    /// Writes out what is pending, closes the file and opens the path of the
    /// last Open again, appending (it never empties the file). When that
    /// fails, the writer stays closed, OpenError tells why, and what it is
    /// given counts in DroppedBytes until an open succeeds: the next reopen,
    /// or with reopen-when-moved on, a write at least a second later. True
    /// when a file is open afterwards.
    bool ReopenAppending();
    /// Writes out what is pending, closes the file and leaves the list of
    /// live writers: never under the lock of the writer's own device (the
    /// removal waits for walks that take it). Nothing once closed.
    void Close();

    /// Off at first. On: before a system write, at most once a second, the
    /// writer checks that its path still names the file it has open (device
    /// and inode; on Windows the file index) and opens the path again if not,
    /// what is pending going to the new file; the size follows the file's own
    /// (an external truncation). Never checked: a FIFO or a device.
    void SetReopenWhenMoved(bool on);
    bool ReopensWhenMoved() const { return mReopenWhenMoved; }
    /// The check of SetReopenWhenMoved now, whatever the time since the last
    /// one (a rotating device asks before it rotates by size). Nothing while
    /// reopen-when-moved is off.
    void CheckPathNow();

    /// Takes the bytes; they reach the file when the buffer is full, on Flush
    /// and on Close. A text that does not fit the room left is preceded by a
    /// flush, so that it reaches the file in one piece; texts at least as long
    /// as the buffer go out directly. Inline, for the common case of a text
    /// that fits into the room left.
    void Write(const char* data, std::size_t size) {
        Buffer& buffer = *mFilling;
        const std::size_t end = buffer.end.load(std::memory_order_relaxed);
        // mFastRoom is 0 while closed and in text mode, which sends every
        // text the slow way; so does a reopen asked for since the last one.
        if (end + size <= mFastRoom && mServedRequests == ReopenRequests()) {
            std::memcpy(buffer.data.get() + end, data, size);
            // The bytes are in place before the crash handler or the writer
            // thread can see them counted.
            std::atomic_signal_fence(std::memory_order_release);
            buffer.end.store(end + size, std::memory_order_release);
            mSize += size;
            return;
        }
        _WriteSlow(data, size);
    }
    /// Writes out every pending byte (or drops those that fail), serving a
    /// reopen asked for first.
    void Flush();
    /// Serves a reopen asked for by the reopen signal, and while closed after
    /// a failed reopen with reopen-when-moved on, retries the open when a
    /// second has passed. True when a file is open afterwards.
    bool ServeReopen();
    /// Writes out what the buffer holds, then replaces it with one of
    /// `capacity` bytes (at least 2, room for a CR LF pair). Throws
    /// std::bad_alloc, with nothing changed, when it cannot be had.
    void SetCapacity(std::size_t capacity);

    /// Buffers in background mode (2 MiB at the default capacity): enough to
    /// carry a caller writing as fast as the file system takes bytes over
    /// the thread's slow writes (up to a millisecond here) and late visits;
    /// with 4 and 16, callers found the ring full hundreds of times a run.
    static constexpr std::size_t kBackgroundBuffers = 64;
    /// The most buffers the thread writes in one system call: behind a fast
    /// caller, larger writes let it catch up (on ext4 here eight 32 KiB
    /// buffers went out 1.3 to 1.5 times as fast as one at a time).
    static constexpr std::size_t kGatherBuffers = 8;
    static_assert(kGatherBuffers <= platform::kMostPieces, "one system call");
    /// How many buffers a caller who finds the ring full waits to see freed.
    static constexpr std::size_t kAwaitedBuffers = 16;
    static_assert(kAwaitedBuffers < kBackgroundBuffers, "a stretch of the ring");

    /// Background mode (off at first): full buffers go to the writer thread.
    /// Enable allocates the other buffers (std::bad_alloc, nothing changed,
    /// when it cannot be had) and starts the thread on first use; false when
    /// the thread cannot run (the process is ending), the writer staying
    /// synchronous. Disable returns once every byte handed over is written.
    bool EnableBackground();
    void DisableBackground();
    bool InBackground() const { return mBackground; }
    /// How long bytes may wait in a buffer before the thread writes them out
    /// (100 ms at first; at least 1 ms).
    void SetFlushInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds FlushInterval() const { return mInterval; }

    /// The writer thread's visit, under its work lock: the oldest buffer
    /// handed over, or when none is, what has waited in the one being filled
    /// for the interval (all of it when draining). One system call a visit
    /// (of up to kGatherBuffers buffers), so that a caller who takes the
    /// lock waits for one write at most.
    /// True when it wrote; `more` is set when another buffer waits.
    bool BackgroundPass(std::int64_t nowMs, bool draining, bool& more);
    /// How often the thread should visit: half the interval.
    std::chrono::milliseconds BackgroundTick() const;
    /// In a child after fork: the buffers handed to the parent's thread are
    /// the parent's to write.
    void ForgetHandedOff() noexcept;

    /// Opened and not closed since.
    bool IsOpen() const { return mHandle != platform::kNoFile; }
    /// Open on a regular file (not a device, pipe or FIFO).
    bool IsRegularFile() const { return mRegular; }
    /// Whether the most recent write to the file failed.
    bool LastWriteFailed() const { return mLastWriteFailed.load(std::memory_order_relaxed); }
    /// The system's error number of the last failed open, 0 after a success.
    int OpenError() const { return mOpenError; }
    /// Bytes in the file, counting those still pending (and CR of CR LF).
    std::uint64_t Size() const { return mSize - mDroppedByThread.load(std::memory_order_relaxed); }
    /// Bytes taken while open that never reached the file.
    std::uint64_t DroppedBytes() const {
        return mDroppedBytes + mDroppedByThread.load(std::memory_order_relaxed);
    }
    std::size_t Capacity() const { return mCapacity; }
    /// Bytes not written yet, in every buffer.
    std::size_t PendingBytes() const;

    /// Texts that the owner holds before they reach this writer: the crash
    /// handler writes them after the pending bytes, best effort.
    void SetHeldTexts(const std::vector<std::string>* texts) { mHeldTexts = texts; }
    /// The device that owns the writer: flushAllDevices and a fork's
    /// preparation go through it, which takes its lock, writes out what it
    /// holds (at a fork, its held texts too), and flushes this writer.
    void SetOwner(void* owner, void (*flush)(void*), void (*beforeFork)(void*)) {
        mOwner = owner;
        mOwnerFlush = flush;
        mOwnerBeforeFork = beforeFork;
    }

    /// Async-signal-safe: the pending bytes, then the held texts, straight to
    /// the file, with nothing allocated and nothing locked.
    void FlushFromSignal() noexcept;
    /// The owner's flight recorder, whose messages the crash handler appends
    /// after the held texts (CrashRecord.h).
    void SetRecorder(const std::atomic<FlightRecorder*>* recorder) { mRecorder = recorder; }
    const FlightRecorder* RecorderFromSignal() const {
        return mRecorder != nullptr ? mRecorder->load(std::memory_order_relaxed) : nullptr;
    }
    /// Async-signal-safe: the bytes straight to the file (as text mode
    /// writes them), past the buffer, in as few writes as it takes; nothing
    /// while closed. Flush first.
    void WriteFromSignal(const char* data, std::size_t size) noexcept;
    /// The open file, or platform::kNoFile; for the crash handler's writes
    /// that need the descriptor itself.
    platform::FileHandle HandleFromSignal() const { return mHandle; }
    /// flushAllDevices: Flush, through the owner if there is one.
    void FlushThroughOwner();
    /// In the parent, just before fork, through the owner if there is one:
    /// afterwards the child holds nothing that the parent will also write.
    void BeforeFork();

private:
    /// One buffer: the pending bytes are [start, end) of data.
    /// Atomic so that the crash handler and the writer thread read values
    /// that were really stored: start moves after every partial write, so a
    /// crash during a write writes only what it had not written yet.
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::atomic<std::size_t> start{0};
        std::atomic<std::size_t> end{0};
        /// Handed to the writer thread, which clears it (start and end at 0)
        /// once the buffer is written.
        std::atomic<bool> handedOff{false};
    };
    /// In background mode, the work lock of the writer thread for the
    /// outermost call that may write or reopen; nothing otherwise.
    class Pause;

    /// The buffer `steps` after `buffer` in the ring.
    Buffer& _After(const Buffer& buffer, std::size_t steps) {
        return mBuffers[(static_cast<std::size_t>(&buffer - mBuffers) + steps) %
                        kBackgroundBuffers];
    }
    /// Calls visit with each buffer handed to the thread, oldest first: they
    /// run in the ring from mOldest up to the one being filled.
    template <typename Visit>
    void _ForEachHandedOff(Visit&& visit) {
        Buffer* buffer = mOldest.load(std::memory_order_acquire);
        for (std::size_t step = 1; step < kBackgroundBuffers; ++step) {
            if (!buffer->handedOff.load(std::memory_order_acquire)) {
                return;
            }
            visit(*buffer);
            buffer = &_After(*buffer, 1);
        }
    }
    /// Writes out the oldest buffer handed to the thread and frees it (under
    /// the thread's work lock; the thread's write may be stopped by the crash
    /// handler, leaving it handed over); false, doing nothing, when none is.
    bool _WriteOldest(bool fromThread);
    /// The buffer that is full goes to the thread and the text into the
    /// next; false when it cannot, the caller then writing itself.
    bool _HandOff(const char* data, std::size_t size);
    /// Writes [start, end) of `count` buffers in the ring from `first` on,
    /// together, each start then at its end. From the thread, drops count
    /// apart, and a crash stops it between two system calls.
    void _WriteRun(const Buffer& first, std::size_t count, bool fromThread);
    void _Append(Buffer& buffer, const char* data, std::size_t size);
    static void _Empty(Buffer& buffer) noexcept;
    void _SetSize(std::uint64_t bytesInFile);
    void _WriteSlow(const char* data, std::size_t size);
    void _WriteTranslated(const char* data, std::size_t size);
    void _WriteDirect(const char* data, std::size_t size);
    void _Drop(std::size_t bytes);
    /// What Flush does without serving a reopen or checking the path.
    void _FlushPending();
    /// Takes a file just opened.
    void _Take(const platform::OpenResult& result);
    /// Into the list of live writers, if not there yet; throws std::bad_alloc
    /// with the file closed.
    void _Register();
    /// Writes out what is pending and closes the file, staying listed.
    void _CloseInPlace();
    void _UpdateFastRoom() { mFastRoom = IsOpen() && !mCrLf ? mCapacity : 0; }
    /// Whether a path check is due now (and if so, the next one in a second).
    bool _CheckDue();
    void _CheckPath();

    std::size_t mCapacity;
    /// Only the first has data outside background mode.
    Buffer mBuffers[kBackgroundBuffers];
    /// The buffer the caller fills; mirrored in mFillingShared for the
    /// thread and the crash handler.
    Buffer* mFilling = &mBuffers[0];
    std::atomic<Buffer*> mFillingShared{&mBuffers[0]};
    /// The oldest buffer handed to the thread, or the one being filled when
    /// none is: the thread writes them in the order they were handed over
    /// (which buffer is filled may have moved on twice since it looked).
    /// Moved only under the thread's work lock.
    std::atomic<Buffer*> mOldest{&mBuffers[0]};
    platform::FileHandle mHandle = platform::kNoFile;
    /// The capacity while the plain copy of Write may be used, else 0.
    std::size_t mFastRoom = 0;
    /// The reopen requests served so far (ReopenRequests.h).
    std::uint32_t mServedRequests;
    bool mCrLf;
    bool mBackground = false;
    /// Inside a Pause: nested calls take nothing more.
    bool mPaused = false;
    std::atomic<bool> mLastWriteFailed{false};
    bool mRegular = false;
    /// In the list of live writers: from the first open that succeeds until
    /// Close, whatever reopens do in between (LiveWriters.h).
    bool mRegistered = false;
    bool mReopenWhenMoved = false;
    /// Closed by a reopen that failed: what arrives counts as dropped.
    bool mCountWhileClosed = false;
    int mOpenError = 0;
    std::string mPath;
    platform::FileIdentity mIdentity;
    /// Steady-clock milliseconds before which no path check is made.
    std::int64_t mNextCheck = 0;
    std::uint64_t mSize = 0;
    std::uint64_t mDroppedBytes = 0;
    const std::atomic<FlightRecorder*>* mRecorder = nullptr;
    /// Dropped by the writer thread (a full disk): it counts apart.
    std::atomic<std::uint64_t> mDroppedByThread{0};
    std::chrono::milliseconds mInterval{100};
    /// The thread's: when it first saw bytes waiting in the buffer being
    /// filled, 0 for none.
    std::int64_t mWaitingSince = 0;
    const std::vector<std::string>* mHeldTexts = nullptr;
    void* mOwner = nullptr;
    void (*mOwnerFlush)(void*) = nullptr;
    void (*mOwnerBeforeFork)(void*) = nullptr;
};

}  // namespace detail
}  // namespace Quillet

#endif
