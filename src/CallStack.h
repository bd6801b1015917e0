// Internal: the call stack of marked scopes, with storage kept for reuse.
//
// Invariant: every entry ever made lives either in mEntries or in mSpare, and
// mSpare's capacity always has room for all of them, so Pop and RetireTop
// move storage without allocating (they run in clean-up code that must not
// throw).
//
// Between writes the top of mEntries may be "retired": the entry of the last
// write no longer counts, but its strings wait there for the next push, which
// is most often the next write's own entry from the same call site. Nothing
// reads the entries between writes, and every write starts with a push, so a
// retired top is never seen.
//
// A scope may carry fields: copies of its keys and values, kept in one block
// per scope whose address never changes, and viewed from one array of all
// scopes' fields, outermost first, which is what a message shows. A scope's
// fields go with its entry.
#ifndef QUILLET_SRC_CALLSTACK_H
#define QUILLET_SRC_CALLSTACK_H

#include <Quillet/CallInfo.h>
#include <Quillet/Field.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {
namespace detail {

class CallStack {
public:
    /// Adds the innermost entry. On failure the stack is as it was. Names of a
    /// call site (`siteID` not 0) never change: a retired top from the same
    /// site holds them already, and is not compared with them again.
    void Push(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
              std::uint64_t siteID = 0) {
        if (siteID != 0 && mTopIsRetired && mTopSiteID == siteID) {
            mEntries.back().mLineNo = lineNo;
            mTopIsRetired = false;
            return;
        }
        // Not the site's until its names are in place: a failure may leave
        // them half assigned.
        mTopSiteID = 0;
        _PushNames(fileName, funcName, lineNo);
        mTopSiteID = siteID;
    }
    /// Push with the scope's fields, copied; on failure the stack is as it was.
    void PushWithFields(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo,
                        const Field* fields, std::size_t count);
    /// Removes the innermost entry, and its fields; nothing on an empty stack.
    void Pop() noexcept;
    /// Ends the outermost write: its own (innermost) entry stops counting but
    /// keeps its storage for the next push.
    void RetireTop() noexcept {
        if (mTopIsRetired) {
            _DropTop();
        }
        mTopIsRetired = !mEntries.empty();
    }

    /// The entries, outermost first. Valid while a write runs (after a Push).
    const std::vector<CallInfo>& Entries() const { return mEntries; }
    /// The number of entries that count.
    std::size_t Depth() const { return mEntries.size() - (mTopIsRetired ? 1 : 0); }
    /// Every marked scope's fields, outermost scope first.
    const Field* FieldData() const { return mFields.data(); }
    std::size_t FieldCount() const { return mFields.size(); }

private:
    void _PushNames(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo) {
        if (!mTopIsRetired) {
            _PushNew(fileName, funcName, lineNo);
            return;
        }
        // Filled before it counts again, so that a failure leaves it retired.
        CallInfo& top = mEntries.back();
        _Assign(top.mFileName, fileName);
        _Assign(top.mFuncName, funcName);
        top.mLineNo = lineNo;
        mTopIsRetired = false;
    }
    // Writes from one call site in a row find their names already there.
    static void _Assign(std::string& target, std::string_view value) {
        if (target.size() != value.size() ||
            std::char_traits<char>::compare(target.data(), value.data(), value.size()) != 0) {
            target.assign(value.data(), value.size());
        }
    }
    void _PushNew(std::string_view fileName, std::string_view funcName, std::uint32_t lineNo);
    void _DropTop() noexcept;
    void _DropRetired() noexcept;

    // The fields of one scope: the entry they belong to and their copies.
    struct FieldScope {
        std::size_t entry;
        std::size_t firstField;
        std::unique_ptr<char[]> text;
    };
    void _DropFieldsOf(std::size_t entry) noexcept;

    std::vector<CallInfo> mEntries;
    std::vector<CallInfo> mSpare;
    std::vector<Field> mFields;
    std::vector<FieldScope> mFieldScopes;
    bool mTopIsRetired = false;
    // The call site whose names the top entry holds; 0 when they came from
    // elsewhere, or the top has changed since.
    std::uint64_t mTopSiteID = 0;
};

}  // namespace detail
}  // namespace Quillet

#endif
