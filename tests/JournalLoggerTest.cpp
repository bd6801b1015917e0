// JournalLogger: the native protocol byte for byte and the sealed memory file
// for large entries, against a socket of the test's own; then against
// systemd-journald, where .ci/run (tests/servers/log-servers.sh) started one.
#include <Quillet/Quillet.h>

#include "support/JsonValues.h"
#include "support/ManagerFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Quillet;

namespace {

// A Unix datagram socket bound at a path, standing in for the journal.
class FakeJournal {
public:
    // A failed bind is only recorded, so a test must ask Bound() before it relies on the socket.
    // Binding also fails when the path already exists, even if the socket that made it is closed.
    explicit FakeJournal(const std::string& path) : mHandle(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array: the address was zeroed, so the last byte stays a
        // terminator even when a long path is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        mBound = bind(mHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing leaves the socket's name in the file system, so whoever wants to bind the path again
    // has to unlink it first.
    ~FakeJournal() { close(mHandle); }
    // A copy would close the same descriptor a second time.
    FakeJournal(const FakeJournal&) = delete;
    FakeJournal& operator=(const FakeJournal&) = delete;
    bool Bound() const { return mBound; }

    // The flag is needed because an empty datagram is a valid result: a large entry arrives with
    // no bytes and only a descriptor.
    struct Datagram {
        bool arrived = false;
        std::string bytes;
        int passedFile = -1;  // a descriptor that came with it, owned by the caller
    };

    // Waits up to the given time for one datagram and takes it off the queue. With 0 it takes only
    // what is already there, which lets a test drain the socket in a loop.
    Datagram Receive(int milliSeconds = 2000) {
        Datagram datagram;
        pollfd ready{mHandle, POLLIN, 0};
        // Zero is a timeout and a negative value an error; both come back as not arrived.
        if (poll(&ready, 1, milliSeconds) <= 0) return datagram;
        // 1 MiB for one datagram; recvmsg would cut off whatever lies beyond the buffer.
        std::string buffer(1 << 20, '\0');
        iovec piece{&buffer[0], buffer.size()};
        // CMSG_SPACE counts the header and padding as well as the one descriptor, and the
        // alignment is needed because the bytes are read as a cmsghdr.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr header{};
        header.msg_iov = &piece;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(mHandle, &header, 0);
        if (got < 0) return datagram;
        datagram.arrived = true;
        datagram.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // Copied rather than read through an int pointer, since CMSG_DATA does not promise
                // an address aligned for int.
                std::memcpy(&datagram.passedFile, CMSG_DATA(c), sizeof(int));
            }
        }
        return datagram;
    }

private:
    int mHandle;
    bool mBound = false;
};

// Builds a field in the protocol's length-prefixed form: name, line feed, the size as 64 bits with
// the lowest byte first, value, line feed. For 11 bytes the size is 0x0B and seven zero bytes.
// Shifting gives this order on a host of either endianness.
std::string Binary(const std::string& name, const std::string& value) {
    std::string field = name + "\n";
    std::uint64_t length = value.size();
    for (int i = 0; i < 8; ++i, length >>= 8) field += static_cast<char>(length & 0xFF);
    return field + value + "\n";
}

// The thread number is fixed at 77 so that TID can be compared literally. The stack is only
// pointed to, so it must outlive the message, and null means that there is none.
Message Sample(const std::string& text, const std::vector<CallInfo>* stack, std::uint32_t level) {
    Message message;
    message.mMessage = text;
    message.mLevel = level;
    message.mThreadID = 77;
    message.mCallStack = stack;
    return message;
}

}  // namespace

TEST(JournalLogger, WritesTheNativeProtocolExactly) {
    QuilletTest::TempDir dir;
    FakeJournal journal(dir / "socket");
    ASSERT_TRUE(journal.Bound());
    JournalLogger device("journal");
    device.SetSocketPath(dir / "socket");
    // The last entry supplies the CODE_ fields. Both go into QUILLET_CALL_STACK, and the line feed
    // that joins them forces the binary form; the single entry used further down has none and goes
    // as plain NAME=value.
    const std::vector<CallInfo> stack{{"outer.cpp", "run", 12}, {"f.cpp", "main", 27}};

    // The datagram waits in the socket's queue, so one thread can write first and receive
    // afterwards.
    device.WriteMessage(Sample("Success", &stack, Level::Error));
    EXPECT_EQ(journal.Receive().bytes,
              "MESSAGE=Success\nPRIORITY=3\nCODE_FILE=f.cpp\nCODE_LINE=27\nCODE_FUNC=main\n"
              "TID=77\nSYSLOG_IDENTIFIER=JournalLoggerTest\n" +
                  Binary("QUILLET_CALL_STACK", "outer.cpp : run [12]\nf.cpp : main [27]"))
        << "the program's name identifies it; the call stack is binary-safe";

    device.SetIdentifier("svc");
    // Level 0 maps to 0, but level 1 maps to 10, which is past the last syslog severity and must
    // be sent as 7.
    device.SetSeverityMapping([](std::uint32_t level) { return level * 10; });
    const std::vector<CallInfo> one{{"f", "g", 1}};
    // The length is given because the text has a zero byte inside: 3 letters, a line feed, 5
    // letters, the zero and "!" make 11.
    device.WriteMessage(Sample(std::string("two\nlines\0!", 11), &one, 0));
    device.WriteMessage(Sample("capped", nullptr, 1));
    EXPECT_EQ(journal.Receive().bytes,
              Binary("MESSAGE", std::string("two\nlines\0!", 11)) +
                  "PRIORITY=0\nCODE_FILE=f\nCODE_LINE=1\nCODE_FUNC=g\nTID=77\n"
                  "SYSLOG_IDENTIFIER=svc\nQUILLET_CALL_STACK=f : g [1]\n");
    EXPECT_EQ(journal.Receive().bytes,
              "MESSAGE=capped\nPRIORITY=7\nTID=77\nSYSLOG_IDENTIFIER=svc\n")
        << "no call stack: no position fields";

    // A mapping that throws: the standard severity, and the entry still goes.
    device.SetSeverityMapping([](std::uint32_t) -> std::uint32_t { throw 1; });
    device.WriteMessage(Sample("thrown", nullptr, Level::Warning));
    EXPECT_EQ(journal.Receive().bytes,
              "MESSAGE=thrown\nPRIORITY=4\nTID=77\nSYSLOG_IDENTIFIER=svc\n");
    device.SetSeverityMapping(nullptr);
    // Level 0 shows which mapping is in use: the standard one gives 7, the one set earlier would
    // give 0.
    device.WriteMessage(Sample("standard", nullptr, 0));
    EXPECT_EQ(journal.Receive().bytes,
              "MESSAGE=standard\nPRIORITY=7\nTID=77\nSYSLOG_IDENTIFIER=svc\n")
        << "an empty mapping: the standard severities";
    EXPECT_EQ(device.DroppedMessages(), 0u);
}

TEST(JournalLogger, PassesAnEntryTooLargeForADatagramInASealedMemoryFile) {
    QuilletTest::TempDir dir;
    FakeJournal journal(dir / "socket");
    ASSERT_TRUE(journal.Bound());
    JournalLogger device("journal");
    device.SetSocketPath(dir / "socket");
    device.SetIdentifier("big");
    // 4 MiB, which is also four times what Receive can hold, so the text could not come back whole
    // through the datagram.
    const std::string text(4 << 20, 'M');
    device.WriteMessage(Sample(text, nullptr, Level::Info));
    ASSERT_EQ(device.DroppedMessages(), 0u);

    FakeJournal::Datagram datagram = journal.Receive();
    ASSERT_TRUE(datagram.arrived);
    EXPECT_EQ(datagram.bytes, "") << "the entry is in the file only";
    ASSERT_GE(datagram.passedFile, 0) << "no descriptor came with the datagram";
    const int seals = fcntl(datagram.passedFile, F_GET_SEALS);
    // The first three seals fix the size and the content for the reader; the fourth stops anyone
    // from changing the set of seals.
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    std::string content;
    char chunk[65536];
    ssize_t got = 0;
    // A passed descriptor shares its file offset with the sender's, which may stand at the end
    // after writing, so reading has to start with a rewind.
    lseek(datagram.passedFile, 0, SEEK_SET);
    while ((got = read(datagram.passedFile, chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(got));
    }
    close(datagram.passedFile);
    // The file holds the same fields in the same form as a datagram would, with PRIORITY 6 for
    // Level::Info.
    EXPECT_EQ(content, "MESSAGE=" + text + "\nPRIORITY=6\nTID=77\nSYSLOG_IDENTIFIER=big\n");
}

TEST(JournalLogger, AJournalThatIsNotThereCostsADropNotAHang) {
    QuilletTest::TempDir dir;
    JournalLogger device("journal");
    device.SetTimeout(200);
    EXPECT_EQ(device.Timeout(), 200u);
    // Nothing is bound at this path, so the write is the first drop.
    device.SetSocketPath(dir / "missing");
    device.WriteMessage(Sample("lost", nullptr, 1));
    // 300 characters do not fit in sun_path, which holds 108 bytes on Linux. This is the second
    // drop, and the count of 2 is where the loop below starts.
    device.SetSocketPath(std::string(300, 'p'));
    device.WriteMessage(Sample("lost", nullptr, 1));
    EXPECT_EQ(device.DroppedMessages(), 2u);

    // A journal that stops reading: its queue fills, and each write then waits
    // at most the timeout.
    FakeJournal stalled(dir / "stalled");
    ASSERT_TRUE(stalled.Bound());
    device.SetSocketPath(dir / "stalled");
    const auto start = std::chrono::steady_clock::now();
    // Ends at the first new drop. The limit of 2000 entries keeps the test finite on a system
    // whose queue would take them all.
    for (int i = 0; i < 2000 && device.DroppedMessages() == 2; ++i) {
        device.WriteMessage(Sample(std::string(1000, 's'), nullptr, 1));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(device.DroppedMessages(), 3u) << "the queue never filled";
    // The timeout of 200 ms must really have been waited out. The upper bound leaves five seconds
    // for a slow machine, since the clock also covers the writes that filled the queue.
    EXPECT_GE(seconds, 0.2);
    EXPECT_LT(seconds, 0.2 + 5.0);

    // After the timeout the device pauses: with room again in the queue, the
    // next entry is still dropped, and not even tried.
    while (stalled.Receive(0).arrived) {
    }
    device.WriteMessage(Sample("paused", nullptr, 1));
    EXPECT_EQ(device.DroppedMessages(), 4u);
    // The queue was emptied before the write, so a datagram here could only be the "paused" entry.
    EXPECT_FALSE(stalled.Receive(50).arrived) << "sent during the pause";
}

TEST(JournalLogger, FindsAJournalThatRestartedOnTheSamePath) {
    QuilletTest::TempDir dir;
    const std::string path = dir / "socket";
    JournalLogger device("journal");
    device.SetSocketPath(path);
    device.SetIdentifier("r");
    {
        FakeJournal first(path);
        ASSERT_TRUE(first.Bound());
        device.WriteMessage(Sample("before", nullptr, 1));
        EXPECT_EQ(first.Receive().bytes,
                  "MESSAGE=before\nPRIORITY=7\nTID=77\nSYSLOG_IDENTIFIER=r\n");
    }
    // The first socket is closed by now but its name remains, and the second could not bind to the
    // path while it does.
    unlink(path.c_str());
    FakeJournal second(path);
    ASSERT_TRUE(second.Bound());
    // The device is still set up for the closed socket. It has to notice that, connect to the path
    // again and send this same entry, all within one call.
    device.WriteMessage(Sample("after", nullptr, 1));
    EXPECT_EQ(second.Receive().bytes, "MESSAGE=after\nPRIORITY=7\nTID=77\nSYSLOG_IDENTIFIER=r\n");
    EXPECT_EQ(device.DroppedMessages(), 0u) << "the stale socket was replaced, not counted";
}

// ---- against systemd-journald ----

class JournalLoggerWithJournald : public QuilletTest::ManagerFixture {};

TEST_F(JournalLoggerWithJournald, EveryEntryArrivesOnceWithItsFields) {
    const char* socketPath = std::getenv("QUILLET_JOURNAL_SOCKET");
    const char* directory = std::getenv("QUILLET_JOURNAL_DIRECTORY");
    if (socketPath == nullptr || directory == nullptr) {
        GTEST_SKIP() << "no journald: .ci/run starts one with tests/servers/log-servers.sh "
                        "and sets QUILLET_JOURNAL_*";
    }
#ifndef QUILLET_JOURNALCTL
    GTEST_SKIP() << "no journalctl to read the journal back";
#else
    QuilletTest::TempDir dir;
    if (!QuilletTest::JsonParserAvailable()) {
        GTEST_SKIP() << "no Python here to read journalctl's JSON";
    }
    // The process number and a piece of the clock keep this run's entries apart from those of
    // earlier runs in the same journal, since the query below selects by identifier alone.
    const std::string identifier =
        "quillet-" + std::to_string(getCurrentProcessID()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    auto* device = new JournalLogger("journal");
    device->SetSocketPath(socketPath);
    device->SetIdentifier(identifier);
    // Levels 0, 1 and 2 become 2, 3 and 4, the i + 2 checked at the end; the standard mapping
    // would send level 0 as 7.
    device->SetSeverityMapping([](std::uint32_t level) { return level + 2; });
    addLoggingDevice(device);
    const std::vector<std::string> texts = {
        "plain", "multi\nline\n\ttext",
        std::string(300000, 'J') + "\nlast line",  // more than one datagram holds
    };
    std::vector<std::uint32_t> lines;
    {
        // Adds an entry to the call stack on top of the one from the log call, which gives the two
        // joined entries expected at the end.
        QUILLET_SCOPE();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The + 1 stands for the log call on the next line, so the two lines must stay next to
            // each other.
            lines.push_back(__LINE__ + 1);
            QUILLET_LOG(static_cast<std::uint32_t>(i), texts[i]);
        }
    }
    // Asked while the device is still registered; the pointer is not used after the removal.
    EXPECT_EQ(device->DroppedMessages(), 0u);
    removeLoggingDevice("journal");

    const std::string output = dir / "journal.json";
    std::vector<QuilletTest::JsonRecord> records;
    // Journald stores entries on its own time, so the query is repeated up to 100 times with
    // pauses of 100 ms, about ten seconds besides the time journalctl takes.
    for (int tries = 0; tries < 100 && records.size() < texts.size(); ++tries) {
        // The -a matters for the 300,000-byte message: without it journalctl does not put such
        // long fields into its JSON.
        const QuilletTest::ProcessResult read = QuilletTest::RunProgram(
            QUILLET_JOURNALCTL,
            {"-D", directory, "-o", "json", "-a", "--no-pager", "SYSLOG_IDENTIFIER=" + identifier},
            dir.Path().string());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the parser opens it. Each try overwrites the last.
        std::ofstream(output, std::ios::binary) << read.standardOutput;
        const QuilletTest::JsonParse parse = QuilletTest::ParseJsonLines(output, true);
        ASSERT_TRUE(parse.valid) << parse.error;
        records = parse.records;
        if (records.size() < texts.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Too many records also end the loop, so an entry stored twice by then fails here.
    ASSERT_EQ(records.size(), texts.size()) << "every entry once";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QuilletTest::JsonRecord& r = records[i];
        EXPECT_EQ(QuilletTest::ValueAt(r, "MESSAGE"), texts[i]) << i;
        EXPECT_EQ(QuilletTest::ValueAt(r, "PRIORITY"), std::to_string(i + 2));
        EXPECT_EQ(QuilletTest::ValueAt(r, "CODE_FILE"), __FILE__);
        EXPECT_EQ(QuilletTest::ValueAt(r, "CODE_LINE"), std::to_string(lines[i]));
        EXPECT_EQ(QuilletTest::ValueAt(r, "CODE_FUNC"), "TestBody");
        EXPECT_EQ(QuilletTest::ValueAt(r, "TID"), std::to_string(getCurrentThreadID()));
        // Journald adds the fields with a leading underscore itself, so this number comes from the
        // sending process and not from the entry's text.
        EXPECT_EQ(QuilletTest::ValueAt(r, "_PID"), std::to_string(getCurrentProcessID()));
        const std::string stack = QuilletTest::ValueAt(r, "QUILLET_CALL_STACK");
        // Found at 0 means that the stack begins with this file and function; the line number
        // after the bracket is left open.
        EXPECT_EQ(stack.find(std::string(__FILE__) + " : TestBody ["), 0u) << stack;
        EXPECT_NE(stack.find("\n"), std::string::npos) << "two entries: " << stack;
    }
#endif
}
