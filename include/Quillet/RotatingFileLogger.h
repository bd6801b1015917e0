/// \file
/// RotatingFileLogger.h: the file device for services: it appends, and it
/// rotates its file by size and, optionally, by day, keeping a fixed number of
/// old files.
///
/// The file is opened for appending: what it already holds is kept, so a
/// restarted process continues the same file. Texts are written exactly as
/// produced (on Windows every LF as CR LF). Writing, the write buffer,
/// auto-flush, failures and fork are FileDeviceBase's (its header), as for
/// FileLogger: a write that fails drops what it could not write (counted by
/// DroppedBytes()), nothing is written twice, and the crash handler and fork
/// treat the device as they treat FileLogger.
///
/// Rotation renames the files as logrotate does: fileName.(maxFiles-1)
/// becomes fileName.(maxFiles), replacing the oldest, ..., fileName becomes
/// fileName.1, and a new, empty fileName is created at once. Only the names
/// in use are renamed (from fileName.1 up to the first number missing), so a
/// rotation costs what the files that exist cost, whatever maxFiles is. With maxFiles 0
/// no old file is kept: the file is emptied instead. Rotation happens
/// - before a text that would take the file past maxFileBytes (which counts
///   the bytes the file held when it was opened, and CR of CR LF): a text is
///   never split between files, and one larger than maxFileBytes gets a file
///   of its own;
/// - with daily rotation on, at the first text written after local midnight
///   (the wall clock is read per text and compared with the next midnight);
/// - on Rotate().
/// A batch of buffered texts is rotated between texts, never inside one. An
/// empty file is not rotated by size or by day. A path that is not a regular
/// file (a device, a FIFO) is written but never rotated.
///
/// When rotation fails (a rename or the new file fails: a read-only
/// directory, a file held open elsewhere on Windows), the device goes on
/// writing to the file it has and tries again before each following text
/// while the rotation is due, so it catches up as soon as the cause is gone.
/// Texts that find no open file at all (the file could not be opened) count
/// in DroppedBytes(); Rotate() and a new day try to open it again. Nothing is
/// printed or thrown.
///
/// Retention beyond maxFiles: SetMaxAge() and SetMaxTotalBytes() delete old
/// rotated files when they are set and at each rotation; they never delete
/// the live file, nor any name but fileName.1 to fileName.maxFiles.
///
/// Every write goes to the end of the file (appending); Reopen(),
/// EnableReopenWhenMoved() and the reopen signal (Reopen.h) work as on
/// FileLogger. With reopen-when-moved on, the size that rotation counts also
/// follows a truncation by someone else, checked again before each rotation
/// by size.
///
/// One process writes one rotating file set: several processes, or both
/// sides of a fork, must not write the same one (each would rotate the
/// other's file away).
///
/// Every public member takes the device's lock in thread-safe mode.
///
/// Destruction writes out whatever the device still holds, as one batch, and
/// closes the file.
#ifndef QUILLET_ROTATINGFILELOGGER_H
#define QUILLET_ROTATINGFILELOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Export.h>
#include <Quillet/FileDeviceBase.h>
#include <Quillet/detail/ThreadAnnotations.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Quillet {

namespace detail {
struct RotatingFileLoggerState;
}

class QUILLET_API RotatingFileLogger : public FileDeviceBase {
public:
    RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       std::uint64_t maxFileBytes, std::uint32_t maxFiles);
    RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, std::uint64_t maxFileBytes, std::uint32_t maxFiles);
    /// The same, taking the formatter as a std::unique_ptr.
    RotatingFileLogger(const std::string& fileName, std::unique_ptr<AbstractFormatter> formatter,
                       const std::string& name, std::uint64_t maxFileBytes, std::uint32_t maxFiles)
        : RotatingFileLogger(fileName, formatter.release(), name, maxFileBytes, maxFiles) {}
    RotatingFileLogger(const std::string& fileName, AbstractFormatter* formatter,
                       const std::string& name, std::uint64_t maxFileBytes, std::uint32_t maxFiles,
                       bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages);
    ~RotatingFileLogger() override;
    RotatingFileLogger(const RotatingFileLogger&) = delete;
    RotatingFileLogger& operator=(const RotatingFileLogger&) = delete;

    /// Also rotate at the first text after each local midnight. Off at first;
    /// the next midnight is counted from the moment this is called.
    void EnableDailyRotation();
    void DisableDailyRotation();
    bool HasDailyRotation() const;

    /// Rotates now, whatever the file holds (an empty file too). False when
    /// it failed, the device then going on with the file it has, and always
    /// for a path that is not a regular file.
    bool Rotate();

    std::uint64_t maxFileBytes() const;
    std::uint32_t maxFiles() const;

    /// Deletes the rotated files whose last write is older than maxAge, now
    /// and at each rotation. 0, the default, sets no limit.
    void SetMaxAge(std::chrono::seconds maxAge);
    std::chrono::seconds MaxAge() const;
    /// Deletes the oldest rotated files (the highest numbers first), now and
    /// at each rotation, until the live file and the rotated ones together
    /// hold at most this many bytes. 0, the default, sets no limit. A
    /// directory that cannot be listed or a file that cannot be deleted is
    /// left as it is, and tried again at the next rotation.
    void SetMaxTotalBytes(std::uint64_t bytes);
    std::uint64_t MaxTotalBytes() const;

private:
    /// Rotates first if the text is due to go into a new file; false when no
    /// file is open (the text is counted as dropped).
    bool _BeforeText(const std::string& text) override QUILLET_REQUIRES(this);

    std::unique_ptr<detail::RotatingFileLoggerState> mState QUILLET_PT_GUARDED_BY(this);
};

}  // namespace Quillet

#endif
