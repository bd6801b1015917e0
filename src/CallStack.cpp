/*
 * Pushes and pops recycle entries between the live stack and a pile of spares, so string storage
 * is reused. Work that can throw happens before the stack changes, which lets the removal paths be
 * noexcept. A scope's fields are tied to its entry by index, so they are dropped while that entry
 * is still on top.
 */
#include "CallStack.h"

#include <cstring>
#include <utility>

namespace Quillet {
namespace detail {

void CallStack::_PushNew(std::string_view fileName, std::string_view funcName,
                         std::uint32_t lineNo) {
    if (mSpare.empty()) {
        // Room among the spares for every entry, this one included.
        mSpare.reserve(mEntries.size() + 1);
        mEntries.emplace_back(std::string(fileName), std::string(funcName), lineNo);
        return;
    }
    // Filled before it moves, so that a failure leaves the stack as it was.
    CallInfo& spare = mSpare.back();
    spare.mFileName.assign(fileName.data(), fileName.size());
    spare.mFuncName.assign(funcName.data(), funcName.size());
    spare.mLineNo = lineNo;
    mEntries.push_back(std::move(spare));
    mSpare.pop_back();
}

void CallStack::PushWithFields(std::string_view fileName, std::string_view funcName,
                               std::uint32_t lineNo, const Field* fields, std::size_t count) {
    if (count == 0) {
        Push(fileName, funcName, lineNo);
        return;
    }
    // Everything that may fail comes before the entry is pushed.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += fields[i].key.size() + fields[i].value.size();
    }
    // One block holds all the text end to end: id=7 and user=bo need 9 bytes, stored as
    // "id7userbo", with the second key at offset 3.
    std::unique_ptr<char[]> text(new char[bytes > 0 ? bytes : 1]);
    mFields.reserve(mFields.size() + count);
    mFieldScopes.reserve(mFieldScopes.size() + 1);
    Push(fileName, funcName, lineNo);

    const std::size_t first = mFields.size();
    char* at = text.get();
    const auto copy = [&at](std::string_view from) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!from.empty()) std::memcpy(at, from.data(), from.size());
        const std::string_view copied(at, from.size());
        at += from.size();
        return copied;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = copy(fields[i].key);
        const std::string_view value = copy(fields[i].value);
        mFields.push_back({key, value});
    }
    // Moving the pointer leaves the block where it is, so the views just stored stay valid.
    mFieldScopes.push_back({mEntries.size() - 1, first, std::move(text)});
}

void CallStack::Pop() noexcept {
    // A retired top does not count: with A below a retired entry, both go to the spares, and A is
    // the one popped.
    _DropRetired();
    if (!mEntries.empty()) {
        _DropFieldsOf(mEntries.size() - 1);
        _DropTop();
    }
}

void CallStack::_DropFieldsOf(std::size_t entry) noexcept {
    // Scopes are stored in entry order, so only the last can belong to the top entry.
    if (!mFieldScopes.empty() && mFieldScopes.back().entry == entry) {
        mFields.resize(mFieldScopes.back().firstField);
        mFieldScopes.pop_back();
    }
}

void CallStack::_DropTop() noexcept {
    mTopSiteID = 0;
    // Cannot allocate, because _PushNew reserved the room; a throw here would terminate the
    // process.
    mSpare.push_back(std::move(mEntries.back()));
    mEntries.pop_back();
}

void CallStack::_DropRetired() noexcept {
    if (mTopIsRetired) {
        _DropTop();
        mTopIsRetired = false;
    }
}

}  // namespace detail
}  // namespace Quillet
