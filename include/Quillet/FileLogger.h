/// \file
/// FileLogger.h: the device that writes formatted texts to a log file.
///
/// The path is UTF-8 (on Windows too). The file is created, or truncated, when
/// the device is constructed (OpenMode::Append keeps what it holds), and then
/// receives the formatter's texts one after another, exactly as produced (in
/// text mode: on Windows every LF is written as CR LF). Every write goes to
/// the end of the file, wherever others left it: after a copy-and-truncate
/// (logrotate's copytruncate) the next text starts at offset 0, and a text
/// that fits the write buffer reaches the file in one system call, so that
/// other appenders (a forked child, another process) never land inside it. A file that cannot be
/// opened is not reported: the device then writes nowhere; IsOpen() and OpenError() tell so. The
/// file is not inherited by programs that the process executes, and a FIFO without a reader fails
/// to open instead of blocking.
///
/// Texts collect in the device's own write buffer (32 KiB unless
/// SetWriteBufferSize says otherwise) and reach the file when it is full, on FlushDevice(), with
/// auto-flush, and at destruction. A write that fails (a full disk, say) drops the bytes it could
/// not write, counted by DroppedBytes(), and nothing is ever written twice; the following texts are
/// tried again, so logging resumes by itself once the cause is gone. Only a text cut by the failure
/// may be incomplete in the file.
///
/// A crash loses at most what the buffers hold, unless installCrashHandler()
/// (CrashHandler.h) writes them out. Across fork() the parent writes out what
/// it holds first, so the child starts with nothing of it.
///
/// Options, both off at first: auto-flush flushes the buffer after every write
/// and every batch; the delay pauses the writing thread for DelayAmount()
/// milliseconds (10 at first) before every write and every batch.
///
/// Reopen() opens the path again (after logrotate moved the file away), and
/// EnableReopenWhenMoved() has the device notice a moved or deleted file by
/// itself; reopenLogFiles() and installReopenSignal() (Reopen.h) do it for
/// every device. docs/operating.md tells which to use with which tool.
///
/// Every public member takes the device's lock in thread-safe mode.
///
/// Destruction writes out whatever the device still holds (with the pause and
/// flush that apply to a batch) and closes the file.
#ifndef QUILLET_FILELOGGER_H
#define QUILLET_FILELOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quillet {

namespace detail {
struct FileLoggerState;
}

class QUILLET_API FileLogger : public AbstractLoggingDevice {
public:
    /// What the constructor does with a file that exists: empty it (the
    /// default), or keep what it holds and append to it.
    enum class OpenMode { Truncate, Append };

    FileLogger(const std::string& fileName, AbstractFormatter* formatter);
    FileLogger(const std::string& fileName, AbstractFormatter* formatter, const std::string& name);
    FileLogger(const std::string& fileName, AbstractFormatter* formatter, const std::string& name,
               bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages);
    /// Enabled, unbuffered, threshold 1000, the file opened as mode says.
    FileLogger(const std::string& fileName, AbstractFormatter* formatter, const std::string& name,
               OpenMode mode);
    /// The same four, taking the formatter as a std::unique_ptr.
    FileLogger(const std::string& fileName, std::unique_ptr<AbstractFormatter> formatter)
        : FileLogger(fileName, formatter.release()) {}
    FileLogger(const std::string& fileName, std::unique_ptr<AbstractFormatter> formatter,
               const std::string& name)
        : FileLogger(fileName, formatter.release(), name) {}
    FileLogger(const std::string& fileName, std::unique_ptr<AbstractFormatter> formatter,
               const std::string& name, bool isEnabled, bool isBuffered,
               std::uint32_t numBufferedMessages)
        : FileLogger(fileName, formatter.release(), name, isEnabled, isBuffered,
                     numBufferedMessages) {}
    FileLogger(const std::string& fileName, std::unique_ptr<AbstractFormatter> formatter,
               const std::string& name, OpenMode mode)
        : FileLogger(fileName, formatter.release(), name, mode) {}
    ~FileLogger() override;
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    void EnableAutoFlush();
    void DisableAutoFlush();
    bool IsAutoFlushEnabled() const;

    /// The delay applies only while it is enabled; SetDelayAmount does not enable it.
    void EnableDelay();
    void DisableDelay();
    bool HasDelay() const;
    void SetDelayAmount(std::uint32_t milliSeconds);
    std::uint32_t DelayAmount() const;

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

    /// Whether the log file was opened, has not been closed, and its last
    /// write did not fail (a later write that succeeds makes it true again).
    bool IsOpen() const;
    /// Bytes accepted while the file was open that never reached it.
    std::uint64_t DroppedBytes() const;
    /// The system's error number (errno; GetLastError on Windows) when the
    /// file could not be opened, 0 when it was.
    int OpenError() const;

    /// Writes out what the write buffer holds, closes the file and opens the
    /// path again for appending: a reopen never empties the file, whatever
    /// the OpenMode. True when the file is open afterwards. When the open
    /// fails, the device writes nowhere and counts what it drops in
    /// DroppedBytes(), OpenError() says why, and the next reopen tries again.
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

private:
    friend struct detail::FileLoggerState;

    QUILLET_LOCAL void _Open(OpenMode mode);
    void _WriteMessage(const std::string& text) override;
    void _WriteMessages(const std::vector<std::string>& texts) override;
    /// Before a fork: the held texts and the write buffer go to the file.
    QUILLET_LOCAL void _WriteOutBeforeFork();

    std::unique_ptr<detail::FileLoggerState> mState;
};

}  // namespace Quillet

#endif
