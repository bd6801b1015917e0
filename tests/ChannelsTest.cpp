// Channels: which devices a channel's message reaches, the channel's own
// range, the name carried to the formatters, and levels from the
// environment. Also built into the thread-safe binary, where channels are
// made and destroyed while other threads log through theirs.
#include "support/ManagerFixture.h"
#include "support/ScopedEnvironment.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using QuilletTest::ManagerFixture;

namespace {

// What every device saw, as "device<channel>text", in the order they saw it.
struct Seen {
    // Needed once several threads log: in the threaded test the writers and the churning thread
    // reach Add through their devices at the same time.
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(std::string line) {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    // Moving out of the vector leaves it empty, so each call yields just the lines added since the
    // last one. The return value is built before the lock is released.
    std::vector<std::string> Take() {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::move(lines);
    }
};

// Puts the channel in front of the text, so that one string shows both. A message of no channel
// comes out as "<>3", which tells it from one whose channel was lost or mixed up.
class ChannelFormatter : public Quillet::AbstractFormatter {
public:
    std::string FormatMessage(const Quillet::Message& message) override {
        return "<" + std::string(message.mChannel) + ">" + message.mMessage;
    }
};

// Records into the shared Seen instead of writing anywhere. As all devices of a test append to the
// same list, it shows the order across devices as well as what each one got.
class SeeingDevice : public Quillet::AbstractLoggingDevice {
public:
    SeeingDevice(std::shared_ptr<Seen> seen, const std::string& name,
                 std::vector<std::string> prefixes = {})
        : AbstractLoggingDevice(new ChannelFormatter, name), mSeen(std::move(seen)) {
        // An empty list means that no selection is made, and the device takes everything. It
        // differs from a list holding one empty prefix, {""}, which does select and turns down
        // channel "a".
        if (!prefixes.empty()) SetChannels(std::move(prefixes));
    }

protected:
    // The device's name completes the line: device "net" with the rendered text "<net.http>1"
    // records "net<net.http>1".
    void _WriteMessage(const std::string& text) override { mSeen->Add(Name() + text); }

private:
    // Shared with the fixture, so a device can still record for as long as it exists, whichever of
    // the two goes first.
    std::shared_ptr<Seen> mSeen;
};

class Channels : public ManagerFixture {
protected:
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // The manager takes the device over. The returned pointer is for changing the device later and
    // dangles once the device is removed.
    Quillet::AbstractLoggingDevice* Add(const std::string& name,
                                        std::vector<std::string> prefixes = {}) {
        return Quillet::addLoggingDevice(
            std::make_unique<SeeingDevice>(seen, name, std::move(prefixes)));
    }
};

// A prefix takes a channel equal to it, or one that goes on with a dot right after it. So
// "leveldb" takes "leveldb.db1" but not "leveldbx", and "leveldb.db1" does not take its parent
// "leveldb". By the same rule the empty prefix takes "" and ".a", and "a." takes "a..b", where the
// second dot is the separator.
TEST_F(Channels, ADeviceTakesTheChannelsItsPrefixesNameAndThoseBelowThem) {
    struct Row {
        std::vector<std::string> prefixes;
        std::string channel;
        bool takes;
    };
    // Long enough to show a name cut short or held in a fixed buffer. The row with substr(1)
    // differs from the prefix by a single missing byte.
    const std::string longName(100000, 'x');
    const Row rows[] = {
        {{}, "anything", true},
        {{"leveldb"}, "leveldb", true},
        {{"leveldb"}, "leveldb.db1", true},
        {{"leveldb"}, "leveldb.db1.wal", true},
        {{"leveldb"}, "leveldbx", false},
        {{"leveldb"}, "level", false},
        {{"leveldb.db1"}, "leveldb", false},
        {{"net", "leveldb"}, "leveldb.db2", true},
        {{"net", "net"}, "net", true},
        // Taken as given, compared as bytes.
        {{""}, "", true},
        {{""}, ".a", true},
        {{""}, "a", false},
        {{"a."}, "a..b", true},
        {{"a"}, "a..b", true},
        {{"\xFF\xFE"}, "\xFF\xFE.x", true},
        {{"\xFF\xFE"}, "\xFF\xFF", false},
        {{longName}, longName + ".tail", true},
        {{longName}, longName.substr(1), false},
    };
    for (const Row& row : rows) {
        // Cut to 20 characters, or a failure in the rows with the long name would print 100000 of
        // them.
        SCOPED_TRACE(row.channel.substr(0, 20));
        Add("device", row.prefixes);
        const Quillet::Channel channel(row.channel);
        channel.WriteMessage("f", "g", 1, 300, "text");
        const std::vector<std::string> expected{"device<" + row.channel + ">text"};
        EXPECT_EQ(seen->Take(), row.takes ? expected : std::vector<std::string>());
        // The next row registers a device of the same name with other prefixes, so this one has to
        // go first. The channel is still alive here and outlives its device.
        Quillet::removeAllLoggingDevices();
    }
}

// "net" takes both channels, "net.http" just the first, and "db" neither. The expected lists run
// message by message, and within a message in the order of the Add calls.
TEST_F(Channels, AMessageReachesExactlyTheDevicesThatTakeItInRegistrationOrder) {
    Add("all1");
    Add("net", {"net"});
    auto* db = Add("db", {"db"});
    Add("http", {"net.http"});
    Add("all2");
    const Quillet::Channel http("net.http");
    const Quillet::Channel dns("net.dns");

    http.WriteMessage("f", "g", 1, 300, "1");
    dns.WriteMessage("f", "g", 1, 300, "2");
    Quillet::writeMessage("f", "g", 1, 300, "3");  // of no channel: not to selecting devices
    EXPECT_EQ(seen->Take(),
              (std::vector<std::string>{"all1<net.http>1", "net<net.http>1", "http<net.http>1",
                                        "all2<net.http>1", "all1<net.dns>2", "net<net.dns>2",
                                        "all2<net.dns>2", "all1<>3", "all2<>3"}));

    // A new selection, a removal and a new device take effect at once, each
    // device in its place in registration order.
    db->SetChannels({"net.http", "net.http"});
    // The same prefix given twice is kept once, and the device must not get the message twice
    // either.
    EXPECT_EQ(db->Channels(), std::vector<std::string>{"net.http"});
    // "late" selects the same prefix as the removed "net" but comes last in the expected lines, as
    // it does not inherit the place that became free.
    Quillet::removeLoggingDevice("net");
    Add("late", {"net"});
    http.WriteMessage("f", "g", 1, 300, "4");
    EXPECT_EQ(seen->Take(),
              (std::vector<std::string>{"all1<net.http>4", "db<net.http>4", "http<net.http>4",
                                        "all2<net.http>4", "late<net.http>4"}));

    // Cleared, the device takes everything again, messages of no channel too.
    db->ClearChannels();
    EXPECT_TRUE(db->Channels().empty());
    dns.WriteMessage("f", "g", 1, 300, "5");
    Quillet::writeMessage("f", "g", 1, 300, "6");
    EXPECT_EQ(seen->Take(),
              (std::vector<std::string>{"all1<net.dns>5", "db<net.dns>5", "all2<net.dns>5",
                                        "late<net.dns>5", "all1<>6", "db<>6", "all2<>6"}));
}

// The device takes 200 to 600 and the channel 300 to 800, so a message gets through from 300 to
// 600. Levels 250 and 700 each pass one of the two ranges and fail the other, which shows that
// both are checked.
TEST_F(Channels, AChannelRejectsLevelsOutsideItsRangeAtTheCallAndDevicesKeepTheirOwn) {
    auto* device = Add("device");
    device->SetLevelRange(200, 600);
    Quillet::Channel channel("ranged");
    EXPECT_EQ(channel.LowestLevel(), 0U);
    EXPECT_EQ(channel.HighestLevel(), UINT32_MAX);
    channel.SetLevelRange(300, 800);

    // Counts how often the text is really built. Of the five calls below, "taken" at 300 and
    // "streamed" at 600 get that far, hence 2. The 600 also shows that the upper bound is
    // inclusive.
    int evaluated = 0;
    const auto text = [&evaluated](const char* value) {
        ++evaluated;
        return std::string(value);
    };
    QUILLET_CLOG(channel, 250, text("below the channel"));
    QUILLET_CLOG(channel, 700, text("above the device"));
    QUILLET_CLOG(channel, 300, text("taken"));
    QUILLET_CSTREAM(channel, 900) << text("above the channel");
    QUILLET_CSTREAM(channel, 600) << text("streamed") << " " << 42;
    EXPECT_EQ(evaluated, 2);  // nor is the text of a level the channel or its devices reject
    EXPECT_EQ(seen->Take(),
              (std::vector<std::string>{"device<ranged>taken", "device<ranged>streamed 42"}));

    EXPECT_FALSE(channel.IsLevelEnabled(299));
    EXPECT_TRUE(channel.IsLevelEnabled(300));
    EXPECT_FALSE(channel.IsLevelEnabled(700));  // no device of the channel takes it
    // The switch for all logging overrides a level that both ranges accept, and the direct
    // WriteMessage call, which does not go through the macros, must be dropped too.
    Quillet::disableLogging();
    EXPECT_FALSE(channel.IsLevelEnabled(300));
    channel.WriteMessage("f", "g", 1, 300, "while off");
    Quillet::enableLogging();
    // The ranges still accept 300, but the channel "ranged" now has no device that selects it, so
    // the level counts as disabled.
    device->SetChannels({"elsewhere"});
    EXPECT_FALSE(channel.IsLevelEnabled(300));
    channel.WriteMessage("f", "g", 1, 300, "to no device");
    EXPECT_TRUE(seen->Take().empty());
}

TEST_F(Channels, TheNameReachesEveryFormatterAndAPlainMessageShowsNone) {
    struct Row {
        const char* name;
        std::function<Quillet::AbstractFormatter*()> make;
        std::string withChannel;  // a part of the text for channel "db.1"
        std::string without;      // what a message of no channel has instead, or ""
    };
    const Row rows[] = {
        {"pattern", [] { return new Quillet::PatternFormatter("[%n] %v"); }, "[db.1] text",
         "[] text"},
        {"json", [] { return new Quillet::JsonLinesFormatter(); },
         ",\"channel\":\"db.1\",\"message\":\"text\"}", ",\"message\":\"text\"}"},
        {"syslog", [] { return new Quillet::SyslogFormatter(); },
         " line=\"1\" channel=\"db.1\"] text", " line=\"1\"] text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps the bare text without the device's name, so the formatter's output can be compared
        // as it is. It holds a plain pointer to the vector, so the device must be removed before
        // the vector goes out of scope, as happens below in each round.
        struct Keep : Quillet::AbstractLoggingDevice {
            Keep(Quillet::AbstractFormatter* formatter, std::vector<std::string>* texts)
                : AbstractLoggingDevice(formatter, "keep"), texts(texts) {}
            void _WriteMessage(const std::string& text) override { texts->push_back(text); }
            std::vector<std::string>* texts;
        };
        std::vector<std::string> texts;
        Quillet::addLoggingDevice(std::make_unique<Keep>(row.make(), &texts));
        const Quillet::Channel channel("db.1");
        channel.WriteMessage("f", "g", 1, 300, "text");
        Quillet::writeMessage("f", "g", 1, 300, "text");
        Quillet::removeAllLoggingDevices();
        // An assertion that ends the test, because the lines below index both texts.
        ASSERT_EQ(texts.size(), 2U);
        EXPECT_NE(texts[0].find(row.withChannel), std::string::npos) << texts[0];
        EXPECT_NE(texts[1].find(row.without), std::string::npos) << texts[1];
        // Finding the expected part is not enough: the plain message must carry neither the name
        // of the channel used just before it nor an empty "channel" field.
        EXPECT_EQ(texts[1].find("db.1"), std::string::npos) << texts[1];
        EXPECT_EQ(texts[1].find("channel"), std::string::npos) << texts[1];
    }
}

TEST_F(Channels, EnvironmentEntriesSetTheRangesOfAChannelAndThoseBelowIt) {
    const QuilletTest::ScopedEnvironment variable(
        "QUILLET_CHANNEL_LEVELS_TEST", "channel:envdb=warning-error, channel:envnet.x=700,dev=9");
    Add("dev");
    // Made before the variable is applied, so its range has to be changed in place, while "after"
    // and "below" have to pick theirs up when they are made.
    const Quillet::Channel before("envdb.1");
    const Quillet::Channel untouched("envdbx");
    EXPECT_EQ(Quillet::applyLevelsFromEnvironment("QUILLET_CHANNEL_LEVELS_TEST"), "");
    const Quillet::Channel after("envdb");
    const Quillet::Channel below("envnet.x.y");
    const Quillet::Channel above("envnet");
    EXPECT_EQ(before.LowestLevel(), Quillet::Level::Warning);
    EXPECT_EQ(before.HighestLevel(), Quillet::Level::Error);
    EXPECT_EQ(after.LowestLevel(), Quillet::Level::Warning);
    // A single number sets the lower bound and leaves the upper one open. The entry for "envnet.x"
    // reaches down to "envnet.x.y" but not up to "envnet".
    EXPECT_EQ(below.LowestLevel(), 700U);
    EXPECT_EQ(below.HighestLevel(), UINT32_MAX);
    EXPECT_EQ(untouched.LowestLevel(), 0U);
    EXPECT_EQ(above.LowestLevel(), 0U);
    // The device entry stays a device's, and the channel entries leave devices alone.
    EXPECT_EQ(Quillet::queryLoggingDevice("dev")->LowestLevel(), 9U);
}

TEST_F(Channels, TenThousandChannelsAndAThousandDevicesEachReachOnlyTheirOwn) {
    std::vector<std::unique_ptr<Quillet::Channel>> channels;
    for (int i = 0; i < 10000; ++i) {
        channels.push_back(std::make_unique<Quillet::Channel>("c." + std::to_string(i)));
    }
    for (int i = 0; i < 1000; ++i) {
        // Device i selects channel 10 * i, so d99 selects "c.990". No device selects "c.991", and
        // the plain message belongs to no channel, which leaves one line out of three messages.
        Add("d" + std::to_string(i), {"c." + std::to_string(i * 10)});
    }
    channels[990]->WriteMessage("f", "g", 1, 300, "a");
    channels[991]->WriteMessage("f", "g", 1, 300, "b");
    Quillet::writeMessage("f", "g", 1, 300, "plain");
    EXPECT_EQ(seen->Take(), std::vector<std::string>{"d99<c.990>a"});
    channels.clear();  // before the devices
    Quillet::removeAllLoggingDevices();
}

TEST_F(Channels, ADeviceRemovedOrAChannelDestroyedLeavesTheOthersWhole) {
    Add("keep", {"x"});
    Add("gone", {"x"});
    auto channel = std::make_unique<Quillet::Channel>("x");
    const Quillet::Channel other("x.y");
    // Both devices selected the same prefix. Removing one must leave the channels, which exist
    // already, with the other and without a trace of the removed one.
    Quillet::removeLoggingDevice("gone");
    channel->WriteMessage("f", "g", 1, 300, "1");
    // "x.y" lies below "x" by its name alone, so it must go on reaching "keep" after the channel
    // object "x" is gone.
    channel.reset();
    other.WriteMessage("f", "g", 1, 300, "2");
    EXPECT_EQ(seen->Take(), (std::vector<std::string>{"keep<x>1", "keep<x.y>2"}));
}

TEST_F(Channels, ChannelsMadeAndDestroyedWhileOtherThreadsLog) {
    if (!Quillet::isThreadSafeLoggingEnabled()) GTEST_SKIP() << "thread-safe mode only";
    Add("all");
    Add("mine", {"busy"});
    constexpr int kWriters = 3;
    constexpr int kMessages = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        // The index is captured by value, as the loop goes on changing it while the thread starts.
        threads.emplace_back([t] {
            const Quillet::Channel channel("busy." + std::to_string(t));
            for (int i = 0; i < kMessages; ++i) QUILLET_CLOG(channel, 300, "m");
        });
    }
    // Made, selected and destroyed meanwhile; devices come and go too.
    threads.emplace_back([this, &stop] {
        while (!stop.load()) {
            const Quillet::Channel passing("busy.passing");
            QUILLET_CLOG(passing, 300, "p");
            // For a moment this device takes the writers' channels as well, then just "busy.0", so
            // how many of their messages it gets depends on timing.
            auto* device = Add("churn", {"busy"});
            device->SetChannels({"busy.0"});
            Quillet::removeLoggingDevice(device);
        }
    });
    // The writers are joined before the flag is set, so that channels and devices keep coming and
    // going for as long as messages are written. The thread that does this was added last, hence
    // back() below.
    for (int t = 0; t < kWriters; ++t) threads[t].join();
    stop = true;
    threads.back().join();
    std::size_t fromWriters = 0;
    for (const std::string& line : seen->Take()) {
        // Leaves out the "p" texts of the passing channels and the lines of "churn", since the
        // number of both varies from run to run.
        if (line.find(">m") != std::string::npos && line.rfind("churn", 0) != 0) ++fromWriters;
    }
    // 3 writers with 2000 messages each, seen by 2 devices, make 12000 lines. Fewer would mean a
    // message lost while the registrations changed, more one delivered twice.
    EXPECT_EQ(fromWriters, std::size_t{2 * kWriters * kMessages});  // to "all" and to "mine"
}

}  // namespace
