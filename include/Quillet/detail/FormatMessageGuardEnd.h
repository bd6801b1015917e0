/// \file
/// detail/FormatMessageGuardEnd.h: closes the stretch opened by
/// detail/FormatMessageGuardBegin.h and gives FormatMessage back the meaning
/// it had before (see there). Internal; deliberately without an include guard.
#if defined(_WIN32)
#  pragma pop_macro("FormatMessage")
#endif
