// Fuzz target: the PLY loader on arbitrary bytes, checked by mesh_checks.hpp.
#include "mesh_checks.hpp"
#include "ply_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zq_fuzz::fuzz_loader(
        "ply_fuzzer",
        [](std::string_view bytes, zqview::Mesh &mesh, zqview::ParseError &error,
           zqview::MeshLimits limits) { return zqview::parse_ply(bytes, mesh, error, limits); },
        data, size);
}
