// Naming, switching and buffering of the device base, driven directly.
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace Quillet;
using QuilletTest::Journal;
using QuilletTest::MessageWithText;
using QuilletTest::RecordingDevice;
using QuilletTest::RecordingFormatter;

namespace {

// A device named automatically, for the naming tests.
class AutoNamedDevice : public AbstractLoggingDevice {
public:
    // Gives the base no name, which makes it choose one from its counter.
    explicit AutoNamedDevice(AbstractFormatter* formatter = nullptr)
        : AbstractLoggingDevice(formatter) {}

protected:
    void _WriteMessage(const std::string&) override {}
};

void Write(AbstractLoggingDevice& device, const std::string& text) {
    device.WriteMessage(MessageWithText(text));
}

struct DeviceTest : ::testing::Test {
    // Shared ownership keeps the journal readable after a device is destroyed. Each test gets a
    // new fixture and so starts with an empty one.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

}  // namespace

// The base deletes its formatter, so two copies of a device would delete the same one twice.
static_assert(!std::is_copy_constructible_v<AbstractLoggingDevice>);
static_assert(!std::is_copy_assignable_v<AbstractLoggingDevice>);

// The counter is process-wide: the first automatic name is "LoggingDevice1"
// only in a fresh process, so that is checked in one.
TEST(DeviceNaming, NumbersAutomaticNamesFromOneAndSkipsGivenNames) {
    QuilletTest::TempDir dir;
    const auto result =
        QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"device"}, dir.Path().string());
    ASSERT_EQ(result.exitStatus, 0);
    // The device named "given" stands between the two automatic ones, and the second still gets 2,
    // so a given name uses up no number.
    EXPECT_EQ(result.standardOutput, "on LoggingDevice1 given LoggingDevice2");
}

TEST(DeviceNaming, NumbersAutomaticNamesConsecutivelyAndSkipsGivenNames) {
    AutoNamedDevice first;
    AbstractLoggingDevice* named = new RecordingDevice(std::make_shared<Journal>(), "given");
    AutoNamedDevice second;
    const std::string prefix = "LoggingDevice";
    ASSERT_EQ(first.Name().compare(0, prefix.size(), prefix), 0) << first.Name();
    // Other tests in this process may have taken numbers already, so the first number is read back
    // and the second is checked against it: after LoggingDevice7 comes LoggingDevice8.
    const unsigned long number = std::stoul(first.Name().substr(prefix.size()));
    EXPECT_GE(number, 1UL);
    EXPECT_EQ(named->Name(), "given");
    EXPECT_EQ(second.Name(), prefix + std::to_string(number + 1));
    // Deleted through a base pointer, which needs the base destructor to be virtual.
    delete named;
}

TEST(DeviceNaming, KeepsAGivenNameUnchangedEvenWhenEmpty) {
    // An empty name is still a given name, not a request for an automatic one.
    RecordingDevice empty(std::make_shared<Journal>(), "");
    RecordingDevice spaced(std::make_shared<Journal>(), " Odd Name ");
    EXPECT_EQ(empty.Name(), "");
    EXPECT_EQ(spaced.Name(), " Odd Name ");
}

TEST_F(DeviceTest, StartsEnabledUnbufferedWithThresholdOneThousand) {
    AutoNamedDevice automatic;
    RecordingDevice named(journal, "named");
    // The two devices reach the base through different constructor arguments, and both must end up
    // with the same defaults.
    for (const AbstractLoggingDevice* device :
         std::vector<const AbstractLoggingDevice*>{&automatic, &named}) {
        EXPECT_TRUE(device->IsEnabled());
        EXPECT_FALSE(device->IsBuffered());
        EXPECT_EQ(device->numBufferedMessages(), 1000U);
    }
    RecordingDevice configured(journal, "configured", false, true, 7);
    EXPECT_FALSE(configured.IsEnabled());
    EXPECT_TRUE(configured.IsBuffered());
    EXPECT_EQ(configured.numBufferedMessages(), 7U);
}

TEST_F(DeviceTest, WithoutAFormatterWritesNothingBufferedOrNot) {
    // With three arguments the false leaves out the formatter; it does not disable the device, as
    // the IsEnabled check below shows.
    RecordingDevice device(journal, "bare", false);
    Write(device, "a");
    device.EnableBuffering();
    // A threshold of 1 would write "b" at once if it had been buffered.
    device.SetNumBufferedMessages(1);
    Write(device, "b");
    device.DisableBuffering();  // the buffer is empty: one empty batch
    EXPECT_TRUE(device.IsEnabled());
    EXPECT_EQ(journal->events, (std::vector<std::string>{"bare:batch()"}));
}

TEST_F(DeviceTest, DisabledDeviceNeitherFormatsNorBuffers) {
    // With a threshold of 2, "a" and "b" would have made a batch had the disabled device kept
    // them.
    RecordingDevice device(journal, "d", false, true, 2);
    Write(device, "a");
    Write(device, "b");
    EXPECT_TRUE(journal->formatted.empty());
    device.Enable();
    Write(device, "c");
    EXPECT_TRUE(journal->events.empty()) << "the buffer must hold c alone";
    // This is the second held text and reaches the threshold. Had "a" or "b" been kept, the batch
    // would have come with "c" already.
    Write(device, "d");
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(c,d)"}));
}

TEST_F(DeviceTest, UnbufferedWritesEachTextAtOnce) {
    RecordingDevice device(journal, "d");
    Write(device, "a");
    Write(device, "b");
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:a", "d:b"}));
}

TEST_F(DeviceTest, BuffersUpToTheThresholdThenWritesOneBatchInArrivalOrder) {
    RecordingDevice device(journal, "d", true, true, 3);
    Write(device, "1");
    Write(device, "2");
    EXPECT_TRUE(journal->events.empty());
    Write(device, "3");
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(1,2,3)"}));
    Write(device, "4");
    EXPECT_EQ(journal->events.size(), 1U) << "message 4 starts a new buffer";
    // Turning buffering off writes out the rest, which shows that "4" was held and not lost.
    device.DisableBuffering();
    EXPECT_EQ(journal->events.back(), "d:batch(4)");
}

TEST_F(DeviceTest, TextIsFormattedWhenWrittenNotWhenFlushed) {
    RecordingDevice device(journal, "d", true, true, 10);
    Write(device, "a");
    // Ten texts are needed for a batch, so the one formatted text must come from the write itself.
    EXPECT_EQ(journal->formatted.size(), 1U);
}

TEST_F(DeviceTest, RaisingTheThresholdKeepsHeldTexts) {
    RecordingDevice device(journal, "d", true, true, 2);
    Write(device, "a");
    device.SetNumBufferedMessages(3);
    // The second text would have filled the old threshold of 2; under the new one the batch waits
    // for a third.
    Write(device, "b");
    EXPECT_TRUE(journal->events.empty());
    Write(device, "c");
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(a,b,c)"}));
    EXPECT_EQ(device.numBufferedMessages(), 3U) << "reports the threshold, not the count";
}

TEST_F(DeviceTest, ThresholdAtOrBelowWhatIsHeldWritesEverythingWithTheNextMessage) {
    RecordingDevice device(journal, "d", true, true, 5);
    Write(device, "a");
    Write(device, "b");
    Write(device, "c");
    // Three texts are held against a threshold of 2, but the comparison is made only when a
    // message arrives. The fourth then takes all of them out together.
    device.SetNumBufferedMessages(2);
    EXPECT_TRUE(journal->events.empty()) << "lowering the threshold never flushes";
    Write(device, "d");
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(a,b,c,d)"}));

    // A threshold of 0 is reached by any message, so each text goes out as a batch of its own. The
    // last batch holding "y" alone shows that "x" had already left.
    RecordingDevice zero(journal, "z", true, true, 0);
    Write(zero, "x");
    Write(zero, "y");
    EXPECT_EQ(journal->batches.back(), (std::vector<std::string>{"y"}));
    EXPECT_EQ(journal->events.back(), "z:batch(y)");
}

TEST_F(DeviceTest, AHugeThresholdDoesNotAllocateItUpFront) {
    // Reserving room for 4294967295 strings would take about 137 GB at 32 bytes each. The value is
    // passed to both the constructor and the setter, so neither may reserve by it.
    const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
    RecordingDevice device(journal, "d", true, true, huge);
    device.SetNumBufferedMessages(huge);
    for (int i = 0; i < 100; ++i) Write(device, "t");
    EXPECT_TRUE(journal->events.empty());
    device.DisableBuffering();
    ASSERT_EQ(journal->batches.size(), 1U);
    EXPECT_EQ(journal->batches[0].size(), 100U);
}

TEST_F(DeviceTest, DisableBufferingWritesHeldTextsAsOneBatchThenSingles) {
    RecordingDevice device(journal, "d", true, true, 10);
    Write(device, "a");
    Write(device, "b");
    device.DisableBuffering();
    Write(device, "c");
    // The held texts go out before "c", so the order of arrival survives the switch.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(a,b)", "d:c"}));
}

TEST_F(DeviceTest, TurningBufferingOffWhenNeverBufferedMakesOneEmptyBatch) {
    RecordingDevice device(journal, "d");
    device.DisableBuffering();
    device.SetIsBuffered(false);
    // Both calls write a batch although the device was never buffered, one for each, so an
    // implementation of _WriteMessages must accept an empty list.
    EXPECT_EQ(journal->batches, (std::vector<std::vector<std::string>>{{}, {}}));
}

TEST_F(DeviceTest, DisablingABufferedDeviceWritesWhatItHolds) {
    RecordingDevice device(journal, "d", true, true, 10);
    Write(device, "a");
    // Disabling writes the buffer out first, whereas destroying the device discards it.
    device.Disable();
    EXPECT_EQ(journal->events, (std::vector<std::string>{"d:batch(a)"}));
    EXPECT_FALSE(device.IsEnabled());
}

TEST_F(DeviceTest, SwitchesThatNeverWrite) {
    RecordingDevice device(journal, "d");
    device.Disable();  // unbuffered: nothing to write
    device.Enable();
    // Turning buffering on writes nothing; it is turning it off that makes a batch, even an empty
    // one.
    device.EnableBuffering();
    device.SetIsEnabled(true);
    device.SetIsBuffered(true);
    EXPECT_TRUE(journal->events.empty());
    EXPECT_TRUE(device.IsBuffered());
}

TEST_F(DeviceTest, DestroyingTheBaseDiscardsHeldTextsAndDeletesTheFormatter) {
    {
        RecordingDevice device(journal, "d", true, true, 10);
        Write(device, "a");
    }
    // No batch comes before the destructor's entry. When the base destructor runs, the derived
    // part is gone and its _WriteMessages can no longer be called, so a device that must not lose
    // texts has to be flushed earlier.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"~d"}));
    EXPECT_EQ(journal->formattersDeleted, 1);
}

TEST_F(DeviceTest, AFormatterThatThrowsLeavesNothingInTheBuffer) {
    // The device owns the formatter and deletes it; this plain pointer is kept only to set
    // throwNext while the device is alive.
    auto* formatter = new RecordingFormatter(journal, "d");
    class Device : public AbstractLoggingDevice {
    public:
        Device(AbstractFormatter* f, std::shared_ptr<Journal> j)
            : AbstractLoggingDevice(f, "d", true, true, 2), mJournal(std::move(j)) {}

    protected:
        void _WriteMessage(const std::string&) override {}
        void _WriteMessages(const std::vector<std::string>& texts) override {
            mJournal->batches.push_back(texts);
        }

    private:
        std::shared_ptr<Journal> mJournal;
    } device(formatter, journal);

    formatter->throwNext = true;
    EXPECT_THROW(Write(device, "lost"), std::runtime_error);
    Write(device, "a");
    Write(device, "b");
    // With a threshold of 2, any entry left by the failed write would have made a batch together
    // with "a". The texts "a" and "b" in one batch show that the buffer was empty after the
    // exception.
    EXPECT_EQ(journal->batches, (std::vector<std::vector<std::string>>{{"a", "b"}}));
}
