#include "CrashRecord.h"

#include "CallStack.h"
#include "FileWriter.h"
#include "FlightRecorder.h"
#include "HeldMessage.h"
#include "LiveManager.h"
#include "ThreadMode.h"
#include "ThreadState.h"

#include <Quillet/CallInfo.h>
#include <Quillet/Message.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Quillet {
namespace detail {

namespace {

// One line at a time, cut to the buffer, always ending with its line end.
// Static: the handler writes out once, and the alternate signal stack is too
// small for a held text of 64 KiB.
class SignalLine {
public:
    explicit SignalLine(FileWriter& writer) : mWriter(writer) {}
    SignalLine& Put(const char* text) { return Put(text, std::strlen(text)); }
    SignalLine& Put(const std::string& text) { return Put(text.data(), text.size()); }
    // Line ends inside a text become blanks: one message, one line.
    SignalLine& Put(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size && mSize < kRoom; ++i) {
            const char c = text[i];
            sBuffer[mSize++] = (c == '\n' || c == '\r') ? ' ' : c;
        }
        return *this;
    }
    SignalLine& Number(std::uint64_t value, int width = 1) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 20);
        for (; count < width; --width) {
            Put("0", 1);
        }
        while (count > 0 && mSize < kRoom) {
            sBuffer[mSize++] = digits[--count];
        }
        return *this;
    }
    void End() {
        sBuffer[mSize++] = '\n';
        mWriter.WriteFromSignal(sBuffer, mSize);
        mSize = 0;
    }

private:
    // A held text with its mark and the prefix of its line fit.
    static constexpr std::size_t kRoom = FlightRecorder::kMaxTextBytes + 256;
    static char sBuffer[kRoom + 1];
    FileWriter& mWriter;
    std::size_t mSize = 0;
};
char SignalLine::sBuffer[SignalLine::kRoom + 1];

void AppendRecorded(FileWriter& writer) {
    const FlightRecorder* recorder = writer.RecorderFromSignal();
    if (recorder == nullptr) {
        return;
    }
    recorder->ForEachFromSignal([&writer](const HeldMessage& message) {
        const DateTime& time = message.Time();
        SignalLine line(writer);
        line.Number(time.mYear, 4).Put("-").Number(time.mMonth, 2).Put("-").Number(time.mDay, 2);
        line.Put(" ").Number(time.mHour, 2).Put(":").Number(time.mMinute, 2).Put(":");
        line.Number(time.mSecond, 2).Put(".").Number(time.mMilliSeconds, 3);
        const std::string_view text = message.TextFromSignal();
        line.Put(" [").Number(message.Level()).Put("] ").Put(text.data(), text.size());
        line.End();
    });
}

// The crashing thread's marked scopes: the thread's own in thread-safe mode,
// the process's one stack otherwise. Best effort: the crash may have hit in
// the middle of a push.
const CallStack* CrashingThreadCallStack() {
    if (gThreadSafe) {
        const ThreadState* thread = tCurrentThread;
        return thread != nullptr ? &thread->callStack : nullptr;
    }
    const SingleThreadManager* manager = gLiveSingleThreadManager;
    return manager != nullptr ? &manager->callStack : nullptr;
}

void AppendScopeLines(FileWriter& writer, const CallStack* stack) {
    if (stack == nullptr) {
        return;
    }
    const std::vector<CallInfo>& entries = stack->Entries();
    const std::size_t depth = stack->Depth();
    if (depth > entries.size()) {
        return;
    }
    for (std::size_t i = depth; i-- > 0;) {
        const CallInfo& entry = entries[i];
        SignalLine(writer)
            .Put("    ")
            .Put(entry.mFileName)
            .Put(" : ")
            .Put(entry.mFuncName)
            .Put(" [")
            .Number(entry.mLineNo)
            .Put("]")
            .End();
    }
}

void AppendScopes(FileWriter& writer, const CallStack* stack) {
    SignalLine(writer).Put("Scopes, innermost first:").End();
    AppendScopeLines(writer, stack);
}

// In thread-safe mode, each other thread's scopes under a line that names it.
void AppendOtherThread(const ThreadState& thread, void* context) {
    if (&thread == tCurrentThread) {
        return;
    }
    FileWriter& writer = *static_cast<FileWriter*>(context);
    SignalLine(writer)
        .Put("Thread ")
        .Number(thread.reader.systemThreadID)
        .Put(", scopes innermost first:")
        .End();
    AppendScopeLines(writer, &thread.callStack);
}

}  // namespace

void AppendCrashRecordFromSignal(FileWriter& writer, const CrashContext& crash) noexcept {
    if (writer.HandleFromSignal() == platform::kNoFile) {
        return;
    }
    AppendRecorded(writer);
    SignalLine(writer)
        .Put("*** Crash: ")
        .Put(crash.signalName)
        .Put(" (signal ")
        .Number(static_cast<std::uint64_t>(crash.signal))
        .Put(") in thread ")
        .Number(crash.threadID)
        .End();
    AppendScopes(writer, CrashingThreadCallStack());
    SignalLine(writer).Put("Native stack:").End();
    if (crash.writeNativeStack != nullptr) {
        crash.writeNativeStack(writer.HandleFromSignal());
    }
    if (gThreadSafe) {
        ForEachThreadFromSignal(AppendOtherThread, &writer);
    }
    SignalLine(writer).Put("*** End of crash record").End();
}

}  // namespace detail
}  // namespace Quillet
