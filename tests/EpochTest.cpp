// The deferred reclamation on its own (an internal component, compiled in
// from the library's sources): nothing retired is destroyed while a reader
// that was in a section at the retirement is still in it, and a retirement
// outside any section has destroyed its objects when it returns.
#include "Epoch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Quillet {
namespace detail {
// Threads here end only by running their end.
bool ThreadWasTerminated(std::uint32_t /*systemThreadID*/) { return false; }
}  // namespace detail
}  // namespace Quillet

namespace epoch = Quillet::detail::epoch;

namespace {

const bool kStarted = [] {
    epoch::Start();
    return true;
}();

struct Tracked {
    std::atomic<int>* destroyed;
};

void Destroy(const void* object) {
    const auto* tracked = static_cast<const Tracked*>(object);
    ++*tracked->destroyed;
    delete tracked;
}

epoch::Retired Track(std::atomic<int>& destroyed) { return {new Tracked{&destroyed}, Destroy}; }

// A second thread that enters a section, holds it until released, and leaves.
class HoldingReader {
public:
    HoldingReader() {
        mThread = std::thread([this] {
            epoch::Join(mReader);
            epoch::Enter(mReader);
            mInside = true;
            while (!mRelease.load()) std::this_thread::yield();
            epoch::Leave(mReader);
            while (!mQuit.load()) std::this_thread::yield();
            epoch::Quit(mReader);
        });
        while (!mInside.load()) std::this_thread::yield();
    }
    ~HoldingReader() {
        Release();
        mQuit = true;
        mThread.join();
    }
    HoldingReader(const HoldingReader&) = delete;
    HoldingReader& operator=(const HoldingReader&) = delete;
    void Release() { mRelease = true; }

private:
    epoch::Reader mReader;
    std::atomic<bool> mInside{false}, mRelease{false}, mQuit{false};
    std::thread mThread;
};

}  // namespace

TEST(Epoch, ARetirementOutsideASectionWaitsForTheReadersInsideAndDestroysBeforeItReturns) {
    ASSERT_TRUE(kStarted);
    epoch::Reader self;
    epoch::Join(self);
    std::atomic<int> destroyed{0};
    {
        HoldingReader reader;
        std::atomic<bool> returned{false};
        std::thread retirer([&] {
            epoch::Retire(&self, {Track(destroyed), Track(destroyed)});
            returned = true;
        });
        // A lower bound only: the retirement must still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        EXPECT_EQ(destroyed.load(), 0);
        reader.Release();
        retirer.join();
        EXPECT_EQ(destroyed.load(), 2) << "destroyed before Retire returned";
    }
    epoch::Retire(&self, {Track(destroyed)});
    EXPECT_EQ(destroyed.load(), 3) << "no reader inside: at once";
    epoch::Quit(self);
}

TEST(Epoch, ARetirementInsideASectionIsDestroyedWhenThatSectionEnds) {
    epoch::Reader self;
    epoch::Join(self);
    std::atomic<int> destroyed{0};
    {
        const epoch::Section outer(self);
        {
            const epoch::Section inner(self);
            epoch::Retire(&self, {Track(destroyed)});
        }
        EXPECT_EQ(destroyed.load(), 0) << "still inside the outer section";
    }
    EXPECT_EQ(destroyed.load(), 1);
    epoch::Quit(self);
}

TEST(Epoch, ALazyRetirementWaitsForTheReadersInsideAndNoLonger) {
    epoch::Reader self;
    epoch::Join(self);
    std::atomic<int> destroyed{0};
    {
        HoldingReader reader;
        epoch::RetireLazily(Track(destroyed));
        epoch::ReclaimIfDue();
        EXPECT_EQ(destroyed.load(), 0);
        reader.Release();
        // The reader's leaving reclaims it; or the next section of this one.
        for (int i = 0; i < 1000 && destroyed.load() == 0; ++i) {
            const epoch::Section section(self);
            std::this_thread::yield();
        }
        EXPECT_EQ(destroyed.load(), 1);
    }
    // A reader entering after the retirement is not waited for.
    HoldingReader late;
    epoch::RetireLazily(Track(destroyed));
    EXPECT_EQ(destroyed.load(), 1) << "the late reader was already inside";
    late.Release();
    epoch::Quit(self);
}
