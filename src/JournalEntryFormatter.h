// The formatter that JournalLogger makes for itself: a message as one entry
// of the journal's native protocol, a list of FIELD=value lines, with values
// that hold a line feed in the binary-safe form (FIELD, line feed, 64-bit
// little-endian length, value, line feed).
#ifndef QUILLET_SRC_JOURNALENTRYFORMATTER_H
#define QUILLET_SRC_JOURNALENTRYFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Message.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Quillet {
namespace detail {

class JournalEntryFormatter : public AbstractFormatter {
public:
    JournalEntryFormatter();

    std::string FormatMessage(const Message& message) override;

    void SetSeverityMapping(std::function<std::uint32_t(std::uint32_t)> mapping);
    void SetIdentifier(const std::string& identifier) { mIdentifier = identifier; }

private:
    std::string mIdentifier;
    std::function<std::uint32_t(std::uint32_t)> mSeverityMapping;
};

}  // namespace detail
}  // namespace Quillet

#endif
