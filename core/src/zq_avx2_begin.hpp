// Compiles every function defined from here on for AVX2, up to zq_avx2_end.hpp. Only for the
// translation units of vector code taken where the processor has AVX2: include it after the
// headers that must stay as they are, and put the code in an unnamed namespace or a namespace
// of its own, so that nothing compiled for AVX2 can stand in for generic code at link time.
// No include guard: each such translation unit includes it once.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
