// The system queries shared by POSIX systems; the thread id is each system's own.
//
// Every message asks for the time and both identifiers, so each answer is
// kept while it cannot change: the thread id for the life of the thread, the
// process id until a fork, and the broken-down local time for the rest of
// its second (and while the time zone stays the same). Each function still
// returns exactly what a fresh query would. The time itself comes from the
// counter clock where it can be trusted (TickClock.h), within a microsecond or
// so of the system's clock, and from the system's clock elsewhere.
#include <Quillet/SystemQueries.h>
#include <Quillet/ThreadName.h>

#include "../MessageStamp.h"
#include "Clock.h"
#include "ForkHandlers.h"
#include "ThreadEnd.h"
#include "SystemThreadID.h"
#include "SystemThreadName.h"
#include "ThisThread.h"
#include "../ThreadNameBuffer.h"
#include "TickClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <pthread.h>
#if defined(__linux__)
#  include <sys/prctl.h>
#endif
#include <unistd.h>

namespace Quillet {

namespace {

// 0 means "ask the system": no process or thread has id 0.
std::atomic<std::uint32_t> sProcessID{0};

// The local fields of one whole second, and what they were computed under.
struct LocalSecond {
    time_t second = std::numeric_limits<time_t>::min();
    const char* standardName = nullptr;
    const char* daylightName = nullptr;
    long offset = 0;
    int hasDaylight = 0;
    DateTime fields;  // milliseconds left at 0
    std::int32_t utcOffsetMinutes = 0;
};

// One thread-local object, so that a write looks up thread storage once.
struct ThreadCache {
    std::uint32_t threadID = 0;
    detail::ThreadNameBuffer name;
    LocalSecond localSecond;
    // A forked child keeps it: the counter runs on across the fork.
    detail::platform::TickClock tickClock;
};
thread_local ThreadCache tCache;

// tzset() publishes the zone it has read in these variables; a program that
// switches zones (sets TZ, calls tzset) changes at least one of them.
bool SameZone(const LocalSecond& cached) {
    return cached.standardName == tzname[0] && cached.daylightName == tzname[1] &&
           cached.offset == timezone && cached.hasDaylight == daylight;
}

// A child gets a new process id, and its one thread a new thread id.
void ForgetIdentifiersInChild() {
    sProcessID.store(0, std::memory_order_relaxed);
    tCache.threadID = 0;
}

const bool sForkHandlerRegistered =
    (detail::RegisterForkHandlers(nullptr, nullptr, ForgetIdentifiersInChild), true);

// Out of line: it runs once a second, and kept apart it leaves the path taken
// by every other message short.
[[gnu::noinline]] void ConvertSecond(LocalSecond& cached, time_t second) {
    tm local{};
    detail::platform::ToLocalTime(second, local);
    DateTime& f = cached.fields;
    f.mYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    f.mMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    f.mDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    f.mDay = static_cast<std::uint16_t>(local.tm_mday);
    f.mHour = static_cast<std::uint16_t>(local.tm_hour);
    f.mMinute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second (60) is folded into 59, as the field's range promises.
    f.mSecond = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    cached.utcOffsetMinutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    // localtime_r has run tzset's work by now, so the key matches the result.
    cached.second = second;
    cached.standardName = tzname[0];
    cached.daylightName = tzname[1];
    cached.offset = timezone;
    cached.hasDaylight = daylight;
}

// Whether to read the time from the counter clock (TickClock.h): 0 until asked,
// then 1 or 2. Not a function-local static: a fork while another thread set one
// up would leave the child waiting for its guard forever. Threads that ask at
// once all get the same answer.
std::atomic<int> sCounterClock{0};

bool CounterClockUsable() {
    int usable = sCounterClock.load(std::memory_order_relaxed);
    if (usable == 0) {
        usable = detail::platform::TickClockUsable() ? 1 : 2;
        sCounterClock.store(usable, std::memory_order_relaxed);
    }
    return usable == 1;
}

// Into `time`: the cached second's fields copied whole, then the
// milliseconds (returned as a value, the fields would be put together one by
// one).
void LocalDateTimeInto(ThreadCache& cache, DateTime& time) {
    // Where the counter cannot be trusted, the system clock as it is.
    timespec now{};
    if (CounterClockUsable()) {
        now = detail::platform::TickClockNow(cache.tickClock, detail::platform::ReadTicks(),
                                             detail::platform::kSystemTickSources);
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
    }
    LocalSecond& cached = cache.localSecond;
    if (now.tv_sec != cached.second || !SameZone(cached)) {
        ConvertSecond(cached, now.tv_sec);
    }
    time = cached.fields;
    time.mMilliSeconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

std::uint32_t ProcessID() {
    static_cast<void>(sForkHandlerRegistered);
    std::uint32_t id = sProcessID.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<std::uint32_t>(getpid());
        sProcessID.store(id, std::memory_order_relaxed);
    }
    return id;
}

// Once per thread (and again in a forked child): its id, and its name unless
// it has been named already.
[[gnu::noinline]] void IdentifyThread(ThreadCache& cache) {
    cache.threadID = detail::SystemThreadID();
    if (!cache.name.known) {
        cache.name.size = detail::GetSystemThreadName(cache.name.text, sizeof(cache.name.text));
        cache.name.known = true;
    }
}

std::uint32_t ThreadID(ThreadCache& cache) {
    if (cache.threadID == 0) {
        IdentifyThread(cache);
    }
    return cache.threadID;
}

std::string_view ThreadName(ThreadCache& cache) {
    ThreadID(cache);  // the name is read with the id
    return cache.name.View();
}

// The thread's storage, its address looked up once for the caller: left to
// itself, the compiler looks it up again after each branch that may call out
// (a call of its own with dynamic thread-local storage).
inline ThreadCache& ThreadCacheOnce() {
    ThreadCache* cache = &tCache;
#if defined(__GNUC__)
    asm("" : "+r"(cache));
#endif
    return *cache;
}

}  // namespace

void setThreadName(std::string_view name) {
    tCache.name.Set(name);
    detail::SetSystemThreadName(name);
}

std::string currentThreadName() { return std::string(ThreadName(tCache)); }

DateTime getLocalDateTime() {
    DateTime time;
    LocalDateTimeInto(tCache, time);
    return time;
}

std::uint32_t getCurrentProcessID() { return ProcessID(); }

std::uint32_t getCurrentThreadID() { return ThreadID(tCache); }

// One look-up of the thread's storage for the whole stamp.
void detail::StampMessage(Message& record) {
    ThreadCache& cache = ThreadCacheOnce();
    LocalDateTimeInto(cache, record.mDateTime);
    record.mUtcOffsetMinutes = cache.localSecond.utcOffsetMinutes;
    record.mProcessID = ProcessID();
    // The name is known once the id is.
    record.mThreadID = ThreadID(cache);
    record.mThreadName = cache.name.View();
}

void detail::RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

void detail::AtThreadEnd(void (*atEnd)(void*), void* state) {
    // A key's destructor runs when its thread ends with a non-null value.
    static const pthread_key_t key = [atEnd] {
        pthread_key_t made{};
        pthread_key_create(&made, atEnd);
        return made;
    }();
    pthread_setspecific(key, state);
}

// exit() leaves the other threads running; they end only through pthread_exit.
bool detail::ThreadWasTerminated(std::uint32_t /*systemThreadID*/) { return false; }

void sleep(std::uint32_t milliSeconds) {
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliSeconds / 1000U);
    remaining.tv_nsec = static_cast<long>(milliSeconds % 1000U) * 1000000L;
    // A signal cuts nanosleep short; carry on until the whole pause has passed.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

void detail::platform::ShortenTimerSlack() noexcept {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace Quillet
