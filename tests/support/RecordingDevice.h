// The fixture most tests need: a device and a formatter that record what
// reaches them in a journal the test keeps, even after the manager has
// deleted the device.
#ifndef QUILLET_TESTS_RECORDINGDEVICE_H
#define QUILLET_TESTS_RECORDINGDEVICE_H

#include <Quillet/Quillet.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace QuilletTest {

// What one message looked like while it was being formatted.
struct Seen {
    std::string device;
    const Quillet::Message* address = nullptr;
    std::string text;
    Quillet::DateTime dateTime;
    std::uint32_t level = 0;
    std::uint32_t processID = 0;
    std::uint32_t threadID = 0;
    std::int32_t utcOffsetMinutes = 0;
    std::vector<Quillet::CallInfo> callStack;  // copied at format time
    std::size_t fieldCount = 0;
};

struct Journal {
    std::vector<Seen> formatted;                    // every FormatMessage call
    std::vector<std::string> events;                // writes, batches and deletions, in order
    std::vector<std::vector<std::string>> batches;  // every _WriteMessages call
    int formattersDeleted = 0;

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Seen& seen : formatted) texts.push_back(seen.text);
        return texts;
    }
};

// Returns the text unchanged, after recording the message.
class RecordingFormatter : public Quillet::AbstractFormatter {
public:
    RecordingFormatter(std::shared_ptr<Journal> journal, std::string device)
        : mJournal(std::move(journal)), mDevice(std::move(device)) {}
    ~RecordingFormatter() override { ++mJournal->formattersDeleted; }

    std::string FormatMessage(const Quillet::Message& message) override {
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("formatter failed");
        }
        Seen seen;
        seen.device = mDevice;
        seen.address = &message;
        seen.text = message.mMessage;
        seen.dateTime = message.mDateTime;
        seen.level = message.mLevel;
        seen.processID = message.mProcessID;
        seen.threadID = message.mThreadID;
        seen.utcOffsetMinutes = message.mUtcOffsetMinutes;
        if (message.mCallStack != nullptr) seen.callStack = *message.mCallStack;
        seen.fieldCount = message.mFieldCount;
        mJournal->formatted.push_back(seen);
        return message.mMessage;
    }

    bool throwNext = false;

private:
    std::shared_ptr<Journal> mJournal;
    std::string mDevice;
};

// Records "name:text" for a single write, "name:batch(a,b)" for a batch and
// "~name" for its deletion. onWrite runs inside every single write.
class RecordingDevice : public Quillet::AbstractLoggingDevice {
public:
    RecordingDevice(std::shared_ptr<Journal> journal, const std::string& name,
                    bool withFormatter = true)
        : AbstractLoggingDevice(withFormatter ? new RecordingFormatter(journal, name) : nullptr,
                                name),
          mJournal(std::move(journal)) {}
    RecordingDevice(std::shared_ptr<Journal> journal, const std::string& name, bool isEnabled,
                    bool isBuffered, std::uint32_t threshold)
        : AbstractLoggingDevice(new RecordingFormatter(journal, name), name, isEnabled, isBuffered,
                                threshold),
          mJournal(std::move(journal)) {}
    ~RecordingDevice() override { mJournal->events.push_back("~" + Name()); }

    std::function<void()> onWrite;

protected:
    void _WriteMessage(const std::string& text) override {
        mJournal->events.push_back(Name() + ":" + text);
        if (onWrite) onWrite();
    }
    void _WriteMessages(const std::vector<std::string>& texts) override {
        std::string joined;
        for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
        mJournal->events.push_back(Name() + ":batch(" + joined + ")");
        mJournal->batches.push_back(texts);
    }

private:
    std::shared_ptr<Journal> mJournal;
};

// A message built by hand, for tests that drive a device or formatter directly.
inline Quillet::Message MessageWithText(const std::string& text) {
    Quillet::Message message;
    message.mMessage = text;
    return message;
}

}  // namespace QuilletTest

#endif
