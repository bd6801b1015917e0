// The formatter that JournalLogger makes for itself: a message as one entry
// of the journal's native protocol, a list of FIELD=value lines, with values
// that hold a line feed in the binary-safe form (FIELD, line feed, 64-bit
// little-endian length, value, line feed).
#ifndef QUILLET_SRC_JOURNALENTRYFORMATTER_H
#define QUILLET_SRC_JOURNALENTRYFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Message.h>
#include <Quillet/detail/LevelMapping.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Quillet {
namespace detail {

class JournalEntryFormatter : public AbstractFormatter {
public:
    JournalEntryFormatter();

    std::string FormatMessage(const Message& message) override;

    /// Empty: the standard severities (syslogSeverity).
    void SetSeverityMapping(SeverityMapping mapping);
    void SetIdentifier(const std::string& identifier) { mIdentifier = identifier; }

private:
    std::string mIdentifier;
    SeverityMapping mSeverityMapping;
};

}  // namespace detail
}  // namespace Quillet

#endif
