// Internal: deferred reclamation, for the thread-safe mode.
//
// Invariant: a retired object is destroyed only once no reader can still be
// using it, that is once every reader that was inside a read section when the
// object was retired has left that section (or its thread has ended).
//
// - Retire (devices): destroyed on the retiring thread. Outside any section
//   of its own, before Retire returns, after waiting for the sections other
//   threads are in at that moment (each bounded by one message). Inside a
//   section (a device removed from inside an output), when that thread leaves
//   its outermost section, after the same wait.
// - RetireLazily (old device lists): destroyed by whichever thread next
//   leaves a section, or retires, once it is due.
//
// A reader in a section has an odd counter. Entering and leaving touch only
// the reader's own counter, so threads writing to different devices share no
// cache line on the way. Waiting never happens inside a section, so two
// threads never wait for each other.
#ifndef QUILLET_SRC_EPOCH_H
#define QUILLET_SRC_EPOCH_H

#include <atomic>
#include <cstdint>
#include <vector>

namespace Quillet {
namespace detail {
namespace epoch {

/// An object and how to destroy it.
struct Retired {
    const void* object = nullptr;
    void (*destroy)(const void*) = nullptr;
};

/// One per thread, registered from its first use until the thread ends.
struct Reader {
    /// Odd while in a section; written by its thread only, on every message,
    /// so on a cache line of its own.
    alignas(64) std::atomic<std::uint64_t> section{0};
    std::uint32_t depth = 0;
    /// The system's id of the reader's thread, to tell a terminated one.
    std::uint32_t systemThreadID = 0;
    /// Retired by this thread inside its section, destroyed when it leaves.
    std::vector<Retired> doomed;
};

/// Once, before any other call; the registry is never destroyed.
void Start();
void Join(Reader& reader);
/// The reader's thread ends; the reader may be deleted afterwards.
void Quit(Reader& reader);

void ReclaimIfDue();
void DestroyDoomed(Reader& reader);

inline void Enter(Reader& reader) {
    if (reader.depth++ == 0) {
        // A full barrier: what is read next must not be read before the
        // counter is seen to be odd.
        reader.section.fetch_add(1, std::memory_order_seq_cst);
    }
}

inline void Leave(Reader& reader) {
    if (--reader.depth == 0) {
        reader.section.store(reader.section.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
        if (!reader.doomed.empty()) {
            DestroyDoomed(reader);
        }
        ReclaimIfDue();
    }
}

class Section {
public:
    explicit Section(Reader& reader) : mReader(reader) { Enter(reader); }
    ~Section() { Leave(mReader); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    Reader& mReader;
};

/// Destroys the objects in order, as the invariant says; `self` is the
/// calling thread's reader, or null once its thread's state has ended.
void Retire(Reader* self, std::vector<Retired> objects);
/// Destroys the object once no reader in a section now can still see it.
void RetireLazily(Retired object);

/// Returns once every other reader that is in a section now has left it, or
/// its thread has been terminated inside it (then false: what it held stays
/// held). Call it outside any section of the caller's.
bool WaitForOthers(const Reader* self);

/// Around fork: the registry is locked in the forking thread; in the child,
/// only that thread's reader remains.
void LockForFork();
void UnlockAfterFork(bool inChild, const Reader* self);

}  // namespace epoch
}  // namespace detail
}  // namespace Quillet

#endif
