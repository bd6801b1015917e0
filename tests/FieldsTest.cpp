// Fields on a message and on marked scopes, and thread names, as a formatter
// sees them; the same file runs again in thread-safe mode (ThreadSafeModeTest).
#include "support/ManagerFixture.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#  include <pthread.h>
#endif

using namespace Quillet;

namespace {

// What one message carried, copied while it was formatted.
struct Carried {
    // The formatter records own strings, because the tests read them only after the write has
    // returned and its message is gone.
    std::string text;
    std::vector<std::pair<std::string, std::string>> fields;
    // The first own entries of fields came from the write itself; any after them came from open
    // scopes.
    std::size_t own = 0;
    std::string threadName;
    std::string pattern;  // what "%F|%{user}|%T" makes of it
};

class FieldsFormatter : public AbstractFormatter {
public:
    explicit FieldsFormatter(std::shared_ptr<std::vector<Carried>> seen) : mSeen(std::move(seen)) {}
    // Captures the message twice: once as raw fields, where a repeated key stays repeated, and
    // once through the pattern, where each key appears once with the value that counts. Tests
    // compare the two views of the same write.
    std::string FormatMessage(const Message& message) override {
        Carried carried;
        carried.text = message.mMessage;
        for (std::size_t i = 0; i < message.mFieldCount; ++i) {
            carried.fields.emplace_back(message.mFields[i].key, message.mFields[i].value);
        }
        carried.own = message.mOwnFieldCount;
        carried.threadName = std::string(message.mThreadName);
        carried.pattern = mPattern.FormatMessage(message);
        mSeen->push_back(std::move(carried));
        return std::string();
    }

private:
    std::shared_ptr<std::vector<Carried>> mSeen;
    PatternFormatter mPattern{"%F|%{user}|%T"};
};

class FieldsDevice : public AbstractLoggingDevice {
public:
    explicit FieldsDevice(std::shared_ptr<std::vector<Carried>> seen)
        : AbstractLoggingDevice(new FieldsFormatter(std::move(seen)), "fields") {}

private:
    // Nothing is left to do here, since the record was already taken while the message was being
    // formatted.
    void _WriteMessage(const std::string& /*text*/) override {}
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct FieldsTest : QuilletTest::ManagerFixture {
    std::shared_ptr<std::vector<Carried>> seen = std::make_shared<std::vector<Carried>>();
    // GoogleTest builds a new fixture for each test, so every test has its own vector and indexes
    // into seen start at zero.
    void SetUp() override { addLoggingDevice(new FieldsDevice(seen)); }
    // Needs at least one recorded message, as back() on an empty vector is undefined; the callers
    // assert the size first.
    const Carried& Last() const { return seen->back(); }
};

void Inner(const std::string& id) {
    // These fields stay in force until Inner returns, so both messages below carry them, but the
    // caller's later message does not.
    QUILLET_SCOPE_FIELDS({"user", "inner"}, {"id", id});
    QUILLET_LOG_FIELDS(1, "inside", {"step", "2"});
    QUILLET_LOG(1, "inside, no own fields");
}

}  // namespace

TEST_F(FieldsTest, EveryFormOfWriteCarriesItsOwnFields) {
    const std::string user = "alice";
    // The first three calls pass the file and text as std::string, string_view and literals, so
    // that each form is seen to deliver its fields.
    writeMessage(std::string("f.cpp"), std::string("f"), 1, 1, std::string("a"),
                 {{"user", user}, {"n", "1"}});
    writeMessage(std::string_view("f.cpp"), "f", 2, 1, std::string_view("b"), {{"user", user}});
    writeMessage("f.cpp", "f", 3, 1, "c", {{"user", "literal"}});
    QUILLET_LOG_FIELDS(1, "d", {"user", user}, {"empty", ""});
    QUILLET_LOG(1, "none");
    ASSERT_EQ(seen->size(), 5u);
    EXPECT_EQ((*seen)[0].fields, (Pairs{{"user", "alice"}, {"n", "1"}}));
    EXPECT_EQ((*seen)[0].own, 2u);
    // The 21 characters compared are the fields, the user value and both separators. The thread
    // name after them is left out because it depends on where the test runs.
    EXPECT_EQ((*seen)[0].pattern.substr(0, 21), "user=alice n=1|alice|");
    EXPECT_EQ((*seen)[1].fields, (Pairs{{"user", "alice"}}));
    EXPECT_EQ((*seen)[2].fields, (Pairs{{"user", "literal"}}));
    EXPECT_EQ((*seen)[3].fields, (Pairs{{"user", "alice"}, {"empty", ""}}));
    EXPECT_TRUE((*seen)[4].fields.empty()) << "a write without fields carries none";
    // Without fields both %F and %{user} come out empty, which leaves the two separators side by
    // side.
    EXPECT_EQ((*seen)[4].pattern.substr(0, 2), "||");
}

TEST_F(FieldsTest, ScopesAddTheirFieldsAfterTheMessagesOwnInnermostLast) {
    {
        QUILLET_SCOPE_FIELDS({"request", "42"}, {"user", "outer"});
        std::string id = "7";
        // Inner writes two messages, so they are records 0 and 1; "outside" is record 2 and
        // "after" is record 3.
        Inner(id);
        QUILLET_LOG(1, "outside");
    }
    QUILLET_LOG(1, "after");
    ASSERT_EQ(seen->size(), 4u);
    // The message's own field comes first, then the outer scope's, then the inner scope's. Both
    // user entries are kept here; choosing one is left to the pattern.
    EXPECT_EQ(
        (*seen)[0].fields,
        (Pairs{
            {"step", "2"}, {"request", "42"}, {"user", "outer"}, {"user", "inner"}, {"id", "7"}}));
    EXPECT_EQ((*seen)[0].own, 1u);
    // The inner scope's user counts over the outer's.
    EXPECT_EQ((*seen)[0].pattern.substr(0, 33), "step=2 request=42 user=inner id=7");
    EXPECT_EQ((*seen)[1].fields,
              (Pairs{{"request", "42"}, {"user", "outer"}, {"user", "inner"}, {"id", "7"}}));
    EXPECT_EQ((*seen)[2].fields, (Pairs{{"request", "42"}, {"user", "outer"}}));
    EXPECT_TRUE((*seen)[3].fields.empty()) << "the scope's fields left with it";
}

TEST_F(FieldsTest, ScopeFieldsAreCopiesTakenAtTheGuard) {
    auto value = std::make_unique<std::string>("before");
    auto key = std::make_unique<std::string>("key");
    {
        QUILLET_SCOPE_FIELDS({*key, *value});
        *value = "changed";
        // With both strings freed before the write, a guard that only referred to them would read
        // released memory, and one that copied late would show "changed".
        value.reset();
        key.reset();
        QUILLET_LOG(1, "x");
    }
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(Last().fields, (Pairs{{"key", "before"}}));
}

TEST_F(FieldsTest, AnExceptionTakesTheScopesFieldsWithIt) {
    try {
        // Unwinding destroys the guards of this block before the handler runs, so the message
        // written after the catch must find no scope fields.
        QUILLET_SCOPE_FIELDS({"request", "1"});
        QUILLET_SCOPE();
        QUILLET_SCOPE_FIELDS({"inner", "2"});
        throw std::runtime_error("leaves three scopes");
    } catch (const std::runtime_error&) {
    }
    QUILLET_LOG(1, "after the exception");
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_TRUE(Last().fields.empty());
}

TEST_F(FieldsTest, TheMessagesOwnValueCountsOverEveryScopesForOneKey) {
    QUILLET_SCOPE_FIELDS({"k", "scope 1"});
    QUILLET_SCOPE_FIELDS({"k", "scope 2"});
    QUILLET_SCOPE_FIELDS({"k", "scope 3"}, {"other", "o"});
    // Of two own values for one key the later one counts, and either would count over the scopes.
    // The pattern therefore shows "k=own 2" once, although five fields named k are present.
    QUILLET_LOG_FIELDS(1, "x", {"k", "own 1"}, {"k", "own 2"});
    QUILLET_LOG(1, "y");
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0].pattern.substr(0, 17), "k=own 2 other=o||");
    EXPECT_EQ((*seen)[1].pattern.substr(0, 19), "k=scope 3 other=o||");
}

TEST_F(FieldsTest, TenThousandFieldsArriveAndTheInnermostOfARepeatedKeyCounts) {
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (int i = 0; i < 10000; ++i) {
        // The remainder makes every key occur twice: i = 7 and i = 5007 both give "k7", with the
        // value "k7v".
        keys.push_back("k" + std::to_string(i % 5000));
        values.push_back(keys.back() + "v");
    }
    std::vector<Field> fields;
    // Both string vectors are complete by now, so no growth can move a string after a Field was
    // made from it.
    for (std::size_t i = 0; i < keys.size(); ++i) fields.push_back({keys[i], values[i]});
    fields.push_back({"user", "last"});
    QUILLET_SCOPE_FIELDS({"user", "scope"});
    writeMessage("f.cpp", "f", 1, 1, "many", fields.data(), fields.size());
    ASSERT_EQ(seen->size(), 1u);
    // The 10000 k fields, the message's own user and the scope's user make 10002; repeated keys
    // are not merged in the message.
    EXPECT_EQ(Last().fields.size(), 10002u);
    // Each key once: 5000 k's and user, whose own value counts.
    const std::string& pattern = Last().pattern;
    EXPECT_NE(pattern.find("|last|"), std::string::npos);
    EXPECT_EQ(pattern.find("user=scope"), std::string::npos);
    // No key or value contains '=', so counting that character counts the printed pairs.
    EXPECT_EQ(std::count(pattern.begin(), pattern.end(), '='), 5001);
}

TEST_F(FieldsTest, ANamedThreadShowsItsNameAndAnUnnamedOneTheSystems) {
    setThreadName("main-loop");
    QUILLET_LOG(1, "named");
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(Last().threadName, "main-loop");
    EXPECT_EQ(currentThreadName(), "main-loop");
    // A name longer than Quillet keeps is cut at a character boundary.
    std::string longName(62, 'n');
    longName += "\xC3\xA9";  // two bytes that do not both fit
    setThreadName(longName);
    // The result has 62 bytes and not 63: the first byte of the two-byte character is not kept
    // alone.
    EXPECT_EQ(currentThreadName(), std::string(62, 'n'));

    // One thread at a time, as the default mode asks.
    std::string other;
#if defined(__linux__)
    std::thread([] {
        // Named for the system only: Quillet reads it on the first write.
        pthread_setname_np(pthread_self(), "system-named");
        // This thread never calls setThreadName, so the name in its message can only come from the
        // system.
        QUILLET_LOG(1, "unnamed");
    }).join();
#else
    std::thread([] { QUILLET_LOG(1, "unnamed"); }).join();
#endif
    std::thread([&other] {
        // At 23 characters this is longer than the 15 Linux keeps for a thread, so finding it
        // whole shows that the message does not take it from the system.
        setThreadName("worker-with-a-long-name");
        QUILLET_LOG(1, "worker");
        other = currentThreadName();
    }).join();
    ASSERT_EQ(seen->size(), 3u);
#if defined(__linux__)
    EXPECT_EQ((*seen)[1].threadName, "system-named");
#endif
    EXPECT_EQ((*seen)[2].threadName, "worker-with-a-long-name");
    EXPECT_EQ(other, "worker-with-a-long-name");
}

TEST_F(FieldsTest, EachThreadSeesOnlyItsOwnScopesFields) {
    // The formatter appends to the shared vector without a lock of its own, so concurrent writes
    // need the mode in which the manager serializes them.
    if (!isThreadSafeLoggingEnabled()) GTEST_SKIP() << "thread-safe mode only";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string id = std::to_string(t);
            QUILLET_SCOPE_FIELDS({"thread", id});
            for (int i = 0; i < 200; ++i) {
                // The text is the thread's id, which lets the check below match each message to
                // its scope field however the threads interleave.
                QUILLET_LOG_FIELDS(1, id, {"i", std::to_string(i)});
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(seen->size(), 800u);
    for (const Carried& carried : *seen) {
        ASSERT_EQ(carried.fields.size(), 2u);
        // Entry 0 is the message's own i, so the scope's field is entry 1. Another thread's scope
        // would show up as a value that differs from the text.
        EXPECT_EQ(carried.fields[1], (std::pair<std::string, std::string>("thread", carried.text)));
    }
}
