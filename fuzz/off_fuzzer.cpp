// Fuzz target: the OFF loader on arbitrary bytes, checked by mesh_checks.hpp.
#include "mesh_checks.hpp"
#include "off_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zq_fuzz::fuzz_loader("off_fuzzer", zqview::parse_off, data, size);
}
