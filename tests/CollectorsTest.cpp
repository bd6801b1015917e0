// The standard levels and long messages as the real collectors record them:
// rsyslog, syslog-ng and systemd-journald, each over every way Quillet reaches
// it, where .ci/run (tests/servers/log-servers.sh) started them. Every row
// prints what the collector recorded.
#include <Quillet/Quillet.h>

#include "support/AwkwardFields.h"
#include "support/CollectorRecords.h"
#include "support/ManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::Environment;
using QuilletTest::JsonRecord;
using QuilletTest::ValueAt;

namespace {

// Chosen per row: it decides where Records() looks and which field names Text(), Severity() and
// Name() read.
enum class Collector { Rsyslog, SyslogNg, Journald };
// Decides which device AddDevice() builds and which checks apply. DevLog also stands for the
// traditional message format in the tests below, where the record differs from an RFC 5424 one.
enum class Way {
    Udp,
    Tcp,
    Socket5424,  // a Unix socket configured for RFC 5424, the protocol set explicitly
    DevLog,      // the socket a host's /dev/log is: the local device as it comes
    Native,      // JournalLogger
};

struct Target {
    // Serves three purposes: the test's name suffix, the start of the identifier sent with each
    // message, and the label in the printed output. GoogleTest accepts only letters, digits and
    // underscores in a suffix, and each must be unique.
    const char* name;
    Collector collector;
    Way way;
    const char* variable;  // the socket or port in the environment
};

// Each test below runs once per row. A row whose variable is empty is skipped on its own, so a
// machine with only one collector still tests that one.
const Target kTargets[] = {
    {"rsyslog_udp", Collector::Rsyslog, Way::Udp, "QUILLET_RSYSLOG_UDP_PORT"},
    {"rsyslog_tcp", Collector::Rsyslog, Way::Tcp, "QUILLET_RSYSLOG_TCP_PORT"},
    {"rsyslog_unix", Collector::Rsyslog, Way::Socket5424, "QUILLET_RSYSLOG_SOCKET"},
    {"rsyslog_devlog", Collector::Rsyslog, Way::DevLog, "QUILLET_RSYSLOG_DEV_LOG"},
    {"syslogng_udp", Collector::SyslogNg, Way::Udp, "QUILLET_SYSLOG_NG_UDP_PORT"},
    {"syslogng_tcp", Collector::SyslogNg, Way::Tcp, "QUILLET_SYSLOG_NG_TCP_PORT"},
    {"syslogng_unix", Collector::SyslogNg, Way::Socket5424, "QUILLET_SYSLOG_NG_SOCKET"},
    {"syslogng_devlog", Collector::SyslogNg, Way::DevLog, "QUILLET_SYSLOG_NG_DEV_LOG"},
    {"journald_native", Collector::Journald, Way::Native, "QUILLET_JOURNAL_SOCKET"},
    {"journald_devlog", Collector::Journald, Way::DevLog, "QUILLET_JOURNAL_DEV_LOG"},
};

// For the test's parameter in GoogleTest's messages.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// The names of the severities 0 to 7 in rsyslog, syslog-ng and journalctl.
const char* const kSeverityNames[] = {"emerg",   "alert",  "crit", "err",
                                      "warning", "notice", "info", "debug"};

// Sends through a real collector and reads the result back. SetUp() skips what can't run here and
// picks an identifier, AddDevice() sends under that identifier, and Records() finds the messages
// by it. Text(), Severity() and Name() then hide how the collectors' records differ, so the tests
// can compare one set of expectations.
class Collectors : public QuilletTest::ManagerFixture,
                   public ::testing::WithParamInterface<Target> {
protected:
    // GTEST_SKIP returns from SetUp() and keeps the test body from running, so a test that does
    // run can rely on mAddress and mIdentifier being set.
    void SetUp() override {
        const Target& target = GetParam();
        mAddress = Environment(target.variable);
        if (mAddress.empty()) {
            GTEST_SKIP() << "no " << target.variable << ": .ci/run starts the collectors with "
                         << "tests/servers/log-servers.sh";
        }
        if (!QuilletTest::JsonParserAvailable()) {
            GTEST_SKIP() << "no Python here to read what the collector recorded";
        }
#ifndef QUILLET_JOURNALCTL
        // Only the journal rows need journalctl. The rsyslog and syslog-ng rows are read from
        // output files and still run in a build without it.
        if (target.collector == Collector::Journald) {
            GTEST_SKIP() << "no journalctl to read the journal back";
        }
#endif
        // Records() selects by this identifier alone, so it must differ between rows and between
        // runs that share a collector. The row's name and the process ID go into it; a fixed
        // string would let older messages into the counts.
        mIdentifier =
            QuilletTest::UniqueName(std::string("quillet-") + target.name, getCurrentProcessID());
    }

    // The device for the target, registered as "collector". A syslog device
    // is returned for its counts; the journal's is not.
    SyslogLogger* AddDevice() {
        // Returns nullptr for the journal's own device, so a caller has to check the pointer
        // before it asks for counts. The tests remove the device by its name, "collector", which
        // is the same for both kinds.
        const Target& target = GetParam();
#if QUILLET_HAS_JOURNAL
        if (target.way == Way::Native) {
            auto* journal = new JournalLogger("collector");
            journal->SetSocketPath(mAddress);
            journal->SetIdentifier(mIdentifier);
            addLoggingDevice(journal);
            return nullptr;
        }
#endif
        auto* formatter = new SyslogFormatter();
        formatter->SetAppName(mIdentifier);
        SyslogLogger* device = nullptr;
        // For these two ways mAddress holds a port number as text, which std::stoi converts; it
        // throws if the text doesn't start with a number. For the other ways mAddress is a socket
        // path and must not get here.
        if (target.way == Way::Udp || target.way == Way::Tcp) {
            device = new SyslogLogger("127.0.0.1", static_cast<std::uint16_t>(std::stoi(mAddress)),
                                      target.way == Way::Tcp ? SyslogLogger::Transport::Tcp
                                                             : SyslogLogger::Transport::Udp,
                                      formatter, "collector");
        } else {
            // DevLog leaves the formatter's protocol alone, because that row tests the local
            // device with its defaults. Setting the protocol for both socket ways would make the
            // two rows test the same thing.
            if (target.way == Way::Socket5424) {
                formatter->SetProtocol(SyslogFormatter::Protocol::Rfc5424);
            }
            device = new SyslogLogger(formatter, "collector");
            device->SetSocketPath(mAddress);
        }
        addLoggingDevice(device);
        return device;
    }

    // `count` is the number of records the test expects. It is passed on to the reader, but the
    // result can have another size, so each test checks the size itself.
    std::vector<JsonRecord> Records(std::size_t count) const {
        if (GetParam().collector != Collector::Journald) {
            const std::string output = Environment(GetParam().collector == Collector::Rsyslog
                                                       ? "QUILLET_RSYSLOG_OUTPUT"
                                                       : "QUILLET_SYSLOG_NG_OUTPUT");
            return QuilletTest::ReceivedFrom(output, mIdentifier, count);
        }
#ifdef QUILLET_JOURNALCTL
        return QuilletTest::JournalEntries({"SYSLOG_IDENTIFIER=" + mIdentifier}, count);
#else
        return {};
#endif
    }

    // The message's text as the collector recorded it. rsyslog keeps the
    // blank after a traditional message's tag as the first byte of its msg.
    std::string Text(const JsonRecord& record) const {
        // The journal's text is returned as it stands; the blank is handled below for rsyslog
        // only. At most one blank is taken off: " level 250" becomes "level 250", while a text
        // that itself began with a blank would keep its own.
        if (GetParam().collector == Collector::Journald) return ValueAt(record, "MESSAGE");
        std::string text = ValueAt(record, "msg");
        if (GetParam().collector == Collector::Rsyslog && GetParam().way == Way::DevLog &&
            !text.empty() && text[0] == ' ') {
            text.erase(0, 1);
        }
        return text;
    }

    // Both fields hold the severity as a decimal number in text, such as "4" for a warning, so
    // callers compare it with a string.
    std::string Severity(const JsonRecord& record) const {
        return ValueAt(record,
                       GetParam().collector == Collector::Journald ? "PRIORITY" : "severity");
    }

    // The severity's name as the collector gives it: rsyslog's and syslog-ng's
    // own; the journal keeps only the number, and journalctl -p NAME finds it.
    std::string Name(const JsonRecord& record) const {
        if (GetParam().collector != Collector::Journald) return ValueAt(record, "level");
#ifdef QUILLET_JOURNALCTL
        const std::string message = ValueAt(record, "MESSAGE");
        // Asks the journal once per name until a query returns the message. A message has one
        // priority, so it falls into one of the eight ranges and an empty result for the others is
        // normal.
        for (const char* name : kSeverityNames) {
            // journalctl takes a single name after -p to mean that priority and everything more
            // severe, so "-p warning" would also find an "err" message. The range
            // "warning..warning" matches that one priority only.
            const std::string range = std::string(name) + ".." + name;
            for (const JsonRecord& found : QuilletTest::JournalEntries(
                     {"-p", range, "SYSLOG_IDENTIFIER=" + mIdentifier, "MESSAGE=" + message}, 0)) {
                if (ValueAt(found, "MESSAGE") == message) return name;
            }
        }
#endif
        // Not a severity name, so a message that no range found fails the caller's comparison with
        // kSeverityNames.
        return "<none>";
    }

    // Compares the whole text, so "level 25" would not match "level 250". The pointer returned
    // points into `records` and is valid only while that vector lives unchanged; it is nullptr
    // when nothing matches.
    const JsonRecord* WithText(const std::vector<JsonRecord>& records,
                               const std::string& text) const {
        for (const JsonRecord& record : records) {
            if (Text(record) == text) return &record;
        }
        return nullptr;
    }

    // A port number as text for Udp and Tcp, a socket path for the other ways.
    std::string mAddress;
    std::string mIdentifier;
};

}  // namespace

TEST_P(Collectors, RecordEveryStandardLevelWithItsSeverityAndName) {
    // 250 and 650 are plain numbers among the named levels, so the mapping to a severity is also
    // tested for values an application might choose itself.
    const std::vector<std::uint32_t> levels = {
        Level::Trace,    Level::Debug, 250, Level::Info,     Level::Notice,
        Level::Warning,  Level::Error, 650, Level::Critical, Level::Alert,
        Level::Emergency};
    SyslogLogger* device = AddDevice();
    for (const std::uint32_t level : levels) {
        // The level is part of the text, which makes each text unique. The records can then be
        // found by WithText() in whatever order they arrive.
        QUILLET_LOG(level, "level " + std::to_string(level));
    }
    // The count is read while the device is still registered; after removeLoggingDevice() the
    // pointer is not used again.
    if (device != nullptr) {
        EXPECT_EQ(device->DroppedMessages(), 0u);
    }
    removeLoggingDevice("collector");

    const std::vector<JsonRecord> records = Records(levels.size());
    // A wrong count doesn't stop the test, so the loop below can still tell which level is
    // missing. In the loop the missing record does stop it, since the record is dereferenced next.
    EXPECT_EQ(records.size(), levels.size()) << "every message once";
    const bool traditional = GetParam().way == Way::DevLog;
    for (const std::uint32_t level : levels) {
        const std::string text = "level " + std::to_string(level);
        const JsonRecord* record = WithText(records, text);
        ASSERT_NE(record, nullptr) << text << " did not arrive as its text alone";
        // The severity is both the expected number and the index into kSeverityNames:
        // Level::Warning gives 4, so the record must say "4" and "warning".
        const int severity = syslogSeverity(level);
        const std::string name = Name(*record);
        EXPECT_EQ(Severity(*record), std::to_string(severity)) << text;
        EXPECT_EQ(name, kSeverityNames[severity]) << text;
        std::cout << "recorded: " << GetParam().name << " level " << level << " ("
                  << levelName(level) << "): severity " << Severity(*record) << " " << name << "\n";
        if (GetParam().collector == Collector::Journald) {
            // journald fills in fields that start with an underscore itself, from what it knows of
            // the sender. SYSLOG_PID below comes from the message's own tag instead, so the two
            // checks cover different sources.
            EXPECT_EQ(ValueAt(*record, "_PID"), std::to_string(getCurrentProcessID()));
            if (traditional) {
                EXPECT_EQ(ValueAt(*record, "SYSLOG_PID"), std::to_string(getCurrentProcessID()));
                EXPECT_EQ(ValueAt(*record, "_TRANSPORT"), "syslog");
            }
        } else {
            EXPECT_EQ(ValueAt(*record, "procid"), std::to_string(getCurrentProcessID()));
            EXPECT_EQ(ValueAt(*record, "facility"), "1") << "user";
            // The host name is checked only for the ways that don't use the local device's
            // traditional format.
            if (!traditional) {
                EXPECT_EQ(ValueAt(*record, "hostname"), getHostName());
            }
        }
    }
}

TEST_P(Collectors, ReceiveALongMessageCutToTheLimitAtACharacterBoundary) {
    if (GetParam().way == Way::Native) {
        GTEST_SKIP() << "the journal's own protocol takes any size (in a sealed memory file)";
    }
    // 100 KB of three-byte characters: a cut that ignored them would split one.
    std::string text;
    while (text.size() < 100 * 1024) text += "\xE2\x82\xAC";
    // The loop above stops at the first size of at least 102400 bytes: 34134 characters, 102402
    // bytes. The text's size is thus a multiple of three, as is that of any beginning made of
    // whole characters.
    SyslogLogger* device = AddDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->MaxMessageBytes(), 8192u);
    writeMessage("f.cpp", "f", 1, Level::Warning, text);
    // A cut message counts as truncated, not as dropped: it is still sent, and the two counts must
    // not overlap.
    EXPECT_EQ(device->TruncatedMessages(), 1u);
    EXPECT_EQ(device->DroppedMessages(), 0u);
    removeLoggingDevice("collector");

    const std::vector<JsonRecord> records = Records(1);
    ASSERT_EQ(records.size(), 1u) << "the cut message arrived once";
    // Text() matters here too: the blank rsyslog keeps after the tag would shift the text by a
    // byte and break both the division by three and the comparison with the beginning.
    const std::string received = Text(records[0]);
    EXPECT_EQ(Severity(records[0]), "4");
    EXPECT_EQ(received.size() % 3, 0u) << "cut inside a character";
    // The remainder shows a whole number of characters only together with this check, which proves
    // that the bytes are the text's own from its start. An empty text would pass both and is
    // caught by the lower bound below.
    EXPECT_EQ(text.compare(0, received.size(), received), 0) << "not the text's beginning";
    // The whole message, header included, is at most the limit: the header
    // takes at least 20 bytes, and here less than 200 besides the host name.
    EXPECT_LE(received.size(), 8192u - 20);
    // With a host name of 10 bytes the text must be between 7983 and 8172 bytes long. The lower
    // bound catches a cut that throws away far more than the limit requires.
    EXPECT_GT(received.size(), 8192u - 200 - getHostName().size());
    std::cout << "recorded: " << GetParam().name << " 100 KB message: " << received.size()
              << " bytes of text arrived\n";
}

TEST_P(Collectors, RecordEachFieldUnderItsNameOrRefuseNoMessage) {
    if (GetParam().collector == Collector::Rsyslog || GetParam().way == Way::DevLog) {
        GTEST_SKIP() << "fields reach syslog-ng's RFC 5424 parser and the journal's own protocol";
    }
    const std::vector<QuilletTest::AwkwardField> rows = QuilletTest::AwkwardFields();
    const std::vector<Field> fields = QuilletTest::AsFields(rows);
    std::vector<std::string> manyKeys;
    // All keys are built before a Field is made from one, and both vectors live until the test
    // ends. Adding keys later could move the strings while `many` already uses them.
    for (int i = 0; i < 10000; ++i) manyKeys.push_back("many" + std::to_string(i));
    std::vector<Field> many;
    for (const std::string& key : manyKeys) many.push_back({key, "value"});
    SyslogLogger* device = AddDevice();
    setThreadName("collector-test");
    writeMessage("f.cpp", "f", 1, Level::Info, "awkward", fields.data(), fields.size());
    {
        // The block keeps these fields off the "awkward" message. Inside it, "repeated" carries
        // four values for `user`, its own and three from the scopes, and "many" carries 10000
        // fields plus the three.
        QUILLET_SCOPE_FIELDS({"user", "scope 1"});
        QUILLET_SCOPE_FIELDS({"user", "scope 2"});
        QUILLET_SCOPE_FIELDS({"user", "scope 3"});
        writeMessage("f.cpp", "f", 2, Level::Info, "repeated", {{"user", "own"}});
        writeMessage("f.cpp", "f", 3, Level::Info, "many", many.data(), many.size());
    }
    std::uint64_t leftOut = 0;
#if QUILLET_HAS_JOURNAL
    // AddDevice() returns no pointer for the journal, so the device is looked up by name, before
    // its removal, to read the count.
    if (device == nullptr) {
        leftOut = dynamic_cast<JournalLogger*>(queryLoggingDevice("collector"))->DroppedFields();
    }
#endif
    if (device != nullptr) {
        EXPECT_EQ(device->DroppedMessages(), 0u);
    }
    removeLoggingDevice("collector");

    const std::vector<JsonRecord> records = Records(3);
    ASSERT_EQ(records.size(), 3u) << "every message once, none refused";
    const JsonRecord* awkward = WithText(records, "awkward");
    const JsonRecord* repeated = WithText(records, "repeated");
    const JsonRecord* manyRecord = WithText(records, "many");
    ASSERT_TRUE(awkward != nullptr && repeated != nullptr && manyRecord != nullptr);
    if (GetParam().collector == Collector::Journald) {
        for (const QuilletTest::AwkwardField& row : rows) {
            if (row.journalName == "FIELD__KEY") continue;  // two values, below
            EXPECT_EQ(ValueAt(*awkward, row.journalName), row.value) << row.name;
        }
        // ValueAt() reaches the values of a repeated field by position, as NAME.0 and NAME.1,
        // while the bare name gives how many there are, as "4" for USER below.
        EXPECT_EQ(ValueAt(*awkward, "FIELD__KEY.0"), "first");
        EXPECT_EQ(ValueAt(*awkward, "FIELD__KEY.1"), "second");
        EXPECT_EQ(ValueAt(*awkward, "MESSAGE"), "awkward") << "never overridden";
        EXPECT_EQ(ValueAt(*awkward, "PRIORITY"), "6");
        EXPECT_EQ(ValueAt(*awkward, "QUILLET_THREAD_NAME"), "collector-test");
        // Every value of a repeated key, innermost last.
        EXPECT_EQ(ValueAt(*repeated, "USER"), "4");
        EXPECT_EQ(ValueAt(*repeated, "USER.0"), "own");
        EXPECT_EQ(ValueAt(*repeated, "USER.3"), "scope 3");
        // Of the 10003 fields 900 are kept, MANY0 to MANY899. MANY900 to MANY9999 are 9100 and the
        // scopes' fields 3 more, which makes the 9103 counted as left out; it also means that the
        // other two messages lost none.
        EXPECT_EQ(ValueAt(*manyRecord, "MANY899"), "value");
        EXPECT_EQ(ValueAt(*manyRecord, "MANY900"), "<missing>");
        EXPECT_EQ(leftOut, 10000u + 3u - 900u) << "the fields past journald's limit, counted";
    } else {
        const std::string sd = "_SDATA.fields@32473.";
        for (const QuilletTest::AwkwardField& row : rows) {
            if (row.sdName == "_key") continue;  // two of them; syslog-ng keeps one
            // syslog-ng's JSON nests no name that starts with a digit.
            const std::string path = row.sdName[0] >= '0' && row.sdName[0] <= '9'
                                         ? sd + "fields@32473." + row.sdName
                                         : sd + row.sdName;
            EXPECT_EQ(ValueAt(*awkward, path), row.sdValue) << row.name;
        }
        EXPECT_EQ(ValueAt(*awkward, "msg"), "awkward");
        EXPECT_EQ(ValueAt(*repeated, sd + "user"), "own") << "the innermost value counts";
        // The first field arrives and the last doesn't, yet the message itself was recorded: the
        // excess costs fields, not the message.
        EXPECT_EQ(ValueAt(*manyRecord, sd + "many0"), "value");
        EXPECT_EQ(ValueAt(*manyRecord, sd + "many9999"), "<missing>") << "left out whole";
    }
    std::cout << "recorded: " << GetParam().name << " fields of " << rows.size()
              << " awkward keys; of 10003 fields, " << leftOut << " left out\n";
}

INSTANTIATE_TEST_SUITE_P(Everywhere, Collectors, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });
