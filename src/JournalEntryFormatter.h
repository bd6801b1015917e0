// The formatter that JournalLogger makes for itself: a message as one entry
// of the journal's native protocol, a list of FIELD=value lines, with values
// that hold a line feed in the binary-safe form (FIELD, line feed, 64-bit
// little-endian length, value, line feed).
#ifndef QUILLET_SRC_JOURNALENTRYFORMATTER_H
#define QUILLET_SRC_JOURNALENTRYFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Message.h>
#include <Quillet/detail/LevelMapping.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Quillet {
namespace detail {

class JournalEntryFormatter : public AbstractFormatter {
public:
    JournalEntryFormatter();

    std::string FormatMessage(const Message& message) override;

    /// Empty: the standard severities (syslogSeverity).
    void SetSeverityMapping(SeverityMapping mapping);
    void SetIdentifier(const std::string& identifier) { mIdentifier = identifier; }

    /// Fields left out because an entry had reached journald's limits.
    std::uint64_t DroppedFields() const { return mDroppedFields; }

    /// The journal's name for a client's key: upper-cased, each byte outside
    /// [A-Z0-9_] as '_', "FIELD_" before one that would be empty, start with
    /// a digit or '_', or be one of the fields the device writes itself or
    /// the journal keeps for its own; at most 64 bytes.
    static std::string JournalName(std::string_view key);

    /// journald refuses an entry of more than 1024 fields, counting the
    /// ones it adds itself; the client's fields stop well before that.
    static constexpr std::size_t kMaxClientFields = 900;
    /// And the bytes of the client's fields in one entry (journald's own
    /// limit was 64 MiB for the whole entry in older versions).
    static constexpr std::size_t kMaxClientFieldBytes = std::size_t{32} * 1024 * 1024;

private:
    void _AppendFields(std::string& entry, const Message& message);

    std::uint64_t mDroppedFields = 0;
    std::string mIdentifier;
    SeverityMapping mSeverityMapping;
};

}  // namespace detail
}  // namespace Quillet

#endif
