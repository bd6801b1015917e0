/// \file
/// JournalLogger.h: the device that writes each message to the systemd journal
/// through its native protocol, without libsystemd. Built on Linux only:
/// include it where QUILLET_HAS_JOURNAL (Features.h) is 1.
///
/// The device makes its own formatter. Each entry has the fields
///   MESSAGE            the client's text, byte for byte
///   PRIORITY           the standard severity of the level (syslogSeverity,
///                      Levels.h) until SetSeverityMapping; a mapping that
///                      throws gives the standard one, more than 7 is 7
///   CODE_FILE, CODE_LINE, CODE_FUNC
///                      the position of the write (last call-stack entry)
///   TID                the writing thread's id
///   SYSLOG_IDENTIFIER  getProgramName() (read at construction) until
///                      SetIdentifier
///   QUILLET_CALL_STACK one line "file : function [line]" per entry,
///                      outermost first, joined by line feeds
///   QUILLET_CHANNEL    the channel's name, for a message written through one
///   QUILLET_THREAD_NAME the writing thread's name, when it has one
///   each of the message's fields (Field.h), in its order, as a journal field
///                      named after the key: upper-cased, every byte outside
///                      [A-Z0-9_] as '_', at most 64 bytes, and "FIELD_" put
///                      before a name that would be empty, start with a digit
///                      or '_', or be MESSAGE, MESSAGE_ID, PRIORITY, TID, or
///                      start with CODE_, SYSLOG_ or QUILLET_, so that a
///                      field never overrides the journal's own. A repeated
///                      key gives a field with several values. journald
///                      drops a whole entry of more than 1024 fields, so the
///                      fields after the 900th (or past 32 MiB) are left out
///                      and counted in DroppedFields().
/// A message without a call stack has no CODE_* fields and no call stack.
/// Values that hold a line feed go in the protocol's binary-safe form (name,
/// line feed, 64-bit little-endian length, value), so any bytes arrive intact.
///
/// Entries go as one datagram to /run/systemd/journal/socket (SetSocketPath
/// chooses another); one too large for a datagram goes in a sealed memory
/// file passed over the socket, as the journal expects. Each write takes at
/// most Timeout() milliseconds (1000 at first); an entry that cannot be
/// delivered is dropped and counted in DroppedMessages(); nothing is printed.
/// The socket is opened on the first message and again after a failure. Once
/// a write has waited out the timeout (a journal that stopped reading), the
/// following entries are dropped and counted at once for 1 s, then one is
/// tried; each further failure doubles the pause, up to 60 s, and a success
/// ends it.
///
/// Destruction sends whatever the device's buffer still holds.
#ifndef QUILLET_JOURNALLOGGER_H
#define QUILLET_JOURNALLOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>
#include <Quillet/detail/ThreadAnnotations.h>
#include <Quillet/Features.h>
#include <Quillet/detail/LevelMapping.h>

#if !QUILLET_HAS_JOURNAL
#  error "JournalLogger is built on Linux only (see QUILLET_HAS_JOURNAL in Quillet/Features.h)"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quillet {

namespace detail {
class JournalEntryFormatter;
}

class QUILLET_API JournalLogger : public AbstractLoggingDevice {
public:
    explicit JournalLogger(const std::string& name);
    ~JournalLogger() override;
    JournalLogger(const JournalLogger&) = delete;
    JournalLogger& operator=(const JournalLogger&) = delete;

    /// The journal's socket, from the next message on.
    void SetSocketPath(const std::string& path);

    /// The client's level to a priority (0 emergency .. 7 debug); an empty
    /// function restores the default, syslogSeverity.
    void SetSeverityMapping(SeverityMapping mapping);
    void SetIdentifier(const std::string& identifier);

    void SetTimeout(std::uint32_t milliSeconds);
    std::uint32_t Timeout() const;

    /// Entries that could not be delivered, since construction.
    std::uint64_t DroppedMessages() const;
    /// Fields left out of entries to keep them within journald's limits.
    std::uint64_t DroppedFields() const;

private:
    /// The public constructor hands over the formatter it made.
    JournalLogger(const std::string& name, detail::JournalEntryFormatter* formatter);
    void _WriteMessage(const std::string& text) override QUILLET_REQUIRES(this);

    struct State;
    std::unique_ptr<State> mState QUILLET_PT_GUARDED_BY(this);
};

}  // namespace Quillet

#endif
