/// \file
/// detail/FormatMessageGuardBegin.h: opens a stretch of a Quillet header in
/// which the name FormatMessage is Quillet's own. Internal; always paired
/// with detail/FormatMessageGuardEnd.h, in the same header.
///
/// <windows.h> defines FormatMessage as a macro (FormatMessageA or
/// FormatMessageW). Between the pair it is undefined; the end of the pair
/// restores whatever it was before, defined or not, so pairs may nest. Code
/// that includes <windows.h> and uses FormatMessage itself (to call it or to
/// override Quillet's) should #undef FormatMessage after including it.
///
/// Deliberately without an include guard: it takes effect at every include.
#if defined(_WIN32)
#  pragma push_macro("FormatMessage")
#  undef FormatMessage
#endif
