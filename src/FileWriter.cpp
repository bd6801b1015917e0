#include "FileWriter.h"

#include "LiveWriters.h"

#include <algorithm>
#include <cstring>

namespace Quillet {
namespace detail {

// Set by measurement against the slowest calls: see SetWriteBufferSize.
const std::size_t FileWriter::kDefaultCapacity = std::size_t{32} * 1024;

namespace {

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
      mCrLf(platform::LineEndsAreCrLf()) {}

FileWriter::~FileWriter() { Close(); }

bool FileWriter::Open(const std::string& path, OpenMode mode) {
    Close();
    const platform::OpenResult result = platform::OpenFile(path, mode == OpenMode::Append);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        return false;
    }
    mHandle = result.handle;
    mSize = result.size;
    mRegular = result.regular;
    mLastWriteFailed = false;
    try {
        AddLiveWriter(this);
    } catch (...) {
        platform::CloseFile(mHandle);
        mHandle = platform::kNoFile;
        throw;
    }
    return true;
}

bool FileWriter::Reopen(const std::string& path, OpenMode mode) {
    if (!IsOpen()) {
        return Open(path, mode);
    }
    // The pending bytes belong to the old file; the buffer is empty before
    // the crash handler can see the new handle.
    Flush();
    const platform::OpenResult result = platform::OpenFile(path, mode == OpenMode::Append);
    mOpenError = result.error;
    if (result.handle == platform::kNoFile) {
        return false;
    }
    const platform::FileHandle old = mHandle;
    mHandle = result.handle;
    mSize = result.size;
    mRegular = result.regular;
    mLastWriteFailed = false;
    platform::CloseFile(old);
    return true;
}

void FileWriter::Close() {
    if (!IsOpen()) {
        return;
    }
    Flush();
    // Waits for the walks that may be visiting this writer.
    RemoveLiveWriter(this);
    const platform::FileHandle handle = mHandle;
    mHandle = platform::kNoFile;
    platform::CloseFile(handle);
}

// Fills the buffer and writes it whenever it is full, so that a run of short
// texts costs one system call per buffer; what is left once the buffer is
// empty and would fill it anyway goes out straight from the text.
void FileWriter::_WriteSlow(const char* data, std::size_t size) {
    if (mCrLf) {
        _WriteTranslated(data, size);
        return;
    }
    while (size > 0) {
        std::size_t end = mEnd.load(std::memory_order_relaxed);
        if (end == mCapacity) {
            Flush();
            end = mEnd.load(std::memory_order_relaxed);
        }
        if (end == 0 && size >= mCapacity) {
            _WriteDirect(data, size);
            return;
        }
        const std::size_t piece = std::min(size, mCapacity - end);
        std::memcpy(mBuffer.get() + end, data, piece);
        std::atomic_signal_fence(std::memory_order_release);
        mEnd.store(end + piece, std::memory_order_relaxed);
        mSize += piece;
        data += piece;
        size -= piece;
    }
}

// Text mode: every LF becomes CR LF on its way into the buffer.
void FileWriter::_WriteTranslated(const char* data, std::size_t size) {
    const char* const stop = data + size;
    while (data != stop) {
        std::size_t end = mEnd.load(std::memory_order_relaxed);
        // Room for a CR LF pair at least.
        if (mCapacity - end < 2) {
            Flush();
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
    Flush();
    mBuffer.swap(buffer);
    mCapacity = capacity;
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
