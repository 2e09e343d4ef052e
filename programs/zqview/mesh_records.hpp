// A mesh, its warnings or a refusal as bytes on a pipe, for a model read in another process:
// length-prefixed records, each a 4-byte tag and an 8-byte length, then its bytes. The reading
// side trusts nothing it receives: every count and index is checked before it is kept.
#ifndef ZQVIEW_MESH_RECORDS_HPP
#define ZQVIEW_MESH_RECORDS_HPP

#include "mesh.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

// What a read in another process ended with.
struct ReadOutcome {
    bool read = false;
    std::string reason; // when not read
    std::vector<std::string> warnings;
};

// Writes the outcome (and the mesh when read) to fd, ending with an end record. False when a
// write fails.
bool send_outcome(int fd, const ReadOutcome &outcome, const Mesh &mesh);

// Reads exactly bytes bytes into into: false when it cannot (the end came first, or a fault).
using ReadExactly = std::function<bool(char *into, size_t bytes)>;

// Reads the records into outcome and mesh, each straight into its place, taking no more than
// most_bytes in all. False, with the mesh empty, when they are cut short, malformed, or
// describe a mesh that breaks its own counts or limits.
bool receive_outcome(const ReadExactly &read, uint64_t most_bytes, ReadOutcome &outcome, Mesh &mesh,
                     MeshLimits limits = {});

} // namespace zqview

#endif
