// A mesh, its warnings or a refusal as bytes on a pipe, for a model read in another process:
// length-prefixed records, each a 4-byte tag and an 8-byte length, then its bytes. The reading
// side trusts nothing it receives: every count and index is checked before it is kept.
#ifndef ZQVIEW_MESH_RECORDS_HPP
#define ZQVIEW_MESH_RECORDS_HPP

#include "mesh.hpp"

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

// Reads the records in bytes into outcome and mesh. False, with the mesh empty, when they are
// cut short, malformed, or describe a mesh that breaks its own counts or limits.
bool receive_outcome(std::string_view bytes, ReadOutcome &outcome, Mesh &mesh,
                     MeshLimits limits = {});

} // namespace zqview

#endif
