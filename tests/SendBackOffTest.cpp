// The pause after a timed-out send: when it starts, how it grows, what ends it.
#include "SendBackOff.h"

#include <gtest/gtest.h>

#include <chrono>

using Quillet::detail::SendBackOff;
using std::chrono::seconds;

// Walks one back-off object through a timeout, a run of further failures and a success, on a time
// point the test moves by hand, so nothing sleeps. Each failure passes in the current time, and
// MayTry is asked just before and at the end of the pause.
TEST(SendBackOff, ATimeoutPausesForASecondDoublingToAMinuteUntilASuccess) {
    SendBackOff backOff;
    SendBackOff::Clock::time_point now{};
    EXPECT_TRUE(backOff.MayTry(now));
    backOff.Failed(now, false);
    EXPECT_TRUE(backOff.MayTry(now)) << "a failure that did not wait starts no pause";

    backOff.Failed(now, true);
    EXPECT_EQ(backOff.Interval(), seconds(1));
    EXPECT_FALSE(backOff.MayTry(now + std::chrono::milliseconds(999)));
    EXPECT_TRUE(backOff.MayTry(now + seconds(1)));

    const seconds expected[] = {seconds(2),  seconds(4),  seconds(8), seconds(16),
                                seconds(32), seconds(60), seconds(60)};
    // Each round steps exactly to the end of the running pause and fails again: 1 second becomes
    // 2, 4, 8, 16, 32, then 60 rather than 64, and stays there.
    for (const seconds interval : expected) {
        now += backOff.Interval();
        ASSERT_TRUE(backOff.MayTry(now));
        backOff.Failed(now, false);  // any failure after a pause doubles it
        EXPECT_EQ(backOff.Interval(), interval);
        EXPECT_FALSE(backOff.MayTry(now + interval - seconds(1)));
    }

    now += backOff.Interval();
    backOff.Succeeded();
    EXPECT_EQ(backOff.Interval(), SendBackOff::Clock::duration::zero());
    EXPECT_TRUE(backOff.MayTry(now));
    backOff.Failed(now, true);
    EXPECT_EQ(backOff.Interval(), seconds(1)) << "a success starts over from a second";
}
