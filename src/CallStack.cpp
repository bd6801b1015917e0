#include "CallStack.h"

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

void CallStack::Pop() noexcept {
    _DropRetired();
    if (!mEntries.empty()) {
        _DropTop();
    }
}

void CallStack::_DropTop() noexcept {
    mTopSiteID = 0;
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
