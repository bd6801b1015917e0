/// \file
/// FileLogger.h: the device that writes formatted texts to a log file.
///
/// The file is created, or truncated, when the device is constructed, and then
/// receives the formatter's texts one after another, exactly as produced (in
/// text mode). A file that cannot be opened is not reported: the device then
/// writes nowhere, and IsOpen() tells so.
///
/// Options, both off at first: auto-flush flushes the stream after every write
/// and every batch; the delay pauses the writing thread for DelayAmount()
/// milliseconds (10 at first) before every write and every batch.
///
/// Destruction writes out whatever the buffer still holds (with the pause and
/// flush that apply to a batch) and closes the file.
#ifndef QUILLET_FILELOGGER_H
#define QUILLET_FILELOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Quillet {

class QUILLET_API FileLogger : public AbstractLoggingDevice {
public:
    FileLogger(const std::string& fileName, AbstractFormatter* formatter);
    FileLogger(const std::string& fileName, AbstractFormatter* formatter, const std::string& name);
    FileLogger(const std::string& fileName, AbstractFormatter* formatter, const std::string& name,
               bool isEnabled, bool isBuffered, std::uint32_t numBufferedMessages);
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

    /// Pushes what the stream holds to the file; texts in the device's own
    /// buffer stay there.
    void FlushDevice();

    /// The path given to the constructor, unchanged.
    std::string fileName() const;

    /// Whether the log file was opened and is still usable for writing.
    bool IsOpen() const;

private:
    QUILLET_LOCAL void _Initialize(const std::string& fileName);
    void _WriteMessage(const std::string& text) override;
    void _WriteMessages(const std::vector<std::string>& texts) override;
    QUILLET_LOCAL void _Insert(const std::string* texts, std::size_t count);

    /// A file buffer that copies a text straight into the free room of its
    /// buffer when it fits, as sputc would character by character.
    class QUILLET_LOCAL FileBuffer : public std::filebuf {
    public:
        /// False once a piece could not be written.
        bool Append(const char* data, std::size_t size);
    };

    /// Declared before the buffer and stream, which write through it until
    /// the file is closed.
    std::unique_ptr<char[]> mStreamBuffer;
    FileBuffer mFileBuffer;
    /// The stream over mFileBuffer: an output file stream of narrow characters.
    std::ostream mFileStream{&mFileBuffer};
    std::string mFileName;
    bool mIsAutoFlushEnabled = false;
    bool mHasDelay = false;
    std::uint32_t mDelayAmount = 10;
};

}  // namespace Quillet

#endif
