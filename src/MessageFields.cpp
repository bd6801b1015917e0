#include "MessageFields.h"

namespace Quillet {
namespace detail {

void JoinFields(Message& record, OwnFields own, const std::vector<Field>& scopes,
                std::vector<Field>& joined) {
    joined.clear();
    joined.reserve(own.count + scopes.size());
    joined.insert(joined.end(), own.data, own.data + own.count);
    joined.insert(joined.end(), scopes.begin(), scopes.end());
    record.mFields = joined.data();
    record.mFieldCount = joined.size();
}

}  // namespace detail
}  // namespace Quillet
