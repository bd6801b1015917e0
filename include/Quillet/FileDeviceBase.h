/// \file
/// FileDeviceBase.h: what every file device has, written once: the file and
/// its write buffer, auto-flush, the buffer's size, the file's name, whether it
/// is open, what was dropped, and what happens to the buffers at a fork.
/// FileLogger and RotatingFileLogger derive from it, and a FileDeviceBase&
/// reaches either.
///
/// Texts collect in the device's own write buffer (32 KiB unless
/// SetWriteBufferSize says otherwise) and reach the file when it is full, on
/// FlushDevice(), with auto-flush, and when the device is destroyed. A write
/// that fails (a full disk, say) drops the bytes it could not write, counted by
/// DroppedBytes(), and nothing is ever written twice; the following texts are
/// tried again, so logging resumes by itself once the cause is gone. The file
/// is not inherited by programs that the process executes, and a FIFO without
/// a reader fails to open instead of blocking.
///
/// Across fork() the parent writes out what the device holds first (its held
/// texts as one batch, then the write buffer), so the child starts with
/// nothing of it. flushAllDevices() and fork reach every file device, however
/// many are open; the crash handler reaches the first 1024 (CrashHandler.h).
///
/// Every public member takes the device's lock in thread-safe mode.
#ifndef QUILLET_FILEDEVICEBASE_H
#define QUILLET_FILEDEVICEBASE_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>
#include <Quillet/detail/ThreadAnnotations.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quillet {

namespace detail {
struct FileDeviceState;
class FileWriter;
}  // namespace detail

class QUILLET_API FileDeviceBase : public AbstractLoggingDevice {
public:
    ~FileDeviceBase() override;
    FileDeviceBase(const FileDeviceBase&) = delete;
    FileDeviceBase& operator=(const FileDeviceBase&) = delete;

    /// Off at first: flushes the write buffer after every write and every batch.
    void EnableAutoFlush();
    void DisableAutoFlush();
    bool IsAutoFlushEnabled() const;

    /// Writes what the write buffer holds to the file; texts in the device's
    /// own message buffer stay there.
    void FlushDevice();

    /// The write buffer's size in bytes (32 KiB at first, at least 2): texts
    /// collect in it and go to the file with one system call when it is full;
    /// a text at least this long goes to the file straight from where it is.
    /// The message that fills the buffer pays for that call, so a larger buffer
    /// makes the mean cheaper and a smaller one the slowest calls (measured in
    /// docs/performance.md). Writes out what the buffer holds first; throws
    /// std::bad_alloc, with nothing changed, when the memory cannot be had.
    void SetWriteBufferSize(std::size_t bytes);
    std::size_t WriteBufferSize() const;

    /// The path given to the constructor, unchanged.
    std::string fileName() const;

    /// Whether a file is open, has not been closed, and its last write did not
    /// fail (a later write that succeeds makes it true again).
    bool IsOpen() const;
    /// Bytes of accepted texts that never reached a file.
    std::uint64_t DroppedBytes() const;
    /// The system's error number (errno; GetLastError on Windows) when the
    /// file could not be opened at the last attempt, 0 when it was.
    int OpenError() const;

    /// Writes out what the write buffer holds, closes the file and opens the
    /// path again for appending: a reopen never empties the file, and the
    /// rotating device's size count is the file's own afterwards. True when
    /// the file is open afterwards. When the open fails, the device writes
    /// nowhere and counts what it drops in DroppedBytes(), OpenError() says
    /// why, and the next reopen tries again. reopenLogFiles() and the reopen
    /// signal (Reopen.h) reach every file device.
    bool Reopen();

    /// Off at first. On: at most once a second, when the device writes to
    /// the file, it checks that its path still names the file it has open
    /// (device and inode; on Windows the file index) and reopens the path
    /// if not, so that a file moved away (logrotate's create without a
    /// signal) or deleted is followed within about a second. After a failed
    /// reopen it tries again at the same pace. A FIFO or a device is never
    /// checked.
    void EnableReopenWhenMoved();
    void DisableReopenWhenMoved();
    bool ReopensWhenMoved() const;

    /// Off at first. On: the caller still formats and copies each text into
    /// the write buffer, but a full buffer goes to the writer thread
    /// (`quillet-writer`, started on first use, one for every device) and the
    /// caller goes on in the next of a ring of 64 buffers of the same size,
    /// so that its call makes no system call. When the thread has not
    /// finished the next one yet (the caller outruns the file system), the
    /// caller waits, spinning, until the thread has freed 16 of them, for a
    /// millisecond at most. If the next is still not free then, it waits for
    /// the thread's write under way and writes the oldest itself, as with
    /// background writing off: nothing is dropped. A text
    /// at least as long as the buffer is written by its caller, straight from
    /// the message, after the bytes before it. Bytes reach the file in the
    /// order of the calls. FlushDevice(), flushAllDevices(), Reopen(), a
    /// rotation, DisableBackgroundWrite() and the destruction return once the
    /// bytes accepted before them are written; the crash handler writes out
    /// every buffer in order; after fork the child writes itself until a
    /// device of its own enables background writing; the process's end
    /// drains and joins the thread before any device is deleted. Enabling
    /// throws std::bad_alloc, with nothing changed, when the other buffers
    /// cannot be had, and leaves the device synchronous when the thread
    /// cannot run (the process is ending); disabling frees them.
    void EnableBackgroundWrite();
    void DisableBackgroundWrite();
    bool WritesInBackground() const;
    /// How long bytes may wait in a buffer before the writer thread writes
    /// them out, so that a quiet service's lines appear promptly: 100 ms at
    /// first, at least 1 ms.
    void SetBackgroundFlushInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds BackgroundFlushInterval() const;

protected:
    enum class OpenMode { Truncate, Append };

    /// Opens the file in the body; a file that cannot be opened is not
    /// reported (IsOpen, OpenError). The formatter is owned as by the base.
    FileDeviceBase(const std::string& fileName, OpenMode mode, AbstractFormatter* formatter);
    FileDeviceBase(const std::string& fileName, OpenMode mode, AbstractFormatter* formatter,
                   const std::string& name);
    FileDeviceBase(const std::string& fileName, OpenMode mode, AbstractFormatter* formatter,
                   const std::string& name, bool isEnabled, bool isBuffered,
                   std::uint32_t numBufferedMessages);

    /// Before every write and every batch, while _UseBeforeWrite(true): a
    /// pause, say. Not before the batch a fork writes out.
    virtual void _BeforeWrite() QUILLET_REQUIRES(this) {}
    /// Before every text, while _UseBeforeText(true): false leaves the text
    /// out (the hook has counted it, _CountDropped).
    virtual bool _BeforeText(const std::string& /*text*/) QUILLET_REQUIRES(this) { return true; }
    QUILLET_LOCAL void _UseBeforeWrite(bool use) QUILLET_REQUIRES(this);
    QUILLET_LOCAL void _UseBeforeText(bool use) QUILLET_REQUIRES(this);
    /// Bytes that found no file; they count in DroppedBytes.
    QUILLET_LOCAL void _CountDropped(std::uint64_t bytes) QUILLET_REQUIRES(this);
    QUILLET_LOCAL detail::FileWriter& _Writer() const QUILLET_REQUIRES(this);

    /// Writes out what the device holds, as one last batch (through the hooks
    /// of the device that calls it), and the write buffer; the base's
    /// destructor closes the file. A derived device's destructor calls it,
    /// while the hooks are still its own.
    void _Close();

    /// Each text through the hooks to the write buffer, then auto-flush.
    void _WriteMessage(const std::string& text) override QUILLET_REQUIRES(this);
    void _WriteMessages(const std::vector<std::string>& texts) override QUILLET_REQUIRES(this);

private:
    /// Only from the constructors: no other thread can reach the device yet.
    QUILLET_LOCAL void _Open(OpenMode mode) QUILLET_NO_THREAD_SAFETY_ANALYSIS;
    QUILLET_LOCAL void _WriteTexts(const std::string* first, const std::string* last)
        QUILLET_REQUIRES(this);
    QUILLET_LOCAL static void _FlushFromWalk(void* device);
    QUILLET_LOCAL static void _WriteOutBeforeFork(void* device);
    QUILLET_LOCAL void _PrepareFork();

    std::unique_ptr<detail::FileDeviceState> mFile QUILLET_PT_GUARDED_BY(this);
};

}  // namespace Quillet

#endif
