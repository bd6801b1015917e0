// Internal: how a write's record gets its fields. The write's own fields are
// handed to the context just before the write starts (OwnFields), so that the
// write itself, and every write without fields, keeps its signature and its
// cost; the write takes them at once, before anything it calls can start a
// write of its own.
#ifndef QUILLET_SRC_MESSAGEFIELDS_H
#define QUILLET_SRC_MESSAGEFIELDS_H

#include <Quillet/Field.h>
#include <Quillet/Message.h>

#include <cstddef>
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

/// Both lists, own first, in storage of their own.
void JoinFields(Message& record, OwnFields own, const std::vector<Field>& scopes,
                std::vector<Field>& joined);

/// Sets the record's view of its fields: the own ones, then the scopes'.
/// Only when there are both are they copied (as views) into `joined`.
template <typename JoinedStorage>
void AttachFields(Message& record, OwnFields own, const std::vector<Field>& scopes,
                  JoinedStorage&& joined) {
    record.mOwnFieldCount = own.count;
    if (own.count == 0) {
        record.mFields = scopes.data();
        record.mFieldCount = scopes.size();
    } else if (scopes.empty()) {
        record.mFields = own.data;
        record.mFieldCount = own.count;
    } else {
        JoinFields(record, own, scopes, joined());
    }
}

}  // namespace detail
}  // namespace Quillet

#endif
