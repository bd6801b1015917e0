// Thread-safe mode, switched on before main (the switch is one-way, so this
// binary holds every test of the mode): many threads writing, with guards of
// their own, while others change the devices and the switches; devices that
// write from inside their output on several threads; unique automatic names;
// fork while others log; threads still logging while the process ends.
#include "support/ManagerFixture.h"
#include "support/RecordingDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using QuilletTest::Journal;
using QuilletTest::ReadFile;
using QuilletTest::RecordingDevice;
using QuilletTest::Seen;
using QuilletTest::TempDir;

namespace {

// Before any test, and before any thread exists.
const bool kThreadSafe = [] {
    Quillet::enableThreadSafeLogging();
    Quillet::enableThreadSafeLogging();  // again: nothing
    return Quillet::isThreadSafeLoggingEnabled();
}();

constexpr int kWriters = 4;
constexpr int kMessagesPerWriter = 1500;

// "w<thread>:<number>:<filler>", long enough that a torn write would show.
std::string TextOf(int thread, int number) {
    std::string text = "w" + std::to_string(thread) + ":" + std::to_string(number) + ":";
    text.append(static_cast<std::size_t>(40 + number % 7), static_cast<char>('a' + thread));
    return text;
}

bool ParseText(const std::string& text, int& thread, int& number) {
    if (text.size() < 2 || text[0] != 'w') return false;
    const auto first = text.find(':');
    const auto second = text.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    thread = std::stoi(text.substr(1, first - 1));
    number = std::stoi(text.substr(first + 1, second - first - 1));
    return text == TextOf(thread, number);
}

// The guard names a writer's own scopes carry, outermost first.
std::string GuardName(int thread, int level) {
    return "writer" + std::to_string(thread) + ".level" + std::to_string(level);
}

// Writes one message three ways in turn, below `depth` levels of guards of
// this thread's own: a QUILLET_SCOPE and a named guard on each level.
void WriteNested(int thread, int depth, int number) {
    QUILLET_SCOPE();
    const Quillet::AddToCallStack named(__FILE__, GuardName(thread, depth),
                                        static_cast<std::uint32_t>(number));
    if (depth > 1) {
        WriteNested(thread, depth - 1, number);
        return;
    }
    const std::string text = TextOf(thread, number);
    switch (number % 3) {
        case 0: QUILLET_LOG(1, text); break;
        case 1: QUILLET_STREAM(1) << text; break;
        default: Quillet::writeMessage(__FILE__, "direct", 7, 1, text); break;
    }
}

int DepthOf(int thread) { return 1 + thread % 3; }

// The call stack must be the writer's own guards, then its write.
::testing::AssertionResult IsWritersStack(const Seen& seen) {
    int thread = 0;
    int number = 0;
    if (!ParseText(seen.text, thread, number))
        return ::testing::AssertionFailure() << "torn text " << seen.text;
    const auto& stack = seen.callStack;
    const int depth = DepthOf(thread);
    if (stack.size() != static_cast<std::size_t>(2 * depth + 1)) {
        return ::testing::AssertionFailure() << seen.text << ": " << stack.size() << " entries";
    }
    for (int level = depth; level >= 1; --level) {
        const auto& scope = stack[static_cast<std::size_t>(2 * (depth - level))];
        const auto& named = stack[static_cast<std::size_t>(2 * (depth - level) + 1)];
        if (scope.mFuncName != "WriteNested" || named.mFuncName != GuardName(thread, level) ||
            named.mLineNo != static_cast<std::uint32_t>(number)) {
            return ::testing::AssertionFailure()
                   << seen.text << ": foreign entry " << named.mFuncName;
        }
    }
    const std::string expectedFunc = number % 3 == 2 ? "direct" : "WriteNested";
    if (stack.back().mFuncName != expectedFunc) {
        return ::testing::AssertionFailure()
               << seen.text << ": write entry " << stack.back().mFuncName;
    }
    return ::testing::AssertionSuccess();
}

class ThreadSafety : public QuilletTest::ManagerFixture {
protected:
    void SetUp() override { ASSERT_TRUE(kThreadSafe); }
};

// Starts the writers, runs `churn` on this thread until they finish, joins.
template <typename Churn>
void RunWriters(Churn churn) {
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kWriters; ++thread) {
        writers.emplace_back([thread, &running] {
            for (int number = 0; number < kMessagesPerWriter; ++number) {
                WriteNested(thread, DepthOf(thread), number);
            }
            --running;
        });
    }
    for (int round = 0; running.load() > 0; ++round) churn(round);
    for (auto& writer : writers) writer.join();
}

// Device churn: devices of their own come and go, are looked up, switched,
// buffered; each keeps a journal of its own, since they run on many threads.
struct Churner {
    std::vector<std::shared_ptr<Journal>> journals;
    void operator()(int round) {
        const std::string name = "churn" + std::to_string(round % 5);
        if (Quillet::AbstractLoggingDevice* device = Quillet::queryLoggingDevice(name)) {
            switch (round % 4) {
                case 0: device->Disable(); break;
                case 1: device->Enable(); break;
                case 2: Quillet::removeLoggingDevice(name); break;
                default: Quillet::removeLoggingDevice(device); break;
            }
        } else {
            journals.push_back(std::make_shared<Journal>());
            Quillet::addLoggingDevice(new RecordingDevice(journals.back(), name));
        }
    }
    // What a churn device formatted, it wrote, once, whole.
    void Check() const {
        for (const auto& journal : journals) {
            std::multiset<std::string> written;
            for (const std::string& event : journal->events) {
                const auto colon = event.find(':');
                if (event[0] != '~') written.insert(event.substr(colon + 1));
            }
            std::multiset<std::string> formatted;
            for (const Seen& seen : journal->formatted) {
                formatted.insert(seen.text);
                EXPECT_TRUE(IsWritersStack(seen));
            }
            EXPECT_EQ(written, formatted);
            EXPECT_EQ(std::set<std::string>(formatted.begin(), formatted.end()).size(),
                      formatted.size());
            EXPECT_EQ(journal->formattersDeleted, 1) << "each churn device is deleted exactly once";
        }
    }
};

TEST_F(ThreadSafety, EveryAcceptedMessageArrivesOnceWholeWithItsWritersOwnCallStack) {
    auto journal = std::make_shared<Journal>();
    auto* steady = new RecordingDevice(journal, "steady");
    Quillet::addLoggingDevice(steady);
    Churner churner;
    RunWriters([&](int round) {
        churner(round);
        // The steady device's own switches, from another thread than the writers'.
        if (round % 7 == 0) steady->EnableBuffering();
        if (round % 7 == 3) steady->DisableBuffering();
        if (round % 11 == 5) steady->SetNumBufferedMessages(static_cast<std::uint32_t>(round % 13));
        // Logging off and on: the messages meanwhile are simply not accepted.
        // Not before the writers have had some rounds with it on, and only
        // briefly, so that a loaded machine cannot put every write in an
        // off window.
        if (round % 17 == 16) {
            Quillet::disableLogging();
            Quillet::enableLogging();
        }
        std::this_thread::yield();
    });
    steady->DisableBuffering();

    // Everything the steady device formatted reached its output exactly once,
    // whole, in each writer's order, with the writer's own call stack.
    std::vector<std::string> written;
    for (const std::string& event : journal->events) {
        if (event.rfind("steady:batch(", 0) == 0) continue;
        written.push_back(event.substr(std::string("steady:").size()));
    }
    for (const auto& batch : journal->batches)
        written.insert(written.end(), batch.begin(), batch.end());
    std::multiset<std::string> formatted;
    std::map<int, int> lastNumber;
    for (const Seen& seen : journal->formatted) {
        ASSERT_TRUE(IsWritersStack(seen));
        formatted.insert(seen.text);
        int thread = 0;
        int number = 0;
        ParseText(seen.text, thread, number);
        auto last = lastNumber.emplace(thread, -1).first;
        EXPECT_LT(last->second, number) << "a writer's messages arrive in its order";
        last->second = number;
    }
    EXPECT_EQ(std::multiset<std::string>(written.begin(), written.end()), formatted);
    EXPECT_EQ(std::set<std::string>(formatted.begin(), formatted.end()).size(), formatted.size());
    EXPECT_GT(formatted.size(), 0U);
    Quillet::removeAllLoggingDevices();
    churner.Check();
}

TEST_F(ThreadSafety, WithLoggingOnThroughoutEveryMessageReachesTheFileAndTheRecorderExactlyOnce) {
    TempDir dir;
    const std::string path = dir / "threads.log";
    auto journal = std::make_shared<Journal>();
    Quillet::addLoggingDevice(new RecordingDevice(journal, "recorder"));
    auto* file = new Quillet::FileLogger(path, new Quillet::NullFormatter(), "file");
    Quillet::addLoggingDevice(file);
    Churner churner;
    RunWriters([&](int round) {
        churner(round);
        // The file device's options and switches while the writers write.
        switch (round % 6) {
            case 0: file->EnableBuffering(); break;
            case 1: file->SetNumBufferedMessages(static_cast<std::uint32_t>(1 + round % 50)); break;
            case 2: file->EnableAutoFlush(); break;
            case 3: file->FlushDevice(); break;
            case 4: file->DisableAutoFlush(); break;
            default: file->DisableBuffering(); break;
        }
        EXPECT_TRUE(file->IsOpen());
        std::this_thread::yield();
    });
    Quillet::removeLoggingDevice("file");  // writes out what it holds and closes

    std::multiset<std::string> expected;
    for (int thread = 0; thread < kWriters; ++thread) {
        for (int number = 0; number < kMessagesPerWriter; ++number)
            expected.insert(TextOf(thread, number));
    }
    std::multiset<std::string> recorded;
    for (const Seen& seen : journal->formatted) {
        EXPECT_TRUE(IsWritersStack(seen));
        recorded.insert(seen.text);
    }
    EXPECT_EQ(recorded, expected);

    // The null formatter adds no line ends: split the file on the texts' own start.
    const std::string content = ReadFile(path);
    std::multiset<std::string> inFile;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t next = start + 1;
        while (next < content.size() && content[next] != 'w') ++next;
        inFile.insert(content.substr(start, next - start));
        start = next;
    }
    EXPECT_EQ(inFile, expected);
    Quillet::removeAllLoggingDevices();
    churner.Check();
}

// Writes a message of its own to every device on each message of level 1 it
// receives: with two of them on two threads, each thread sits in one output
// while it writes to the other device.
class Echo : public Quillet::AbstractLoggingDevice {
public:
    Echo(const std::string& name, std::shared_ptr<std::vector<std::string>> seen)
        : AbstractLoggingDevice(new Quillet::NullFormatter(), name), mSeen(std::move(seen)) {}

protected:
    void _WriteMessage(const std::string& text) override {
        mSeen->push_back(text);
        if (text.rfind("echo", 0) != 0) {
            Quillet::writeMessage(__FILE__, __func__, __LINE__, 2,
                                  "echo of " + text + " by " + Name());
        }
    }

private:
    std::shared_ptr<std::vector<std::string>> mSeen;
};

TEST_F(ThreadSafety, DevicesWritingFromTheirOutputOnSeveralThreadsNeitherDeadlockNorLoseMessages) {
    auto seenA = std::make_shared<std::vector<std::string>>();
    auto seenB = std::make_shared<std::vector<std::string>>();
    Quillet::addLoggingDevice(new Echo("A", seenA));
    Quillet::addLoggingDevice(new Echo("B", seenB));
    constexpr int kCount = 2000;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 2; ++thread) {
        threads.emplace_back([thread] {
            for (int number = 0; number < kCount; ++number) {
                Quillet::writeMessage(__FILE__, __func__, __LINE__, 1,
                                      "m" + std::to_string(thread) + "." + std::to_string(number));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Each device saw every original message, and every echo (its own
    // included, which it receives from inside its own output).
    for (const auto& seen : {seenA, seenB}) {
        const std::set<std::string> unique(seen->begin(), seen->end());
        EXPECT_EQ(unique.size(), seen->size()) << "nothing twice";
        EXPECT_EQ(seen->size(), static_cast<std::size_t>(2 * kCount * 3));
        for (int thread = 0; thread < 2; ++thread) {
            const std::string original = "m" + std::to_string(thread) + ".17";
            EXPECT_EQ(unique.count(original), 1U);
            EXPECT_EQ(unique.count("echo of " + original + " by A"), 1U);
            EXPECT_EQ(unique.count("echo of " + original + " by B"), 1U);
        }
    }
}

// Removes itself from inside its own output; counts its deletions.
class SelfRemover : public Quillet::AbstractLoggingDevice {
public:
    explicit SelfRemover(std::atomic<int>& deleted)
        : AbstractLoggingDevice(new Quillet::NullFormatter()), mDeleted(deleted) {}
    ~SelfRemover() override { ++mDeleted; }

protected:
    // Touches the device after removing it: a sanitizer would see a device
    // deleted too early.
    void _WriteMessage(const std::string& text) override {
        Quillet::removeLoggingDevice(this);
        mLast = text;
    }

private:
    std::atomic<int>& mDeleted;
    std::string mLast;
};

TEST_F(ThreadSafety, ADeviceRemovedWhileThreadsWriteToItIsDeletedOnceAfterTheirOutput) {
    std::atomic<int> deleted{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kWriters; ++thread) {
        writers.emplace_back([&stop] {
            while (!stop.load()) Quillet::writeMessage(__FILE__, __func__, __LINE__, 1, "x");
        });
    }
    constexpr int kDevices = 200;
    for (int made = 0; made < kDevices; ++made) {
        auto* device = new SelfRemover(deleted);
        const std::string name =
            device->Name();  // the device may be gone at any moment after the next line
        Quillet::addLoggingDevice(device);
        // Wait (bounded) until a writer has made it remove itself.
        for (int tries = 0; tries < 2000 && Quillet::queryLoggingDevice(name) != nullptr; ++tries) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    Quillet::removeAllLoggingDevices();
    // Deletion may wait for the last writer's section; a write ends it.
    Quillet::writeMessage(__FILE__, __func__, __LINE__, 1, "last");
    EXPECT_EQ(deleted.load(), kDevices);
}

TEST_F(ThreadSafety, AutomaticNamesStayUniqueWhenDevicesAreMadeConcurrently) {
    constexpr int kThreads = 8;
    constexpr int kEach = 250;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &names] {
            for (int made = 0; made < kEach; ++made) {
                const Quillet::ConsoleLogger device(new Quillet::NullFormatter());
                names[static_cast<std::size_t>(thread)].push_back(device.Name());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<int> numbers;
    for (const auto& list : names) {
        for (const std::string& name : list) {
            ASSERT_EQ(name.rfind("LoggingDevice", 0), 0U) << name;
            numbers.insert(std::stoi(name.substr(std::string("LoggingDevice").size())));
        }
    }
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kEach)) << "a number given twice";
    EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, kThreads * kEach) << "no number skipped";
}

TEST_F(ThreadSafety, EachThreadsGuardsStayOnItsOwnStackForItsLife) {
    auto journal = std::make_shared<Journal>();
    Quillet::addLoggingDevice(new RecordingDevice(journal, "rec"));
    // A guard of this thread's stays out of another thread's messages, and
    // that thread's unpopped guard is gone with it.
    QUILLET_SCOPE();
    std::thread([] {
        // Never destroyed, so never popped: its entry dies with the thread.
        alignas(
            Quillet::AddToCallStack) static unsigned char storage[sizeof(Quillet::AddToCallStack)];
        ::new (static_cast<void*>(storage)) Quillet::AddToCallStack("other.cpp", "leftOpen", 1);
        Quillet::writeMessage("other.cpp", "inThread", 2, 1, "in thread");
    }).join();
    std::thread([] { Quillet::writeMessage("other.cpp", "fresh", 3, 1, "fresh thread"); }).join();
    Quillet::writeMessage(__FILE__, __func__, __LINE__, 1, "main");
    ASSERT_EQ(journal->formatted.size(), 3U);
    const auto& inThread = journal->formatted[0].callStack;
    ASSERT_EQ(inThread.size(), 2U);
    EXPECT_EQ(inThread[0].mFuncName, "leftOpen");
    EXPECT_EQ(inThread[1].mFuncName, "inThread");
    ASSERT_EQ(journal->formatted[1].callStack.size(), 1U);
    EXPECT_EQ(journal->formatted[1].callStack[0].mFuncName, "fresh");
    const auto& onMain = journal->formatted[2].callStack;
    ASSERT_EQ(onMain.size(), 2U);
    EXPECT_EQ(onMain[0].mFuncName, "TestBody");
    EXPECT_NE(journal->formatted[0].threadID, journal->formatted[2].threadID);
}

namespace {

// "p<pid> t<thread> n<number> <padding>\n", the padding's length told by
// the number: a line cut by another writer's text does not parse.
std::string LineOf(long pid, int thread, int number) {
    return "p" + std::to_string(pid) + " t" + std::to_string(thread) + " n" +
           std::to_string(number) + " " + std::string(static_cast<std::size_t>(number % 331), '=') +
           "\n";
}

// The lines of a file by writer ("<pid> <thread>"); false for any torn one.
bool ParseLines(const std::string& content, std::map<std::string, std::vector<int>>& byWriter) {
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode on Windows
        long pid = 0;
        int thread = 0;
        int number = 0;
        if (std::sscanf(line.c_str(), "p%ld t%d n%d ", &pid, &thread, &number) != 3 ||
            line + "\n" != LineOf(pid, thread, number)) {
            ADD_FAILURE() << "torn line: " << line.substr(0, 80);
            return false;
        }
        byWriter[std::to_string(pid) + " " + std::to_string(thread)].push_back(number);
    }
    return true;
}

}  // namespace

#ifndef _WIN32
// GCC 12's AddressSanitizer does not hold its allocator's locks across fork,
// so a child forked while another thread allocates may hang in the sanitizer
// itself (seen in its allocator's Refill); ThreadSanitizer does hold them.
#  if defined(__SANITIZE_ADDRESS__)
#    define QUILLET_FORK_UNSAFE_RUNTIME 1
#  elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#      define QUILLET_FORK_UNSAFE_RUNTIME 1
#    endif
#  endif

TEST_F(ThreadSafety, AChildForkedWhileOthersLogCanLogAtOnce) {
#  ifdef QUILLET_FORK_UNSAFE_RUNTIME
    GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe while other threads allocate";
#  endif
    TempDir dir;
    Quillet::addLoggingDevice(
        new Quillet::FileLogger(dir / "parent.log", new Quillet::NullFormatter(), "parent"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kWriters; ++thread) {
        writers.emplace_back([&stop, thread] {
            for (int number = 0; !stop.load(); ++number)
                WriteNested(thread, DepthOf(thread), number % 1000);
        });
    }
    constexpr int kForks = 20;
    int childrenOk = 0;
    for (int fork = 0; fork < kForks; ++fork) {
        const std::string childLog = dir / ("child" + std::to_string(fork) + ".log");
        const pid_t child = ::fork();
        if (child == 0) {
            alarm(20);  // a lock held forever would hang the child: fail it instead
            Quillet::addLoggingDevice(
                new Quillet::FileLogger(childLog, new Quillet::NullFormatter(), "child"));
            {
                QUILLET_SCOPE();
                QUILLET_LOG(1, "child logs");
            }
            // Deleted at once: nothing waits for the parent's other threads.
            Quillet::removeLoggingDevice("child");
            _exit(ReadFile(childLog) == "child logs" ? 0 : 3);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++childrenOk;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(childrenOk, kForks);
}

// Texts that fit the write buffer reach the file in one write each: four
// threads and the children forked meanwhile, all appending to one file,
// never land inside each other's lines.
TEST_F(ThreadSafety, FourThreadsAndForkedChildrenAppendingToOneFileNeverTearALine) {
#  ifdef QUILLET_FORK_UNSAFE_RUNTIME
    GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe while other threads allocate";
#  endif
    TempDir dir;
    const std::string path = dir / "shared.log";
    auto* file = new Quillet::FileLogger(path, new Quillet::NullFormatter(), "shared");
    file->SetWriteBufferSize(4096);  // many writes, texts often at the buffer's edge
    Quillet::addLoggingDevice(file);
    constexpr int kLines = 3000;
    constexpr int kForks = 10;
    constexpr int kChildLines = 200;
    const long parent = static_cast<long>(getpid());
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kWriters; ++thread) {
        writers.emplace_back([thread, parent] {
            for (int number = 0; number < kLines; ++number) {
                Quillet::writeMessage("f", "g", 1, 1, LineOf(parent, thread, number));
            }
        });
    }
    int childrenOk = 0;
    for (int fork = 0; fork < kForks; ++fork) {
        const pid_t child = ::fork();
        if (child == 0) {
            alarm(20);
            const long self = static_cast<long>(getpid());
            for (int number = 0; number < kChildLines; ++number) {
                Quillet::writeMessage("f", "g", 1, 1, LineOf(self, 9, number));
            }
            Quillet::flushAllDevices();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++childrenOk;
    }
    for (auto& writer : writers) writer.join();
    Quillet::removeLoggingDevice("shared");
    EXPECT_EQ(childrenOk, kForks);

    std::map<std::string, std::vector<int>> byWriter;
    ASSERT_TRUE(ParseLines(ReadFile(path), byWriter));
    std::vector<int> all(kLines);
    for (int number = 0; number < kLines; ++number) all[static_cast<std::size_t>(number)] = number;
    std::vector<int> child(kChildLines);
    for (int number = 0; number < kChildLines; ++number) {
        child[static_cast<std::size_t>(number)] = number;
    }
    EXPECT_EQ(byWriter.size(), static_cast<std::size_t>(kWriters + kForks));
    for (const auto& [writer, numbers] : byWriter) {
        const bool isParent = writer.rfind(std::to_string(parent) + " ", 0) == 0;
        EXPECT_EQ(numbers, isParent ? all : child) << writer << ": each line once, in order";
    }
}
#endif

// Reopens from every side while four threads log: by another thread's
// Reopen and reopenLogFiles, by the reopen signal, and by the device's own
// check of a moved file. Every line lands in exactly one file.
TEST_F(ThreadSafety, ReopensFromOtherThreadsWhileFourThreadsLogLoseAndRepeatNothing) {
#ifndef _WIN32
    Quillet::installReopenSignal();
#endif
    TempDir dir;
    const std::string path = dir / "app.log";
    auto* file = new Quillet::FileLogger(path, new Quillet::NullFormatter(), "reopened");
    file->EnableReopenWhenMoved();
    Quillet::addLoggingDevice(file);
    std::atomic<bool> stop{false};
    std::vector<int> written(kWriters, 0);
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kWriters; ++thread) {
        writers.emplace_back([thread, &stop, &written] {
            int number = 0;
            for (; !stop.load(); ++number) {
                Quillet::writeMessage("f", "g", 1, 1, LineOf(0, thread, number));
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            written[static_cast<std::size_t>(thread)] = number;
        });
    }
    constexpr int kMoves = 8;
    for (int move = 1; move <= kMoves; ++move) {
        std::filesystem::rename(path, dir / ("app.log." + std::to_string(move)));
        switch (move % 4) {
            case 0: file->Reopen(); break;
            case 1: Quillet::reopenLogFiles(); break;
#ifndef _WIN32
            case 2: raise(SIGHUP); break;
#else
            case 2: Quillet::reopenLogFiles(); break;
#endif
            default: break;  // left to the device's own check
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(move % 4 == 3 ? 1100 : 5));
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    Quillet::removeLoggingDevice("reopened");

    std::map<std::string, std::vector<int>> byWriter;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ASSERT_TRUE(ParseLines(ReadFile(entry.path().string()), byWriter));
        ++files;
    }
    EXPECT_EQ(files, static_cast<std::size_t>(kMoves + 1)) << "every reopen made a new file";
    ASSERT_EQ(byWriter.size(), static_cast<std::size_t>(kWriters));
    for (int thread = 0; thread < kWriters; ++thread) {
        std::vector<int>& numbers = byWriter["0 " + std::to_string(thread)];
        std::sort(numbers.begin(), numbers.end());
        const int count = written[static_cast<std::size_t>(thread)];
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(count)) << thread;
        for (int number = 0; number < count; ++number) {
            ASSERT_EQ(numbers[static_cast<std::size_t>(number)], number) << thread;
        }
    }
}

// A reopen keeps the writer in the list that flushAllDevices walks: closing
// it there would wait for the walk, which waits for the reopening device's
// lock. Reopens that fail (the directory moved away) close the file in place.
TEST_F(ThreadSafety, FlushAllDevicesWhileAnotherThreadReopensNeitherWaitsForTheOther) {
#ifndef _WIN32
    Quillet::installReopenSignal();
#endif
    TempDir dir;
    const std::filesystem::path logs = dir / "logs";
    const std::filesystem::path away = dir / "away";
    std::filesystem::create_directory(logs);
    const std::string path = (logs / "app.log").string();
    auto* file = new Quillet::FileLogger(path, new Quillet::NullFormatter(), "reopened");
    Quillet::addLoggingDevice(file);
    std::atomic<bool> stop{false};
    int written = 0;
    std::thread writer([&] {
        for (; !stop.load(); ++written) {
            Quillet::writeMessage("f", "g", 1, 1, LineOf(0, 0, written));
        }
    });
    std::thread flusher([&] {
        while (!stop.load()) Quillet::flushAllDevices();
    });
    for (int round = 0; round < 300; ++round) {
        switch (round % 4) {
            case 0: file->Reopen(); break;
            case 1: Quillet::reopenLogFiles(); break;
#ifndef _WIN32
            case 2: raise(SIGHUP); break;
#endif
            default: {
#ifndef _WIN32
                // The open file goes with its directory; the path names nothing.
                std::filesystem::rename(logs, away);
                EXPECT_FALSE(file->Reopen());
                std::filesystem::rename(away, logs);
#endif
                EXPECT_TRUE(file->Reopen());
                break;
            }
        }
    }
    stop = true;
    writer.join();
    flusher.join();
    const std::uint64_t dropped = file->DroppedBytes();
    Quillet::removeLoggingDevice("reopened");

    std::map<std::string, std::vector<int>> byWriter;
    ASSERT_TRUE(ParseLines(ReadFile(path), byWriter));
    std::vector<int>& numbers = byWriter["0 0"];
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a line twice";
    // What is missing is exactly what was counted as dropped.
    std::uint64_t missing = 0;
    for (int number = 0, at = 0; number < written; ++number) {
        if (static_cast<std::size_t>(at) < numbers.size() &&
            numbers[static_cast<std::size_t>(at)] == number) {
            ++at;
        } else {
            missing += LineOf(0, 0, number).size();
        }
    }
    EXPECT_EQ(missing, dropped);
}

TEST_F(ThreadSafety, ThreadsStillLoggingWhileTheProcessEndsDoNotCrashIt) {
    TempDir dir;
    for (const char* how : {"main-returns", "thread-exits"}) {
        const auto result = QuilletTest::RunProgram(
            QUILLET_THREAD_EXIT_HELPER, {dir.Path().string(), how}, dir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << how << ": the helper crashed or a sanitizer complained";
        // Every line in the file is whole.
        std::istringstream lines(ReadFile(dir / "exit.log"));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            all.push_back(line);
        }
#ifdef _WIN32
        // Windows terminates the other threads before the library's statics
        // end, possibly inside an output: the manager then leaves the devices
        // as they are (a lock may be held for good), so the file ends with
        // what its buffer last wrote, the last line possibly cut.
        if (!all.empty()) all.pop_back();
#else
        EXPECT_EQ(ReadFile(dir / "report.txt"), "file device deleted once\n") << how;
#endif
        EXPECT_FALSE(all.empty());
        for (const std::string& line : all) {
            EXPECT_EQ(line.rfind("thread ", 0), 0U) << line;
            EXPECT_TRUE(line.size() > 4 && line.substr(line.size() - 4) == " end") << line;
        }
    }
}

}  // namespace

TEST_F(ThreadSafety, IsLevelEnabledFollowsTheDevicesRangesAndTheMacrosSkipRejectedLevels) {
    auto journal = std::make_shared<Journal>();
    auto* device = new RecordingDevice(journal, "ranged");
    device->SetLevelRange(3, 5);
    Quillet::addLoggingDevice(device);
    struct Case {
        std::uint32_t level;
        bool accepted;
    };
    for (const Case c : {Case{2, false}, Case{3, true}, Case{5, true}, Case{6, false}}) {
        EXPECT_EQ(Quillet::isLevelEnabled(c.level), c.accepted) << c.level;
    }
    int evaluated = 0;
    const auto text = [&evaluated] {
        ++evaluated;
        return std::string("x");
    };
    QUILLET_LOG(9, text());
    QUILLET_STREAM(1) << text();
    EXPECT_EQ(evaluated, 0) << "a level no device takes does not evaluate its text";
    QUILLET_LOG(4, text());
    EXPECT_EQ(evaluated, 1);
    device->Disable();
    EXPECT_FALSE(Quillet::isLevelEnabled(4)) << "a disabled device takes nothing";
    Quillet::removeAllLoggingDevices();
    device = nullptr;
    EXPECT_FALSE(Quillet::isLevelEnabled(4));
}

// Levels from the environment while other threads register devices and
// write: every device of a name gets its entry, whether it was registered
// before the call, during it or after it.
TEST_F(ThreadSafety, LevelsFromTheEnvironmentReachDevicesRegisteredBeforeDuringAndAfter) {
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    auto journal = std::make_shared<Journal>();
    Quillet::AbstractLoggingDevice* now =
        Quillet::addLoggingDevice(std::make_unique<RecordingDevice>(journal, "env-now"));
    std::atomic<bool> started{false};
    std::vector<std::vector<Quillet::AbstractLoggingDevice*>> later(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &later, &started] {
            for (int made = 0; made < kEach; ++made) {
                // Each device has a journal of its own: nothing writes to them.
                later[static_cast<std::size_t>(thread)].push_back(Quillet::addLoggingDevice(
                    std::make_unique<RecordingDevice>(std::make_shared<Journal>(), "env-later")));
                started = true;
            }
        });
    }
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i)
            Quillet::writeMessage("f", "g", 1, Quillet::Level::Info, "x");
    });
    while (!started) std::this_thread::yield();
    std::string problems;
    {
        const QuilletTest::ScopedEnvironment variable("QUILLET_LEVELS_THREADS",
                                                      "env-now=error,env-later=warning-critical");
        problems = Quillet::applyLevelsFromEnvironment("QUILLET_LEVELS_THREADS");
    }
    for (auto& thread : threads) thread.join();
    writer.join();
    EXPECT_EQ(problems, "");
    EXPECT_EQ(now->LowestLevel(), Quillet::Level::Error);
    for (const auto& devices : later) {
        for (const Quillet::AbstractLoggingDevice* device : devices) {
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(device->LowestLevel(), Quillet::Level::Warning);
            ASSERT_EQ(device->HighestLevel(), Quillet::Level::Critical);
        }
    }
    // The writer's messages reached its device whole until the range rose above them.
    for (const auto& text : journal->Texts()) ASSERT_EQ(text, "x");
}

// Eight threads switching at the same moment make one switch: the device
// registered before it is still there and receives one message once.
TEST_F(ThreadSafety, SwitchingFromSeveralThreadsAtOnceSwitchesOnce) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const auto result =
            QuilletTest::RunProgram(QUILLET_FRESH_PROCESS_HELPER, {"switch"}, dir.Path().string());
        ASSERT_EQ(result.exitStatus, 0) << "round " << round;
        EXPECT_EQ(result.standardOutput, "on safe found 1") << "round " << round;
    }
}
