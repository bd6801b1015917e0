/*
 * Joins a write's own and scope fields in storage that later writes at the same depth reuse.
 */
#include "MessageFields.h"

namespace Quillet {
namespace detail {

void JoinFields(Message& record, OwnFields own, const Field* scopes, std::size_t scopeCount,
                std::vector<Field>& joined) {
    joined.clear();
    joined.reserve(own.count + scopeCount);
    joined.insert(joined.end(), own.data, own.data + own.count);
    joined.insert(joined.end(), scopes, scopes + scopeCount);
    record.mFields = joined.data();
    record.mFieldCount = joined.size();
}

std::vector<Field>& JoinedFieldStorage::At(std::uint32_t writeDepth) {
    while (mByDepth.size() < writeDepth) {
        // Growth moves only the pointers, so references returned earlier stay valid.
        mByDepth.push_back(std::make_unique<std::vector<Field>>());
    }
    // Depth counts from 1, so depth 2 uses index 1; zero is not allowed.
    return *mByDepth[writeDepth - 1];
}

}  // namespace detail
}  // namespace Quillet
