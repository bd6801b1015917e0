/// \file
/// detail/NoDestructor.h: storage for an object that is built once and never
/// destroyed. Internal to Quillet's headers; not part of the interface.
///
/// NoDestructor<T> constructs its T in place and has a trivial destructor, so
/// a static NoDestructor registers nothing to run at exit and its T stays
/// usable by destructors that run at exit, in any order. What the T holds is
/// never released: use it for objects that live as long as the process.
#ifndef QUILLET_DETAIL_NODESTRUCTOR_H
#define QUILLET_DETAIL_NODESTRUCTOR_H

#include <new>
#include <utility>

namespace Quillet {
namespace detail {

template <typename T>
class NoDestructor {
public:
    template <typename... Args>
    explicit NoDestructor(Args&&... args) {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    NoDestructor(NoDestructor&&) = delete;
    NoDestructor& operator=(NoDestructor&&) = delete;
    /// Trivial: the T is never destroyed, and nothing is registered for exit.
    ~NoDestructor() = default;

    const T& get() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }
    T& get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    const T& operator*() const { return get(); }
    T& operator*() { return get(); }
    const T* operator->() const { return &get(); }
    T* operator->() { return &get(); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)]{};
};

}  // namespace detail
}  // namespace Quillet

#endif
