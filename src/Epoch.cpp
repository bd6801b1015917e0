#include "Epoch.h"

#include "platform/ThreadEnd.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace Quillet {
namespace detail {
namespace epoch {

namespace {

struct Wait {
    const Reader* reader;
    std::uint64_t section;
};

struct Lazy {
    Retired object;
    /// The readers that were in a section when it was retired.
    std::vector<Wait> waits;
};

struct Registry {
    std::mutex mutex;
    std::vector<Reader*> readers;
    std::vector<Lazy> lazy;
    std::atomic<std::size_t> numLazy{0};
};

// Never destroyed: detached threads may still use it while the process ends.
Registry* sRegistry = nullptr;

bool Passed(const Wait& wait) {
    return wait.reader->section.load(std::memory_order_acquire) != wait.section;
}

std::vector<Wait> ReadersInSection(const Reader* except) {
    std::vector<Wait> waits;
    for (const Reader* reader : sRegistry->readers) {
        const std::uint64_t section = reader->section.load(std::memory_order_seq_cst);
        if (reader != except && (section & 1U) != 0) {
            waits.push_back({reader, section});
        }
    }
    return waits;
}

void Reclaim() {
    std::vector<Retired> ready;
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        auto& lazy = sRegistry->lazy;
        for (auto entry = lazy.begin(); entry != lazy.end();) {
            auto& waits = entry->waits;
            waits.erase(std::remove_if(waits.begin(), waits.end(), Passed), waits.end());
            if (waits.empty()) {
                ready.push_back(entry->object);
                entry = lazy.erase(entry);
            } else {
                ++entry;
            }
        }
        sRegistry->numLazy.store(lazy.size(), std::memory_order_relaxed);
    }
    // Outside the lock: a destructor may call back in.
    for (const Retired& object : ready) {
        object.destroy(object.object);
    }
}

void DestroyAfterOthers(const Reader* self, const std::vector<Retired>& objects) {
    // A reader terminated inside its section may still hold what it used:
    // those are left as they are rather than destroyed under it.
    if (!WaitForOthers(self)) {
        return;
    }
    for (const Retired& object : objects) {
        object.destroy(object.object);
    }
}

}  // namespace

void Start() { sRegistry = new Registry; }

void Join(Reader& reader) {
    const std::lock_guard<std::mutex> lock(sRegistry->mutex);
    sRegistry->readers.push_back(&reader);
}

void Quit(Reader& reader) {
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        auto& readers = sRegistry->readers;
        readers.erase(std::remove(readers.begin(), readers.end(), &reader), readers.end());
        for (Lazy& entry : sRegistry->lazy) {
            auto& waits = entry.waits;
            waits.erase(
                std::remove_if(waits.begin(), waits.end(),
                               [&reader](const Wait& wait) { return wait.reader == &reader; }),
                waits.end());
        }
    }
    ReclaimIfDue();
}

void ReclaimIfDue() {
    if (sRegistry->numLazy.load(std::memory_order_relaxed) != 0) {
        Reclaim();
    }
}

void DestroyDoomed(Reader& reader) {
    // Taken out first: a destructor may retire more, in a section of its own.
    while (!reader.doomed.empty()) {
        std::vector<Retired> doomed;
        doomed.swap(reader.doomed);
        DestroyAfterOthers(&reader, doomed);
    }
}

void Retire(Reader* self, std::vector<Retired> objects) {
    if (self != nullptr && self->depth > 0) {
        self->doomed.insert(self->doomed.end(), objects.begin(), objects.end());
        return;
    }
    DestroyAfterOthers(self, objects);
}

void RetireLazily(Retired object) {
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        // The retiring thread counts too: it may be inside an output.
        sRegistry->lazy.push_back({object, ReadersInSection(nullptr)});
        sRegistry->numLazy.store(sRegistry->lazy.size(), std::memory_order_relaxed);
    }
    Reclaim();
}

bool WaitForOthers(const Reader* self) {
    bool allLeft = true;
    std::vector<Wait> waits;
    {
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        waits = ReadersInSection(self);
    }
    // Each wait is bounded by one message: yield first, then sleep.
    for (int round = 0; !waits.empty(); ++round) {
        if (round < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::lock_guard<std::mutex> lock(sRegistry->mutex);
        const auto& readers = sRegistry->readers;
        waits.erase(std::remove_if(waits.begin(), waits.end(),
                                   [&readers, &allLeft](const Wait& wait) {
                                       // A reader whose thread has ended is gone from the list.
                                       if (std::find(readers.begin(), readers.end(), wait.reader) ==
                                               readers.end() ||
                                           Passed(wait)) {
                                           return true;
                                       }
                                       if (ThreadWasTerminated(wait.reader->systemThreadID)) {
                                           allLeft = false;
                                           return true;
                                       }
                                       return false;
                                   }),
                    waits.end());
    }
    return allLeft;
}

void LockForFork() { sRegistry->mutex.lock(); }

void UnlockAfterFork(bool inChild, const Reader* self) {
    if (inChild) {
        // The other threads are gone: nothing waits for them any more.
        auto& readers = sRegistry->readers;
        readers.erase(std::remove_if(readers.begin(), readers.end(),
                                     [self](const Reader* reader) { return reader != self; }),
                      readers.end());
        for (Lazy& entry : sRegistry->lazy) {
            auto& waits = entry.waits;
            waits.erase(std::remove_if(waits.begin(), waits.end(),
                                       [self](const Wait& wait) { return wait.reader != self; }),
                        waits.end());
        }
    }
    sRegistry->mutex.unlock();
}

}  // namespace epoch
}  // namespace detail
}  // namespace Quillet
