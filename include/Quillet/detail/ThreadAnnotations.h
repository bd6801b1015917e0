/// \file
/// detail/ThreadAnnotations.h: which lock guards which state, said where clang's
/// -Wthread-safety checks it. Internal to Quillet's headers; not part of the
/// interface.
///
/// A device is its own capability: AbstractLoggingDevice::Lock acquires it,
/// the state a device's lock guards is QUILLET_GUARDED_BY(this) (or
/// QUILLET_PT_GUARDED_BY(this) for what a pointer holds), and the hooks the
/// base calls under the lock are QUILLET_REQUIRES(this). Other compilers see
/// nothing.
#ifndef QUILLET_DETAIL_THREADANNOTATIONS_H
#define QUILLET_DETAIL_THREADANNOTATIONS_H

#if defined(__clang__)
#  define QUILLET_THREAD_ANNOTATION(x) __attribute__((x))
#else
#  define QUILLET_THREAD_ANNOTATION(x)
#endif

#define QUILLET_CAPABILITY(name) QUILLET_THREAD_ANNOTATION(capability(name))
#define QUILLET_SCOPED_CAPABILITY QUILLET_THREAD_ANNOTATION(scoped_lockable)
#define QUILLET_GUARDED_BY(lock) QUILLET_THREAD_ANNOTATION(guarded_by(lock))
#define QUILLET_PT_GUARDED_BY(lock) QUILLET_THREAD_ANNOTATION(pt_guarded_by(lock))
#define QUILLET_REQUIRES(...) QUILLET_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QUILLET_ACQUIRE(...) QUILLET_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QUILLET_RELEASE(...) QUILLET_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QUILLET_ASSERT_CAPABILITY(lock) QUILLET_THREAD_ANNOTATION(assert_capability(lock))
#define QUILLET_NO_THREAD_SAFETY_ANALYSIS QUILLET_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
