// Internal: one write, in either mode, on the context that holds the call
// stack and the kept record: the process's in the single-thread mode, the
// writing thread's in thread-safe mode.
//
// Restores the call stack even when a device throws, so that a failed write
// leaves no stale entry behind, and holds the context's output mark for the
// write, so that devices removed meanwhile are deleted only once no output
// can reach them. A Context has callStack, record, writeDepth, joinedFields,
// ownFields, EnterOutput() and LeaveOutput().
#ifndef QUILLET_SRC_WRITESCOPE_H
#define QUILLET_SRC_WRITESCOPE_H

#include <Quillet/Message.h>

#include <cstddef>
#include <optional>
#include <string>

namespace Quillet {
namespace detail {

// A text longer than this does not keep its storage for the next write, so a
// single huge message does not stay resident for the rest of the process.
constexpr std::size_t kMaxKeptTextBytes = std::size_t{64} * 1024;

template <typename Context>
class WriteScope {
public:
    explicit WriteScope(Context& context)
        : mContext(context),
          mRecord(++context.writeDepth == 1 ? context.record : mNestedRecord.emplace()) {
        context.EnterOutput();
    }
    ~WriteScope() {
        if (--mContext.writeDepth == 0) {
            mContext.callStack.RetireTop();
            if (mRecord.mMessage.capacity() > kMaxKeptTextBytes) {
                std::string().swap(mRecord.mMessage);
            }
        } else {
            mContext.callStack.Pop();
        }
        // Last: deleting a device may start a write of its own.
        mContext.LeaveOutput();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    Message& Record() { return mRecord; }

private:
    Context& mContext;
    std::optional<Message> mNestedRecord;
    Message& mRecord;
};

}  // namespace detail
}  // namespace Quillet

#endif
