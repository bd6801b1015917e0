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
/// Writing, the write buffer, failures and fork are FileDeviceBase's (its
/// header): what it says holds here. A crash loses at most what the buffers
/// hold, unless installCrashHandler() (CrashHandler.h) writes them out.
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
#include <Quillet/Export.h>
#include <Quillet/FileDeviceBase.h>
#include <Quillet/detail/ThreadAnnotations.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Quillet {

namespace detail {
struct FileLoggerState;
}

class QUILLET_API FileLogger : public FileDeviceBase {
public:
    /// What the constructor does with a file that exists: empty it (the
    /// default), or keep what it holds and append to it.
    using FileDeviceBase::OpenMode;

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

    /// The delay applies only while it is enabled; SetDelayAmount does not enable it.
    void EnableDelay();
    void DisableDelay();
    bool HasDelay() const;
    void SetDelayAmount(std::uint32_t milliSeconds);
    std::uint32_t DelayAmount() const;

private:
    /// The delay, when enabled.
    void _BeforeWrite() override QUILLET_REQUIRES(this);

    std::unique_ptr<detail::FileLoggerState> mState QUILLET_PT_GUARDED_BY(this);
};

}  // namespace Quillet

#endif
