// Rate limits per call site: which messages pass, the count of those held
// back, what a held-back message does not evaluate, and exact counts when
// threads share a site. Also built in thread-safe mode (ThreadSafeModeTest).
//
// A site's count lives as long as the process, also across repetitions of a
// test (--gtest_repeat): each test runs its sites through whole cycles, and
// says what a site that has run before lets through.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"

#include <Quillet/Quillet.h>
#if QUILLET_TEST_WITH_FMT
#  include <Quillet/Format.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Quillet;
using Texts = std::vector<std::string>;

namespace {

std::atomic<int> gEvaluated{0};
std::string Counted(int i) {
    ++gEvaluated;
    return "m" + std::to_string(i);
}

struct RateLimitTest : QuilletTest::ManagerFixture {
    std::shared_ptr<QuilletTest::Journal> journal = std::make_shared<QuilletTest::Journal>();
    QuilletTest::RecordingDevice* device = nullptr;
    void SetUp() override {
        device = new QuilletTest::RecordingDevice(journal, "recorder");
        addLoggingDevice(device);
        gEvaluated = 0;
    }
};

// Each function is one call site, reached `calls` times with the text m<i>.
using Site = void (*)(std::uint64_t limit, int calls);
void EveryN(std::uint64_t n, int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_EVERY_N(Level::Info, n, Counted(i));
}
void FirstN(std::uint64_t n, int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_FIRST_N(Level::Info, n, Counted(i));
}
void EveryMs(std::uint64_t ms, int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_EVERY_MS(Level::Info, ms, Counted(i));
}
#if QUILLET_TEST_WITH_FMT
void EveryNF(std::uint64_t n, int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOGF_EVERY_N(Level::Info, n, "m{}", (++gEvaluated, i));
}
void FirstNF(std::uint64_t n, int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOGF_FIRST_N(Level::Info, n, "m{}", (++gEvaluated, i));
}
void EveryMsF(std::uint64_t ms, int calls) {
    for (int i = 0; i < calls; ++i) {
        QUILLET_LOGF_EVERY_MS(Level::Info, ms, "m{}", (++gEvaluated, i));
    }
}
#endif

struct Case {
    const char* name;
    Site site;
    std::uint64_t limit;
    int calls;
    Texts expected;       // the site's first run
    Texts expectedLater;  // every run after it
};

// True the first time a test asks.
bool FirstRun(int& runs) { return runs++ == 0; }

TEST_F(RateLimitTest, LetsThroughWhatTheLimitAllowsAndCountsTheRest) {
    // Each row runs its own site once, so the counts start at zero.
    const Texts everyThird = {"m0", "m3 [2 suppressed]", "m6 [2 suppressed]"};
    const Texts everyThirdLater = {"m0 [2 suppressed]", "m3 [2 suppressed]", "m6 [2 suppressed]"};
    const Case cases[] = {
        {"every 3rd", EveryN, 3, 9, everyThird, everyThirdLater},
        {"first 2", FirstN, 2, 5, {"m0", "m1"}, {}},
        {"one an hour", EveryMs, 3600 * 1000, 4, {"m0"}, {}},
#if QUILLET_TEST_WITH_FMT
        {"formatted every 3rd", EveryNF, 3, 9, everyThird, everyThirdLater},
        {"formatted first 2", FirstNF, 2, 3, {"m0", "m1"}, {}},
        {"formatted one an hour", EveryMsF, 3600 * 1000, 3, {"m0"}, {}},
#endif
    };
    static int runs = 0;
    const bool first = FirstRun(runs);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        journal->formatted.clear();
        gEvaluated = 0;
        row.site(row.limit, row.calls);
        const Texts& expected = first ? row.expected : row.expectedLater;
        EXPECT_EQ(journal->Texts(), expected);
        EXPECT_EQ(gEvaluated.load(), static_cast<int>(expected.size()))
            << "a held-back text is not evaluated";
    }
}

void EveryNZero(int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_EVERY_N(Level::Info, 0, Counted(i));
}
void FirstNZero(int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_FIRST_N(Level::Info, 0, Counted(i));
}
void EveryMsZero(int calls) {
    for (int i = 0; i < calls; ++i) QUILLET_LOG_EVERY_MS(Level::Info, 0, Counted(i));
}

TEST_F(RateLimitTest, ALimitOfZeroLetsEveryMessageThrough) {
    for (void (*site)(int) : {EveryNZero, FirstNZero, EveryMsZero}) {
        journal->formatted.clear();
        site(3);
        EXPECT_EQ(journal->Texts(), (Texts{"m0", "m1", "m2"}));
    }
}

void EveryOtherAt(std::uint32_t level, int i) { QUILLET_LOG_EVERY_N(level, 2, Counted(i)); }

TEST_F(RateLimitTest, ARejectedLevelIsNotCounted) {
    device->SetLevelRange(Level::Warning, Level::Warning);
    EveryOtherAt(Level::Info, 0);
    EveryOtherAt(Level::Info, 1);
    EveryOtherAt(Level::Info, 2);
    EXPECT_EQ(gEvaluated.load(), 0);
    static int runs = 0;
    const bool first = FirstRun(runs);
    for (int i = 3; i < 7; ++i) EveryOtherAt(Level::Warning, i);
    EXPECT_EQ(journal->Texts(), (Texts{first ? "m3" : "m3 [1 suppressed]", "m5 [1 suppressed]"}));
}

void OncePerFiftyMs(int i) { QUILLET_LOG_EVERY_MS(Level::Info, 50, Counted(i)); }

TEST_F(RateLimitTest, EveryMsLetsOneThroughOnceTheTimeHasPassedWithTheCountHeldBack) {
    // Past 50 ms by more than a tick of the coarse clock (Windows: 16 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    OncePerFiftyMs(0);
    OncePerFiftyMs(1);
    OncePerFiftyMs(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    OncePerFiftyMs(3);
    EXPECT_EQ(journal->Texts(), (Texts{"m0", "m3 [2 suppressed]"}));
}

// The total of what the site let through and what it reported held back.
struct Tally {
    std::uint64_t passed = 0;
    std::uint64_t reported = 0;
};
Tally TallyOf(const QuilletTest::Journal& journal) {
    Tally tally;
    for (const std::string& text : journal.Texts()) {
        ++tally.passed;
        const std::size_t open = text.find(" [");
        if (open != std::string::npos) tally.reported += std::stoull(text.substr(open + 2));
    }
    return tally;
}

void Shared(int kind, int i) {
    switch (kind) {
        case 0: QUILLET_LOG_EVERY_N(Level::Info, 7, Counted(i)); break;
        case 1: QUILLET_LOG_FIRST_N(Level::Info, 100, Counted(i)); break;
        default: QUILLET_LOG_EVERY_MS(Level::Info, 1, Counted(i)); break;
    }
}

TEST_F(RateLimitTest, CountsExactlyOverEightThreads) {
    if (!isThreadSafeLoggingEnabled()) GTEST_SKIP() << "thread-safe mode only";
    constexpr int kThreads = 8;
    constexpr int kEach = 7000;  // whole cycles of 7
    constexpr std::uint64_t kTotal = std::uint64_t{kThreads} * kEach;
    static int runs = 0;
    const bool first = FirstRun(runs);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        journal->formatted.clear();
        // The one-a-millisecond site's window from an earlier run is over,
        // by more than a tick of the coarse clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([kind] {
                for (int i = 0; i < kEach; ++i) Shared(kind, i);
            });
        }
        for (std::thread& thread : threads) thread.join();
        Tally tally = TallyOf(*journal);
        switch (kind) {
            case 0:
                EXPECT_EQ(tally.passed, kTotal / 7);
                EXPECT_EQ(tally.reported, kTotal - tally.passed - (first ? 6 : 0));
                break;
            case 1:
                EXPECT_EQ(tally.passed, first ? 100U : 0U);
                EXPECT_EQ(tally.reported, 0U);
                break;
            default: {
                // One more after the limit's time has surely passed reports
                // every message held back since the last one let through.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                Shared(kind, 0);
                tally = TallyOf(*journal);
                EXPECT_EQ(tally.passed + tally.reported, kTotal + 1);
                EXPECT_GE(tally.passed, 2U);
                break;
            }
        }
    }
}

}  // namespace
