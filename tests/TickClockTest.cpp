// The time-stamp counter clock: on a simulated machine whose counter and real
// clock the test moves, the real clock before the rate is known, exact
// extrapolation after, steps of either clock followed, small steps back held,
// interrupted readings not anchored to; and on this machine, closeness to the
// system clock. Compiled in from the library's sources.
#include "platform/TickClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

using namespace Quillet::detail::platform;

namespace {

constexpr std::uint64_t kUs = 1000;
constexpr std::uint64_t kMs = 1000 * kUs;
constexpr std::uint64_t kSecond = 1000 * kMs;
constexpr std::uint64_t kStart = 1700000000 * kSecond;  // 2023-11-14

std::uint64_t Nanoseconds(const timespec& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * kSecond +
           static_cast<std::uint64_t>(time.tv_nsec);
}

// A counter at 2.5 GHz (0.4 ns a tick, not a whole number of ns) and a real
// clock, both driven by the machine's own time; steps move their offsets.
class Machine {
public:
    Machine() { sCurrent = this; }
    ~Machine() { sCurrent = nullptr; }

    std::uint64_t Ticks() const { return tickOffset + elapsedNs * 5 / 2; }
    std::uint64_t Real() const { return kStart + elapsedNs + realStep; }
    timespec ReadTime() { return TickClockNow(clock, Ticks(), kSources); }
    std::uint64_t Read() { return Nanoseconds(ReadTime()); }
    void Advance(std::uint64_t ns) { elapsedNs += ns; }
    // Reads every `every` ns for `span` ns: how many of them read the real
    // clock, or -1 if one did not give its time to the nanosecond.
    int RealReadsOver(std::uint64_t span, std::uint64_t every) {
        const int readsBefore = realReads;
        for (std::uint64_t done = 0; done < span; done += every) {
            const std::uint64_t value = Read();
            // The fixed point rounds down, by less than a nanosecond here.
            if (value > Real() || Real() - value > 1) return -1;
            Advance(every);
        }
        return realReads - readsBefore;
    }
    // Reads every millisecond until the rate is known; ends at an anchor.
    void Calibrate() {
        Read();
        for (int i = 0; i < 11; ++i) {
            Advance(kMs);
            Read();
        }
    }

    std::uint64_t elapsedNs = 0;
    std::uint64_t tickOffset = 123456789;
    std::uint64_t realStep = 0;   // unsigned: a step back wraps, and wraps back in Real()
    std::uint64_t readingNs = 0;  // passes while the real clock is read, half before
    bool realOverridden = false;
    timespec realOverride{};
    int realReads = 0;
    TickClock clock;

private:
    static std::uint64_t FakeTicks() { return sCurrent->Ticks(); }
    static timespec FakeRealTime() {
        Machine& m = *sCurrent;
        ++m.realReads;
        m.Advance(m.readingNs / 2);
        timespec now = m.realOverride;
        if (!m.realOverridden) {
            now.tv_sec = static_cast<time_t>(m.Real() / kSecond);
            now.tv_nsec = static_cast<long>(m.Real() % kSecond);
        }
        m.Advance(m.readingNs - m.readingNs / 2);
        return now;
    }
    static constexpr TickSources kSources{FakeTicks, FakeRealTime};
    static inline Machine* sCurrent = nullptr;
};

}  // namespace

TEST(TickClock, ReadsTheRealClockUntilTheRateIsKnownThenOnlyTheCounter) {
    Machine machine;
    // 20 reads over 9.5 ms: too short to measure the rate, so each is the real clock.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(machine.Read(), machine.Real()) << "read " << i;
        ASSERT_EQ(machine.realReads, i + 1);
        machine.Advance(500 * kUs);
    }
    EXPECT_EQ(machine.Read(), machine.Real());  // 10 ms after the first: measured now
    machine.Advance(1);
    EXPECT_EQ(machine.RealReadsOver(kMs - 10, 997), 0);
    // A millisecond of ticks after the anchor the real clock is read again.
    machine.elapsedNs = 11 * kMs;
    const int reads = machine.realReads;
    EXPECT_EQ(machine.Read(), machine.Real());
    EXPECT_EQ(machine.realReads, reads + 1);
    EXPECT_NEAR(machine.RealReadsOver(100 * kMs, 3331), 100, 1);
}

// A step of the real clock shows at the next anchor, at most a millisecond of
// ticks later; a counter below the anchor or far beyond it at once. Either
// starts the measurement over, so the real clock is read for 10 ms; also one
// that comes while the rate is being measured, which would spoil it.
TEST(TickClock, FollowsStepsOfEitherClock) {
    struct Case {
        const char* name;
        std::int64_t realStep;
        std::int64_t tickJump;
        std::uint64_t readAfter;  // the step
        bool whileMeasuring;
    };
    constexpr std::int64_t kHour = 3600 * std::int64_t{kSecond};
    const Case cases[] = {
        {"real clock 200 us forward", 200 * kUs, 0, kMs, false},
        {"real clock 1 h forward", kHour, 0, kMs, false},
        {"real clock 5 ms back", -5 * std::int64_t{kMs}, 0, kMs, false},
        {"real clock 1 h back", -kHour, 0, kMs, false},
        {"counter 1000 ticks back", 0, -1000, 100, false},
        {"counter back to near zero", 0, -123456789 - 11 * 2500000, 100, false},
        {"counter a day's ticks ahead", 0, 86400LL * 2500000000LL, 100, false},
        {"real clock 2 ms back while measuring", -2 * std::int64_t{kMs}, 0, 100, true},
        {"counter 1000 ticks back while measuring", 0, -1000, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        if (c.whileMeasuring) {
            machine.Read();
            for (int i = 0; i < 4; ++i) {
                machine.Advance(kMs);
                machine.Read();
            }
        } else {
            machine.Calibrate();
        }
        machine.realStep += static_cast<std::uint64_t>(c.realStep);
        machine.tickOffset += static_cast<std::uint64_t>(c.tickJump);
        machine.Advance(c.readAfter);
        EXPECT_EQ(machine.Read(), machine.Real());
        const int reads = machine.realReads;
        for (int i = 0; i < 30; ++i) {
            machine.Advance(300 * kUs);
            EXPECT_EQ(machine.Read(), machine.Real());
        }
        EXPECT_EQ(machine.realReads, reads + 30) << "every read took the real clock";
        machine.Advance(kMs + 1);
        EXPECT_EQ(machine.Read(), machine.Real());
        EXPECT_EQ(machine.RealReadsOver(900 * kUs, 1013), 0) << "measured again";
    }
}

// Less than 100 us is no step: it is taken up at the next anchor and into the
// rate, which is used on without a pause.
TEST(TickClock, TakesUpSmallDifferencesWithoutMeasuringAgain) {
    Machine machine;
    machine.Calibrate();
    machine.realStep += 50 * kUs;
    machine.Advance(kMs);
    EXPECT_EQ(machine.Read(), machine.Real());
    const int reads = machine.realReads;
    for (int i = 0; i < 200; ++i) {
        machine.Advance(4 * kUs);
        const std::uint64_t value = machine.Read();
        // The rate now holds 50 us over the 12 ms measured: 4 us per ms at most.
        EXPECT_LE(value, machine.Real() + 4 * kUs);
        EXPECT_GE(value + 4 * kUs, machine.Real());
    }
    EXPECT_EQ(machine.realReads, reads);
}

// A real clock a little behind what was extrapolated would make the next
// values step back; they hold at the last one until the clock catches up.
// Less than 100 us is taken into the rate, which is then a little off.
TEST(TickClock, HoldsSmallStepsBackAtTheLastValue) {
    for (const std::uint64_t back : {20 * kUs, 500 * kUs, 990 * kUs}) {
        SCOPED_TRACE(back);
        Machine machine;
        machine.Calibrate();
        std::uint64_t last = machine.Read();
        machine.realStep -= back;
        for (std::uint64_t done = 0; done < 4 * kMs; done += 7 * kUs) {
            machine.Advance(7 * kUs);
            const std::uint64_t value = machine.Read();
            ASSERT_GE(value, last) << "after " << done << " ns";
            ASSERT_GE(value + 2 * kUs, machine.Real()) << "after " << done << " ns";
            last = value;
        }
        EXPECT_NEAR(static_cast<double>(machine.Read()), static_cast<double>(machine.Real()), 2e3)
            << "caught up";
    }
}

// A slow reading of the real clock is anchored to its middle; one so slow that
// it must have been interrupted is not anchored to at all.
TEST(TickClock, AnchorsToTheMiddleOfAReadingAndNotToAnInterruptedOne) {
    Machine machine;
    machine.readingNs = 20 * kUs;  // 50000 ticks between the two counts
    for (int i = 0; i < 40; ++i) {
        machine.Advance(kMs);
        const std::uint64_t value = machine.Read();
        // The real clock was read 10 us into the reading.
        ASSERT_EQ(value, machine.Real() - 10 * kUs) << "read " << i;
    }
    EXPECT_EQ(machine.realReads, 40) << "never extrapolated from a loose reading";
    machine.readingNs = 2 * kUs;
    machine.Calibrate();
    EXPECT_EQ(machine.RealReadsOver(900 * kUs, 1000), 0);
}

// Nanoseconds since 1970 hold no such time; the real clock is passed on, and
// once it is back in range it is followed and measured afresh.
TEST(TickClock, PassesOnARealClockBefore1970OrFarAhead) {
    const timespec outside[] = {{-5, 250}, {10000000000, 999999999}};
    for (const timespec& time : outside) {
        SCOPED_TRACE(time.tv_sec);
        Machine machine;
        machine.Calibrate();
        machine.realOverridden = true;
        machine.realOverride = time;
        for (int i = 0; i < 3; ++i) {
            machine.Advance(kMs);
            const timespec value = machine.ReadTime();
            EXPECT_EQ(value.tv_sec, time.tv_sec);
            EXPECT_EQ(value.tv_nsec, time.tv_nsec);
        }
        machine.realOverridden = false;
        EXPECT_EQ(machine.Read(), machine.Real());
        machine.Calibrate();
        EXPECT_EQ(machine.RealReadsOver(900 * kUs, 1000), 0);
    }
}

// On this machine, against the system clock read just before and just after.
TEST(TickClock, StaysWithinMicrosecondsOfTheSystemClockAndNeverGoesBack) {
    if (!TickClockUsable()) GTEST_SKIP() << "the counter does not keep the system's time here";
    const auto systemNow = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return Nanoseconds(now);
    };
    TickClock clock;
    std::uint64_t last = 0;
    const std::uint64_t start = systemNow();
    long reads = 0;
    for (std::uint64_t before = start; before - start < 100 * kMs; before = systemNow()) {
        const std::uint64_t value =
            Nanoseconds(TickClockNow(clock, ReadTicks(), kSystemTickSources));
        const std::uint64_t after = systemNow();
        ASSERT_GE(value + 50 * kUs, before) << "read " << reads;
        ASSERT_LE(value, after + 50 * kUs) << "read " << reads;
        ASSERT_GE(value, last) << "read " << reads;
        last = value;
        ++reads;
    }
    EXPECT_NE(clock.limitTicks, 0U) << "the rate was never measured in " << reads << " reads";
}
