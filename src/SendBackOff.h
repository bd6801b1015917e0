// Internal: how a network device stops waiting on a stalled collector. Once a
// send has timed out, the device drops (and counts) without trying for an
// interval, 1 s at first and doubled, up to 60 s, each time the send tried
// after an interval fails again; the first send that succeeds ends it. A
// failure that did not wait (a refused connection, a missing socket) starts
// no interval: it costs nothing to find out again.
//
// The time is passed in, so that the intervals are tested without waiting.
#ifndef QUILLET_SRC_SENDBACKOFF_H
#define QUILLET_SRC_SENDBACKOFF_H

#include <algorithm>
#include <chrono>

namespace Quillet {
namespace detail {

class SendBackOff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstInterval = std::chrono::seconds(1);
    static constexpr Clock::duration kLongestInterval = std::chrono::seconds(60);

    /// Whether a send may be tried at `now`.
    bool MayTry(Clock::time_point now) const { return !mBackingOff || now >= mRetryAt; }

    void Succeeded() { mBackingOff = false; }

    /// A send tried at `now` failed; timedOut if it waited out its deadline.
    void Failed(Clock::time_point now, bool timedOut) {
        if (mBackingOff) {
            mInterval = std::min(mInterval * 2, kLongestInterval);
        } else if (timedOut) {
            mBackingOff = true;
            mInterval = kFirstInterval;
        } else {
            return;
        }
        mRetryAt = now + mInterval;
    }

    /// The interval under way, for the tests; zero when sends are tried.
    Clock::duration Interval() const { return mBackingOff ? mInterval : Clock::duration::zero(); }

private:
    bool mBackingOff = false;
    Clock::duration mInterval = kFirstInterval;
    Clock::time_point mRetryAt;
};

}  // namespace detail
}  // namespace Quillet

#endif
