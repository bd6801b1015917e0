/// \file
/// detail/CountingFields.h: which of a message's fields count when a key
/// repeats (the rule is in Field.h), for the formatters that show each key
/// once. A few fields are compared pairwise; many go through a hash table,
/// so that ten thousand fields still take linear time.
#ifndef QUILLET_DETAIL_COUNTINGFIELDS_H
#define QUILLET_DETAIL_COUNTINGFIELDS_H

#include <Quillet/Field.h>
#include <Quillet/Message.h>

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace Quillet {
namespace detail {

class CountingFields {
public:
    explicit CountingFields(const Message& message)
        : mFields(message.mFields),
          mCount(message.mFields != nullptr ? message.mFieldCount : 0),
          mOwn(message.mOwnFieldCount < mCount ? message.mOwnFieldCount : mCount) {
        if (mCount <= kPairwise) return;
        // The innermost occurrence is the first met in this order.
        mWinner.reserve(mCount);
        for (std::size_t i = mOwn; i-- > 0;) mWinner.emplace(mFields[i].key, i);
        for (std::size_t i = mCount; i-- > mOwn;) mWinner.emplace(mFields[i].key, i);
    }

    std::size_t Size() const { return mCount; }
    const Field& operator[](std::size_t index) const { return mFields[index]; }

    /// Whether the field at `index` is the one that counts for its key.
    bool Counts(std::size_t index) const {
        if (mCount > kPairwise) return mWinner.find(mFields[index].key)->second == index;
        const std::string_view key = mFields[index].key;
        // An own field loses only to a later own one; a scope's, to any own
        // one and to a later scope's.
        const std::size_t laterEnd = index < mOwn ? mOwn : mCount;
        for (std::size_t j = index + 1; j < laterEnd; ++j) {
            if (mFields[j].key == key) return false;
        }
        if (index >= mOwn) {
            for (std::size_t j = 0; j < mOwn; ++j) {
                if (mFields[j].key == key) return false;
            }
        }
        return true;
    }

    /// The value that counts for `key`, or null when no field has it.
    const Field* Find(std::string_view key) const {
        for (std::size_t i = mOwn; i-- > 0;) {
            if (mFields[i].key == key) return &mFields[i];
        }
        for (std::size_t i = mCount; i-- > mOwn;) {
            if (mFields[i].key == key) return &mFields[i];
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kPairwise = 16;
    const Field* mFields;
    std::size_t mCount;
    std::size_t mOwn;
    std::unordered_map<std::string_view, std::size_t> mWinner;
};

}  // namespace detail
}  // namespace Quillet

#endif
