// Ends what zq_avx2_begin.hpp began: functions defined after it are compiled as before.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
