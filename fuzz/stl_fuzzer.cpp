// Fuzz target: the STL loader on arbitrary bytes, checked by mesh_checks.hpp.
#include "mesh_checks.hpp"
#include "stl_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zq_fuzz::fuzz_loader("stl_fuzzer", zqview::parse_stl, data, size);
}
