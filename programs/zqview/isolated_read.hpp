// A model read in a child process, so that a reader that crashes, hangs or takes all memory
// on a hostile file costs the viewer one line: the child runs under a memory cap and a time
// cap, and sends the mesh back through a pipe (mesh_records), checked before it is kept. The
// child's own output goes nowhere.
#ifndef ZQVIEW_ISOLATED_READ_HPP
#define ZQVIEW_ISOLATED_READ_HPP

#include "mesh.hpp"
#include "mesh_records.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zqview {

struct ReadCaps {
    uint64_t memory_bytes = uint64_t{2} << 30; // the child's address space
    std::optional<unsigned> seconds = 10;      // none: as long as it takes
};

// The caps the viewer's reads run under from now on (a --print's, ReadCaps{}, until set), and
// those in effect.
void set_read_caps(const ReadCaps &caps);
const ReadCaps &read_caps();

// A quarter of the machine's memory: the live viewer's cap.
uint64_t quarter_of_memory();

// The caps as the command line writes them: "2G", "512M", "4096K" or bytes.
std::string cap_text(uint64_t bytes);

// Runs read in a child process under caps. Its outcome (and mesh) when it ends normally;
// else a refusal naming what ended it, e.g. `<library> failed reading it (signal 11)`.
// Throws nothing but std::bad_alloc.
ReadOutcome read_isolated(const std::function<ReadOutcome(Mesh &)> &read, const ReadCaps &caps,
                          const char *library, Mesh &mesh, MeshLimits limits = {});

} // namespace zqview

#endif
