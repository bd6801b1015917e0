// Internal: how a write's record gets its fields. The write's own fields are
// handed to the context just before the write starts (OwnFields), so that the
// write itself, and every write without fields, keeps its signature and its
// cost; the write takes them before anything it calls can start a write of
// its own.
#ifndef QUILLET_SRC_MESSAGEFIELDS_H
#define QUILLET_SRC_MESSAGEFIELDS_H

#include <Quillet/Field.h>
#include <Quillet/Message.h>

#include "CallStack.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillet {
namespace detail {

/// The fields of the write about to start; empty for every other write.
struct OwnFields {
    const Field* data = nullptr;
    std::size_t count = 0;

    /// The fields, leaving none behind for the next write.
    OwnFields Take() {
        const OwnFields taken = *this;
        *this = OwnFields();
        return taken;
    }
};

/// Hands a write its own fields for the time of the call, and leaves none
/// behind for another write: also when the write returns before taking
/// them, or a device throws.
class HandedFields {
public:
    HandedFields(OwnFields& slot, const Field* fields, std::size_t count) : mSlot(slot) {
        slot = {fields, count};
    }
    ~HandedFields() { mSlot = OwnFields(); }
    HandedFields(const HandedFields&) = delete;
    HandedFields& operator=(const HandedFields&) = delete;
    HandedFields(HandedFields&&) = delete;
    HandedFields& operator=(HandedFields&&) = delete;

private:
    OwnFields& mSlot;
};

/// Both lists, own first, in `joined` (views only).
void JoinFields(Message& record, OwnFields own, const Field* scopes, std::size_t scopeCount,
                std::vector<Field>& joined);

/// Room for joining, one per depth of nested writes, so that a write from
/// inside an output does not move the fields of the write around it.
class JoinedFieldStorage {
public:
    std::vector<Field>& At(std::uint32_t writeDepth);

private:
    std::vector<std::unique_ptr<std::vector<Field>>> mByDepth;
};

/// Sets the record's view of its fields: the write's own, then its scopes'.
/// Without own fields (nearly every write) it copies two words and takes
/// nothing; only with both are they joined.
template <typename Context>
void AttachFields(Context& context, Message& record, const CallStack& callStack) {
    const Field* const scopes = callStack.FieldData();
    const std::size_t scopeCount = callStack.FieldCount();
    if (context.ownFields.count == 0) {
        record.mOwnFieldCount = 0;
        record.mFields = scopes;
        record.mFieldCount = scopeCount;
        return;
    }
    const OwnFields own = context.ownFields.Take();
    record.mOwnFieldCount = own.count;
    if (scopeCount == 0) {
        record.mFields = own.data;
        record.mFieldCount = own.count;
    } else {
        JoinFields(record, own, scopes, scopeCount, context.joinedFields.At(context.writeDepth));
    }
}

}  // namespace detail
}  // namespace Quillet

#endif
