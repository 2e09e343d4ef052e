// The mesh call's vertices transformed and its triangles planned eight at a time, compiled for
// AVX2. The mesh call only takes this path on a processor that has AVX2; elsewhere it takes
// four at a time.

// raster::plan_numbers, defined outside the AVX2 region, is instantiated here on vectors of
// eight lanes, which the compilers warn would be passed differently without AVX. It is always
// inlined, so nothing is ever passed that way (.ci/check-vector-code finds no copy of it here).
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "zq_mesh_steps.hpp"
#include "zq_raster.hpp"

// What zq_mesh_lanes.inc needs, included here so that nothing from it is compiled for AVX2.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#define ZQ_MESH_TARGET avx2
#define ZQ_MESH_LANES 8
#include "zq_mesh_lanes.inc"

#include "zq_avx2_end.hpp"

const zq::mesh_lanes::Steps zq::mesh_lanes::avx2_steps{avx2::transform_vertices,
                                                       avx2::plan_triangles, avx2::plan_screen};

#else

// No AVX2 here: never taken, as row_lanes_available says, but defined for the linker.
const zq::mesh_lanes::Steps zq::mesh_lanes::avx2_steps = generic_steps;

#endif
