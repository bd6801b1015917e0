// The plain records, the formatter interface and the system queries.
#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#ifdef _WIN32
#  include <windows.h>
#  undef FormatMessage
#else
#  include <sys/syscall.h>
#  include <sys/time.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using namespace Quillet;

TEST(Records, DefaultsAreZeroEmptyAndLevelOne) {
    const Message message;
    EXPECT_EQ(message.mMessage, "");
    EXPECT_EQ(message.mLevel, 1U);
    EXPECT_EQ(message.mCallStack, nullptr);
    EXPECT_EQ(message.mProcessID, 0U);
    EXPECT_EQ(message.mThreadID, 0U);
    for (const DateTime& t : {message.mDateTime, DateTime()}) {
        // One sum stands for eight checks, which works as long as no part is negative.
        EXPECT_EQ(t.mYear + t.mMonth + t.mDayOfWeek + t.mDay + t.mHour + t.mMinute + t.mSecond +
                      t.mMilliSeconds,
                  0);
    }
    const CallInfo entry;
    EXPECT_EQ(entry.mFileName, "");
    EXPECT_EQ(entry.mFuncName, "");
    EXPECT_EQ(entry.mLineNo, 0U);
}

TEST(Records, CallInfoKeepsWhatItIsGivenAndCopiesIndependently) {
    CallInfo entry("file.cpp", "", 27);
    EXPECT_EQ(entry.mFileName, "file.cpp");
    EXPECT_EQ(entry.mFuncName, "");
    EXPECT_EQ(entry.mLineNo, 27U);

    CallInfo copy(entry);
    CallInfo assigned;
    assigned = entry;
    // Changes the source after copying, so a copy that shared its text would show "changed".
    entry.mFileName = "changed";
    entry.mLineNo = 1;
    for (const CallInfo& c : {copy, assigned}) {
        EXPECT_EQ(c.mFileName, "file.cpp");
        EXPECT_EQ(c.mLineNo, 27U);
    }
    // The reference makes this a self-assignment that compilers do not warn about; the file name
    // must survive it.
    CallInfo& self = copy;
    copy = self;
    EXPECT_EQ(copy.mFileName, "file.cpp");
}

namespace {
// The count lives outside the object, because it is read after the object is gone.
struct CountingFormatter : AbstractFormatter {
    explicit CountingFormatter(int& destroyed) : mDestroyed(destroyed) {}
    ~CountingFormatter() override { ++mDestroyed; }
    std::string FormatMessage(const Message&) override { return {}; }
    int& mDestroyed;
};
}  // namespace

TEST(Formatter, StartsInModeZeroAndIsDestroyedThroughTheInterface) {
    int destroyed = 0;
    AbstractFormatter* formatter = new CountingFormatter(destroyed);
    EXPECT_EQ(formatter->FormatMode(), 0);
    formatter->SetFormatMode(1);
    EXPECT_EQ(formatter->FormatMode(), 1);
    // Deleting through the base pointer reaches the derived destructor only because the
    // interface's destructor is virtual.
    delete formatter;
    EXPECT_EQ(destroyed, 1) << "the derived destructor must run";
    EXPECT_EQ(NullFormatter().FormatMode(), 0);
    EXPECT_EQ(DetailedFormatter().FormatMode(), 0);
}

#ifdef _WIN32

// The system's own answers, asked directly.
TEST(SystemQueries, MatchWhatWindowsReports) {
    // Two system readings enclose ours. If the second changed between them, the fields could
    // differ rightly, so the attempt is repeated.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SYSTEMTIME before{};
        GetLocalTime(&before);
        const DateTime now = getLocalDateTime();
        SYSTEMTIME after{};
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;
        EXPECT_EQ(now.mYear, before.wYear);
        EXPECT_EQ(now.mMonth, before.wMonth);
        EXPECT_EQ(now.mDayOfWeek, before.wDayOfWeek);
        EXPECT_EQ(now.mDay, before.wDay);
        EXPECT_EQ(now.mHour, before.wHour);
        EXPECT_EQ(now.mMinute, before.wMinute);
        EXPECT_EQ(now.mSecond, before.wSecond);
        // Milliseconds may move on between the readings, so they are only held between the two.
        EXPECT_GE(now.mMilliSeconds, before.wMilliseconds);
        EXPECT_LE(now.mMilliSeconds, after.wMilliseconds);
        break;
    }
    EXPECT_EQ(getCurrentProcessID(), GetCurrentProcessId());
    EXPECT_EQ(getCurrentThreadID(), GetCurrentThreadId());
    // An identifier remembered for the whole process would pass on the main thread but fail in
    // this one. The join makes both values safe to read afterwards.
    std::uint32_t inThread = 0;
    std::uint32_t systemInThread = 0;
    std::thread([&] {
        inThread = getCurrentThreadID();
        systemInThread = GetCurrentThreadId();
    }).join();
    EXPECT_EQ(inThread, systemInThread);
    EXPECT_NE(inThread, getCurrentThreadID());
}

TEST(SystemQueries, SleepLastsAtLeastThePause) {
    // The steady clock is not moved by changes to the system time, so the difference is the time
    // that really passed.
    const auto start = std::chrono::steady_clock::now();
    Quillet::sleep(60);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

#else

namespace {

// Days since 1970-01-01 to civil date, written independently of the C library.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    // Moves day 0 to 1 March of year 0, so that a leap day comes last in its year. For 1970-01-01,
    // days goes from 0 to 719468.
    days += 719468;
    // Division rounds toward zero, so negative days are shifted first to round down: -1 gives era
    // -1 and day 146096 of it. For 719468 the era is 4 and the day in it 135080.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365: 135080 - 92 + 3 - 0 is 134991, which gives
    // year 369 of the era.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    // What is left after the full years, counted from 1 March: 135080 - 134774 = 306.
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and five of them in a row have 153 days. Day 306 gives 10,
    // which is January, and the next line gives day 1.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to a year that began the March before, hence the extra one: 369
    // + 1600 + 1 = 1970.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

TEST(SystemQueries, LocalTimeHasFullYearMonthsFromOneAndSundayZero) {
    // With local time set to UTC, the expected fields can be worked out from the system clock
    // alone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Retry when the second turns between the two readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = std::chrono::system_clock::now();
        const DateTime now = getLocalDateTime();
        const auto after = std::chrono::system_clock::now();
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const std::int64_t msBefore =
            duration_cast<milliseconds>(before.time_since_epoch()).count();
        const std::int64_t msAfter = duration_cast<milliseconds>(after.time_since_epoch()).count();
        if (msBefore / 1000 != msAfter / 1000) continue;

        const std::int64_t days = msBefore / 86400000;
        int year = 0, month = 0, day = 0;
        CivilFromDays(days, year, month, day);
        EXPECT_EQ(now.mYear, year);
        EXPECT_EQ(now.mMonth, month);
        EXPECT_EQ(now.mDay, day);
        // Day 0 gives 4, with Sunday as 0.
        EXPECT_EQ(now.mDayOfWeek, (days + 4) % 7) << "1970-01-01 was a Thursday";
        // Second 29103, for example, is 08:05:03: 29103 / 3600 = 8, 485 % 60 = 5 and 29103 % 60 =
        // 3.
        const std::int64_t secondOfDay = (msBefore / 1000) % 86400;
        EXPECT_EQ(now.mHour, secondOfDay / 3600);
        EXPECT_EQ(now.mMinute, secondOfDay / 60 % 60);
        EXPECT_EQ(now.mSecond, secondOfDay % 60);
        EXPECT_GE(now.mMilliSeconds, msBefore % 1000);
        EXPECT_LE(now.mMilliSeconds, msAfter % 1000);
        return;
    }
    // Reached only when all five attempts were given up, since the first usable one returns.
    FAIL() << "the clock kept crossing second boundaries";
}

TEST(SystemQueries, LocalTimeFollowsEveryTimeZoneSwitchAtOnce) {
    // Zones written out in full, so no zone data files are needed. Switches
    // follow each other within one second, and some keep the zone's name.
    struct Zone {
        // POSIX counts these offsets westward, so "XXX-05:30" is 330 minutes east of UTC and
        // "YYY+03" 180 minutes west.
        const char* tz;
        int minutesEastOfUtc;
    };
    const Zone zones[] = {{"UTC", 0},       {"XXX-05:30", 330}, {"XXX-02", 120},
                          {"YYY+03", -180}, {"UTC", 0},         {"XXX-05:30", 330}};
    setenv("TZ", "UTC", 1);
    tzset();
    for (const Zone& zone : zones) {
        // Each row goes to UTC and then to its zone, so a zone remembered from the reading just
        // before would show in either one.
        const DateTime utc = [] {
            setenv("TZ", "UTC", 1);
            tzset();
            return getLocalDateTime();
        }();
        setenv("TZ", zone.tz, 1);
        tzset();
        const DateTime local = getLocalDateTime();
        const int utcMinutes = utc.mHour * 60 + utc.mMinute;
        const int localMinutes = local.mHour * 60 + local.mMinute;
        // Wraps around midnight: at 23:50 UTC, five and a half hours east it is 05:20, and 320 -
        // 1430 - 330 = -1440 becomes 0. A minute that turns between the two readings gives 1,
        // which the check allows.
        const int difference =
            ((localMinutes - utcMinutes - zone.minutesEastOfUtc) % 1440 + 1440) % 1440;
        EXPECT_TRUE(difference == 0 || difference == 1) << zone.tz << ": off by " << difference;
    }
}

TEST(SystemQueries, IdentifiersAreTheSystemsOwn) {
    EXPECT_EQ(getCurrentProcessID(), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(getCurrentThreadID(), static_cast<std::uint32_t>(syscall(SYS_gettid)));
    std::uint32_t inThread = 0;
    std::uint32_t systemInThread = 0;
    std::thread([&] {
        inThread = getCurrentThreadID();
        systemInThread = static_cast<std::uint32_t>(syscall(SYS_gettid));
    }).join();
    EXPECT_EQ(inThread, systemInThread);
    EXPECT_NE(inThread, getCurrentThreadID());
    // Asked again after another thread got its answer, which must not have replaced this thread's
    // own.
    EXPECT_EQ(getCurrentThreadID(), static_cast<std::uint32_t>(syscall(SYS_gettid)));
}

TEST(SystemQueries, AForkedChildSeesItsOwnIdentifiers) {
    const std::uint32_t parentProcess = getCurrentProcessID();
    const std::uint32_t parentThread = getCurrentThreadID();
    // From a second thread, so that the child's one thread is not the main one.
    int status = -1;
    std::thread([&] {
        const std::uint32_t forkingThread = getCurrentThreadID();
        // The child gets a copy of the parent's memory, including any identifiers remembered
        // there, and only the forking thread goes on in it.
        const pid_t child = fork();
        if (child == 0) {
            const bool ok =
                getCurrentProcessID() == static_cast<std::uint32_t>(getpid()) &&
                getCurrentProcessID() != parentProcess &&
                getCurrentThreadID() == static_cast<std::uint32_t>(syscall(SYS_gettid)) &&
                getCurrentThreadID() != forkingThread;
            // Leaves without running exit handlers or static destructors, which belong to the
            // parent's test run; the exit status carries the result.
            _exit(ok ? 0 : 1);
        }
        waitpid(child, &status, 0);
    }).join();
    // The exit status means something only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw its parent's identifiers";
    EXPECT_EQ(getCurrentProcessID(), parentProcess);
    EXPECT_EQ(getCurrentThreadID(), parentThread);
}

namespace {
// Does nothing, but has to exist: by default SIGALRM ends the process, and an ignored signal would
// not interrupt the pause.
extern "C" void IgnoreSignal(int) {}
}  // namespace

TEST(SystemQueries, SleepLastsTheWholePauseEvenWhenASignalArrives) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: the signal interrupts the pause
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    // Fires once, after 10 ms, well inside the pause of 60 ms. A sleep that did not go on after
    // the interruption would end far too early.
    timer.it_value.tv_usec = 10000;
    setitimer(ITIMER_REAL, &timer, nullptr);

    const auto start = std::chrono::steady_clock::now();
    Quillet::sleep(60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
}

#endif
