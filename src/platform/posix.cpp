// The system queries on POSIX systems: the one place that talks to the OS.
#include <Quillet/SystemQueries.h>

#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace Quillet {

DateTime getLocalDateTime() {
    DateTime result;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    result.mYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.mMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.mDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    result.mDay = static_cast<std::uint16_t>(local.tm_mday);
    result.mHour = static_cast<std::uint16_t>(local.tm_hour);
    result.mMinute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second (60) is folded into 59, as the field's range promises.
    result.mSecond = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.mMilliSeconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return result;
}

std::uint32_t getCurrentProcessID() { return static_cast<std::uint32_t>(getpid()); }

std::uint32_t getCurrentThreadID() {
    // The kernel's own id of the thread, as other tools (ps, gdb) show it.
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

void sleep(std::uint32_t milliSeconds) {
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliSeconds / 1000U);
    remaining.tv_nsec = static_cast<long>(milliSeconds % 1000U) * 1000000L;
    // A signal cuts nanosleep short; carry on until the whole pause has passed.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

}  // namespace Quillet
