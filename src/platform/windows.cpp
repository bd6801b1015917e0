// The system queries on Windows: the one place that talks to the OS.
#include <Quillet/SystemQueries.h>
#include <Quillet/ThreadName.h>

#include "../MessageStamp.h"
#include "ForkHandlers.h"
#include "SystemThreadName.h"
#include "../ThreadNameBuffer.h"
#include "ThreadEnd.h"
#include "ThisThread.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

namespace Quillet {

// Answers the library's questions about time, process and threads with Win32 calls. StampMessage
// draws most of them together, filling a record with the local time, its offset from UTC, the ids
// and the thread's name. The name is kept in a thread-local buffer, which setThreadName updates
// along with the system's copy. Thread ends are reported through a fiber-local slot, while timer
// slack and fork handlers have nothing to do here.
DateTime getLocalDateTime() {
    DateTime result;
    SYSTEMTIME local{};
    GetLocalTime(&local);
    result.mYear = local.wYear;
    result.mMonth = local.wMonth;
    result.mDayOfWeek = local.wDayOfWeek;
    result.mDay = local.wDay;
    result.mHour = local.wHour;
    result.mMinute = local.wMinute;
    result.mSecond = local.wSecond;
    result.mMilliSeconds = local.wMilliseconds;
    return result;
}

std::uint32_t getCurrentProcessID() { return GetCurrentProcessId(); }

std::uint32_t getCurrentThreadID() { return GetCurrentThreadId(); }

namespace {

// Minutes east of UTC, as the local time returned by GetLocalTime is.
std::int32_t UtcOffsetMinutes() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (kind == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (kind == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    // Windows counts the minutes to add to local time to reach UTC, hence the sign change: a Bias
    // of -60 with a DaylightBias of -60 gives -120, returned as 120.
    return static_cast<std::int32_t>(-bias);
}

thread_local detail::ThreadNameBuffer tThreadName;

std::string_view ThreadName() {
    detail::ThreadNameBuffer& name = tThreadName;
    // The system is asked once per thread; later messages reuse the buffer.
    if (!name.known) {
        name.size = detail::GetSystemThreadName(name.text, sizeof(name.text));
        name.known = true;
    }
    return name.View();
}

}  // namespace

void setThreadName(std::string_view name) {
    tThreadName.Set(name);
    detail::SetSystemThreadName(name);
}

std::string currentThreadName() { return std::string(ThreadName()); }

void detail::StampMessage(Message& record) {
    record.mDateTime = getLocalDateTime();
    record.mUtcOffsetMinutes = UtcOffsetMinutes();
    record.mProcessID = getCurrentProcessID();
    record.mThreadID = getCurrentThreadID();
    record.mThreadName = ThreadName();
}

void sleep(std::uint32_t milliSeconds) { Sleep(milliSeconds); }

namespace {
void (*sAtThreadEnd)(void*) = nullptr;
void NTAPI CallAtThreadEnd(void* state) { sAtThreadEnd(state); }
}  // namespace

// The slot is made once, by the first call, and that call's atEnd serves every thread; later calls
// only store their own thread's state.
void detail::AtThreadEnd(void (*atEnd)(void*), void* state) {
    // A fiber-local slot's callback runs when its thread ends with a non-null value.
    static const DWORD slot = [atEnd] {
        // Set before the slot exists, so that the callback cannot find it null.
        sAtThreadEnd = atEnd;
        return FlsAlloc(CallAtThreadEnd);
    }();
    FlsSetValue(slot, state);
}

bool detail::ThreadWasTerminated(std::uint32_t systemThreadID) {
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, systemThreadID);
    if (thread == nullptr) {
        // A thread that cannot be opened counts as ended.
        return true;
    }
    DWORD exitCode = 0;
    // If the exit code cannot be read, the thread is taken to be still running.
    const bool ended = GetExitCodeThread(thread, &exitCode) != 0 && exitCode != STILL_ACTIVE;
    CloseHandle(thread);
    return ended;
}

void detail::platform::ShortenTimerSlack() noexcept {}

// No fork on Windows.
void detail::RegisterForkHandlers(void (* /*prepare*/)(), void (* /*parent*/)(),
                                  void (* /*child*/)()) {}

}  // namespace Quillet
