// SyslogLogger: framing, reconnection, bounded sends and the count of drops
// against servers of the test's own on the loopback; then against rsyslog,
// where .ci/run (tests/servers/log-servers.sh) started one.
#include <Quillet/Quillet.h>

#include "support/CollectorRecords.h"
#include "support/JsonValues.h"
#include "support/LoopbackServer.h"
#include "support/ManagerFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Quillet;
using QuilletTest::Socket;

namespace {

// Returns the bare text, as a syslog formatter would return the whole message.
class TextFormatter : public AbstractFormatter {
public:
    // Adds no header and no line end, so the tests can compare what arrives byte for byte with
    // what they wrote.
    std::string FormatMessage(const Message& message) override { return message.mMessage; }
};

// Sets only the text and leaves the other fields at their defaults, which is enough because
// TextFormatter reads nothing else.
Message Text(const std::string& text) {
    Message message;
    message.mMessage = text;
    return message;
}

// The steady clock keeps the time bounds below independent of changes to the system time.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(SyslogLogger, UdpSendsEachTextAsOneDatagramAndDropsTheTooLarge) {
    std::uint16_t port = 0;
    const Socket server = QuilletTest::BindLoopback(false, port, 1 << 20);
    ASSERT_TRUE(server.Valid());
    SyslogLogger device("127.0.0.1", port, SyslogLogger::Transport::Udp, new TextFormatter(),
                        "udp");
    // The default limit of 8192 bytes would shorten the text of 60000.
    device.SetMaxMessageBytes(SIZE_MAX);  // no cut: the datagram's own limit
    const std::vector<std::string> texts = {"first", "", "multi\nline\0x", std::string(60000, 'u')};
    for (const std::string& text : texts) device.WriteMessage(Text(text));
    for (const std::string& text : texts) EXPECT_EQ(QuilletTest::ReceiveDatagram(server), text);
    EXPECT_EQ(device.DroppedMessages(), 0u);

    device.WriteMessage(Text(std::string(70000, 'x')));  // beyond the largest UDP datagram
    EXPECT_EQ(device.DroppedMessages(), 1u);
    device.WriteMessage(Text("after"));
    // The failed send must leave the device usable, and the next datagram must be this one, with
    // no piece of the 70000 bytes before it.
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server), "after");
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server, 100), "<none>");
}

TEST(SyslogLogger, TcpFramesByOctetCountingAndReconnectsAfterThePeerLeft) {
    std::uint16_t port = 0;
    const Socket listener = QuilletTest::BindLoopback(true, port);
    ASSERT_TRUE(listener.Valid());
    SyslogLogger device("localhost", port, SyslogLogger::Transport::Tcp, new TextFormatter(),
                        "tcp");
    device.SetMaxMessageBytes(SIZE_MAX);
    // The writes come before Accept: the system completes the connection for a listening socket,
    // and the bytes wait in the socket buffers until the test reads them.
    device.WriteMessage(Text("hello"));
    device.WriteMessage(Text("two\nlines"));
    device.WriteMessage(Text(""));
    const std::string big(100000, 'b');
    device.WriteMessage(Text(big));
    Socket first = QuilletTest::Accept(listener);
    ASSERT_TRUE(first.Valid());
    // Each frame is the byte count in decimal, a space and the text, with nothing between frames.
    // "two\nlines" counts 3 + 1 + 5 = 9, so its newline does not end the frame, and the empty text
    // is the frame "0 ".
    const std::string expected = "5 hello9 two\nlines0 100000 " + big;
    EXPECT_EQ(QuilletTest::ReceiveStream(first, expected.size()), expected);

    first.Reset();  // the collector goes away; the next message finds out and reconnects
    // Gives the close time to reach the device's end of the connection before the next write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device.WriteMessage(Text("again"));
    const Socket second = QuilletTest::Accept(listener);
    ASSERT_TRUE(second.Valid()) << "no new connection";
    EXPECT_EQ(QuilletTest::ReceiveStream(second, 7), "5 again");
    // The message that met the closed connection was sent again over the new one, so it counts as
    // delivered.
    EXPECT_EQ(device.DroppedMessages(), 0u);
}

TEST(SyslogLogger, DeadServersCostAtMostTheTimeoutAndEveryLossIsCounted) {
    std::uint16_t tcpPort = 0;
    std::uint16_t udpPort = 0;
    {
        // Bound and closed again: nothing listens on these ports now.
        QuilletTest::BindLoopback(true, tcpPort);
        // The returned Socket is a temporary that closes at the end of the statement, while the
        // port number stays in the variable.
        QuilletTest::BindLoopback(false, udpPort);
    }
    SyslogLogger tcp("127.0.0.1", tcpPort, SyslogLogger::Transport::Tcp, new TextFormatter(), "t");
    tcp.SetTimeout(300);
    EXPECT_EQ(tcp.Timeout(), 300u);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) tcp.WriteMessage(Text("nobody"));
    // Three writes of at most 300 ms each, plus two seconds of slack for a slow machine: 2.9
    // seconds in all.
    EXPECT_LT(SecondsSince(start), 3 * 0.3 + 2.0);
    EXPECT_EQ(tcp.DroppedMessages(), 3u);

    // A refused datagram is reported at the next send: all but the last are counted.
    SyslogLogger udp("127.0.0.1", udpPort, SyslogLogger::Transport::Udp, new TextFormatter(), "u");
    for (int i = 0; i < 5; ++i) {
        udp.WriteMessage(Text("nobody"));
        // The refusal comes back as a separate packet after the send has returned, so the pause
        // lets it arrive before the next send. Of five sends the last has no successor to report
        // it, which leaves four.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
#ifndef _WIN32
    EXPECT_GE(udp.DroppedMessages(), 4u);
#endif
    // Winsock reports a refused datagram only now and then (Wine: 2 of 5).
    EXPECT_LE(udp.DroppedMessages(), 5u);

    // The top-level domain "invalid" is reserved and does not resolve, so the loss happens before
    // there is an address to send to.
    SyslogLogger unresolvable("name.invalid", 514, SyslogLogger::Transport::Udp,
                              new TextFormatter(), "n");
    unresolvable.WriteMessage(Text("x"));
    EXPECT_EQ(unresolvable.DroppedMessages(), 1u);
}

TEST(SyslogLogger, APeerThatStopsReadingCostsTheTimeoutPerMessageNotAHang) {
    std::uint16_t port = 0;
    const Socket listener = QuilletTest::BindLoopback(true, port, 4096);
    ASSERT_TRUE(listener.Valid());
    SyslogLogger device("127.0.0.1", port, SyslogLogger::Transport::Tcp, new TextFormatter(), "s");
    device.SetTimeout(200);
    device.SetMaxMessageBytes(SIZE_MAX);
    const std::string chunk(1 << 20, 'z');
    const auto start = std::chrono::steady_clock::now();
    const Socket* accepted = nullptr;
    // Declared outside the loop so that the connection stays open. If it closed after one round,
    // later writes would fail at once and the drop would not come from the timeout.
    Socket peer;
    // Stops at the first drop. The bound of 64 writes of 1 MiB keeps the test finite should the
    // buffers take everything.
    for (int i = 0; i < 64 && device.DroppedMessages() == 0; ++i) {
        const auto before = std::chrono::steady_clock::now();
        device.WriteMessage(Text(chunk));
        EXPECT_LT(SecondsSince(before), 0.2 + 2.0) << "one write is bounded by the timeout";
        if (accepted == nullptr) {
            peer = QuilletTest::Accept(listener);  // accepted, and never read
            accepted = &peer;
        }
    }
    EXPECT_EQ(device.DroppedMessages(), 1u) << "the buffers never filled";
    // A drop in less than the 200 ms timeout would mean that the send failed for another reason,
    // such as a refused or broken connection.
    EXPECT_GE(SecondsSince(start), 0.2) << "the drop came from the timeout";
    EXPECT_LT(SecondsSince(start), 64 * 0.25 + 5.0);
}

#ifndef _WIN32
TEST(SyslogLogger, LocalSendsDatagramsToTheConfiguredSocket) {
    QuilletTest::TempDir dir;
    const std::string path = dir / "log.sock";
    const Socket server = QuilletTest::BindLocal(path);
    ASSERT_TRUE(server.Valid());
    SyslogLogger device(new TextFormatter(), "local");
    device.SetSocketPath(path);
    device.WriteMessage(Text("one\ntwo"));
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server), "one\ntwo");

    // The path changes after a successful send, so the device must not go on using the socket it
    // had opened for the old one.
    device.SetSocketPath(dir / "missing.sock");
    device.WriteMessage(Text("lost"));
    EXPECT_EQ(device.DroppedMessages(), 1u);
    // The path field of a Unix socket address holds only about a hundred bytes, so 200 cannot fit.
    // The message is counted as dropped, not sent to a shortened path.
    device.SetSocketPath(std::string(200, 'p'));  // too long for a socket address
    device.WriteMessage(Text("lost"));
    EXPECT_EQ(device.DroppedMessages(), 2u);
    SyslogLogger ignored("127.0.0.1", 9, SyslogLogger::Transport::Udp, new TextFormatter(), "i");
    ignored.SetSocketPath(path);  // only a local device takes a path
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server, 50), "<none>");
}
#endif

TEST(SyslogLogger, CutsLongMessagesOverEveryTransportAndCountsThem) {
    // A header of the traditional form, and a text of three-byte characters.
    const std::string header = "<12>app[1]: ";
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xE2\x82\xAC";
    const std::string message = header + text;
    struct Cut {
        std::size_t limit;
        std::size_t length;  // what is sent of the message
    };
    // The header is 12 bytes and the text 300. A limit of 20 leaves 8 bytes for the text, which is
    // two characters and two bytes of a third, so 18 bytes go out. A limit of 21 fits three
    // characters exactly, and a limit of 4 still sends the 12 bytes of header.
    const std::vector<Cut> cuts = {
        {SIZE_MAX, message.size()},
        {message.size(), message.size()},
        {header.size() + 8, header.size() + 6},  // back to the character's first byte
        {header.size() + 9, header.size() + 9},
        {4, header.size()},  // never into the header
    };
    for (const char* transport : {"udp", "tcp", "local"}) {
        std::uint16_t port = 0;
        Socket server;
        std::unique_ptr<SyslogLogger> device;
#ifndef _WIN32
        QuilletTest::TempDir dir;
        if (std::string(transport) == "local") {
            server = QuilletTest::BindLocal(dir / "log.sock");
            device = std::make_unique<SyslogLogger>(new TextFormatter(), "local");
            device->SetSocketPath(dir / "log.sock");
        }
#else
        if (std::string(transport) == "local") continue;
#endif
        if (std::string(transport) != "local") {
            const bool tcp = std::string(transport) == "tcp";
            server = QuilletTest::BindLoopback(tcp, port);
            device = std::make_unique<SyslogLogger>(
                "127.0.0.1", port,
                tcp ? SyslogLogger::Transport::Tcp : SyslogLogger::Transport::Udp,
                new TextFormatter(), transport);
        }
        ASSERT_TRUE(server.Valid()) << transport;
        // Read before the first SetMaxMessageBytes, so this checks the default.
        EXPECT_EQ(device->MaxMessageBytes(), 8192u);
        std::string expected;
        for (const Cut& cut : cuts) {
            device->SetMaxMessageBytes(cut.limit);
            device->WriteMessage(Text(message));
            const std::string sent = message.substr(0, cut.length);
            // Over TCP the count in front must be that of the shortened message, as in "18 " for
            // the limit of 20. The full 312 would make the receiver take the following frame as
            // part of this one.
            expected +=
                std::string(transport) == "tcp" ? std::to_string(sent.size()) + " " + sent : sent;
        }
        std::string received;
        if (std::string(transport) == "tcp") {
            const Socket peer = QuilletTest::Accept(server);
            received = QuilletTest::ReceiveStream(peer, expected.size());
        } else {
            // One datagram is read for each cut, since a datagram socket hands over one message at
            // a time, while the TCP branch reads all frames as a single stream.
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                received += QuilletTest::ReceiveDatagram(server);
            }
        }
        EXPECT_EQ(received, expected) << transport;
        // The counter runs on across the changes of limit. The first two limits leave the message
        // whole, and the other three shorten it.
        EXPECT_EQ(device->TruncatedMessages(), 3u) << transport;
        EXPECT_EQ(device->DroppedMessages(), 0u) << transport;
    }
}

#ifndef _WIN32
TEST(SyslogLogger, AfterATimeoutPausesBeforeTryingAgain) {
    QuilletTest::TempDir dir;
    const std::string path = dir / "log.sock";
    const Socket server = QuilletTest::BindLocal(path);
    ASSERT_TRUE(server.Valid());
    SyslogLogger device(new TextFormatter(), "local");
    device.SetSocketPath(path);
    device.SetTimeout(100);
    // Nobody reads: the socket's queue fills, and one send waits out the timeout.
    for (int i = 0; i < 5000 && device.DroppedMessages() == 0; ++i) {
        device.WriteMessage(Text(std::string(1000, 's')));
    }
    ASSERT_EQ(device.DroppedMessages(), 1u) << "the queue never filled";
    // Empties the queue so that there is room again. Otherwise the next drop could come from a
    // full queue and would prove nothing about the pause.
    while (QuilletTest::ReceiveDatagram(server, 0) != "<none>") {
    }

    // The pause began with the drop above, before this moment, so 1100 ms from here is more than a
    // second after it however long the draining took.
    const auto pauseStart = std::chrono::steady_clock::now();
    device.WriteMessage(Text("paused"));
    EXPECT_EQ(device.DroppedMessages(), 2u) << "dropped during the pause";
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server, 50), "<none>") << "and not even tried";

    std::this_thread::sleep_until(pauseStart + std::chrono::milliseconds(1100));
    device.WriteMessage(Text("after"));
    // Written with no wait after "after": if the pause were still in force, this message would be
    // dropped.
    device.WriteMessage(Text("and on"));
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server), "after") << "tried again after a second";
    EXPECT_EQ(QuilletTest::ReceiveDatagram(server), "and on") << "the success ended the pause";
    EXPECT_EQ(device.DroppedMessages(), 2u);
}
#endif

// ---- against rsyslog ----

namespace {

using QuilletTest::Environment;

class Rsyslog : public QuilletTest::ManagerFixture,
                public ::testing::WithParamInterface<const char*> {
protected:
    // A skip in SetUp keeps the test body from running, so the body can rely on the server's
    // output and on the parser.
    void SetUp() override {
        if (Environment("QUILLET_RSYSLOG_OUTPUT").empty()) {
            GTEST_SKIP() << "no rsyslog: .ci/run starts one with tests/servers/log-servers.sh "
                            "and sets QUILLET_RSYSLOG_*";
        }
        if (!QuilletTest::JsonParserAvailable()) {
            GTEST_SKIP() << "no Python here to read what rsyslog wrote";
        }
    }

    // The device takes the formatter, and the caller must take the device, here by passing it to
    // addLoggingDevice.
    SyslogLogger* MakeDevice(SyslogFormatter* formatter) const {
        const std::string transport = GetParam();
        if (transport == "unix") {
            // This socket's input is set to parse RFC 5424, as the others do.
            formatter->SetProtocol(SyslogFormatter::Protocol::Rfc5424);
            auto* device = new SyslogLogger(formatter, "rsyslog");
            device->SetSocketPath(Environment("QUILLET_RSYSLOG_SOCKET"));
            return device;
        }
        const bool tcp = transport == "tcp";
        // The port variables must be set together with QUILLET_RSYSLOG_OUTPUT, the only one SetUp
        // looks at: stoi throws on an empty string.
        const auto port = static_cast<std::uint16_t>(
            std::stoi(Environment(tcp ? "QUILLET_RSYSLOG_TCP_PORT" : "QUILLET_RSYSLOG_UDP_PORT")));
        return new SyslogLogger("127.0.0.1", port,
                                tcp ? SyslogLogger::Transport::Tcp : SyslogLogger::Transport::Udp,
                                formatter, "rsyslog");
    }
};

}  // namespace

TEST_P(Rsyslog, ReceivesEveryMessageOnceWholeWithItsPriorityAndFields) {
    const std::string transport = GetParam();
    // Transport, process ID and clock ticks make the name differ between runs, so that records
    // left in the same output by other tests or earlier runs are not taken for this one's.
    const std::string app =
        "quillet-" + transport + "-" + std::to_string(getCurrentProcessID()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
    auto* formatter = new SyslogFormatter();
    formatter->SetAppName(app);
    formatter->SetFacility(16);  // local0
    // Shifted by one so that a severity equal to the level would show the mapping was not used:
    // levels 0 to 3 must arrive as 1 to 4.
    formatter->SetSeverityMapping([](std::uint32_t level) { return level + 1; });
    SyslogLogger* device = MakeDevice(formatter);
    // Leaves room for the text of 150000 bytes and its header, which the default of 8192 would
    // cut.
    device->SetMaxMessageBytes(200000);
    addLoggingDevice(device);

    // Larger than any UDP datagram only over the stream and the local socket
    // (rsyslog takes TCP frames of up to 200000 bytes).
    const std::size_t largeSize = transport == "udp" ? 30000 : 150000;
    const std::vector<std::string> texts = {
        "plain text",
        "first line\nsecond line\n\tthird \"quoted\" line",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
        std::string(largeSize, 'L') + "end",
    };
    std::uint32_t level = 0;
    int writeLine = 0;
    {
        // Puts an entry of its own on the call stack, while the structured data checked below must
        // name the place of the write and not this scope.
        QUILLET_SCOPE();
        for (const std::string& text : texts) {
            // All texts go through this one statement, so a single line number holds for every
            // record.
            writeLine = __LINE__ + 1;
            writeMessage("dir/file \"x\".cpp", "send]it", static_cast<std::uint32_t>(writeLine),
                         level++, text);
        }
    }
    // Asked before the removal, which deletes the device and leaves the pointer dangling.
    EXPECT_EQ(device->DroppedMessages(), 0u);
    removeLoggingDevice("rsyslog");

    const std::vector<QuilletTest::JsonRecord> records =
        QuilletTest::ReceivedFrom(Environment("QUILLET_RSYSLOG_OUTPUT"), app, texts.size());
    // Has to stop the test on a mismatch, because the loop indexes records by the position in
    // texts. It thereby also checks that the order was kept.
    ASSERT_EQ(records.size(), texts.size()) << "every message once";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QuilletTest::JsonRecord& r = records[i];
        EXPECT_EQ(QuilletTest::ValueAt(r, "msg"), texts[i]) << i;
        EXPECT_EQ(QuilletTest::ValueAt(r, "version"), "1") << "parsed as RFC 5424";
        EXPECT_EQ(QuilletTest::ValueAt(r, "facility"), "16");
        EXPECT_EQ(QuilletTest::ValueAt(r, "severity"), std::to_string(i + 1));
        EXPECT_EQ(QuilletTest::ValueAt(r, "hostname"), getHostName());
        EXPECT_EQ(QuilletTest::ValueAt(r, "procid"), std::to_string(getCurrentProcessID()));
        EXPECT_EQ(QuilletTest::ValueAt(r, "msgid"), "-");
        // Inside a value the quote and the closing bracket carry a backslash, so "send]it" must
        // come back as "send\]it".
        EXPECT_EQ(QuilletTest::ValueAt(r, "sd"),
                  "[quillet@32473 file=\"dir/file \\\"x\\\".cpp\" function=\"send\\]it\" line=\"" +
                      std::to_string(writeLine) + "\"]");
        const std::string time = QuilletTest::ValueAt(r, "timestamp");
        // As in 2026-01-04T08:05:03.007+00:00: 10 for the date, 1 for the T, 8 for the time, 4 for
        // the milliseconds and 6 for the offset.
        EXPECT_EQ(time.size(), 29u) << time << ": milliseconds and an offset";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Rsyslog, ::testing::Values("udp", "tcp", "unix"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Names the tests after their transport instead of by index.
                             // GoogleTest accepts only letters, digits and underscores here, so a
                             // new transport's name must keep to these.
                             return std::string(info.param);
                         });
