// The files assimp opens for a model: only regular ones, so that a buffer, texture or
// material named as a FIFO or a device cannot block the read, and a binary glTF's chunks
// checked against its size before assimp allocates what they declare.
#ifndef ZQVIEW_ASSIMP_FILES_HPP
#define ZQVIEW_ASSIMP_FILES_HPP

#include <assimp/DefaultIOSystem.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

// Opens regular files only. A name that is something else is refused with one warning,
// naming it as the model wrote it (the model's folder taken off the front).
class RegularFilesOnly : public Assimp::DefaultIOSystem {
  public:
    // folder: the model's, with its final '/', or "" for the current one.
    explicit RegularFilesOnly(std::string folder) : folder_(std::move(folder)) {}

    bool Exists(const char *path) const override;
    Assimp::IOStream *Open(const char *path, const char *mode = "rb") override;

    // Up to most bytes of the regular file at path, the model's folder before a relative one;
    // nothing when it is not one or cannot be read.
    std::optional<std::string> read_whole(std::string_view path, size_t most);

    const std::vector<std::string> &warnings() const { return warnings_; }

  private:
    void warn(const char *path, const char *what);

    std::string folder_;
    std::set<std::string> warned_;
    std::vector<std::string> warnings_;
};

// The folder of the model at path, with its final '/'; "" for standard input or a bare name.
std::string folder_of(std::string_view path);

// Reads bytes at an offset of a file: false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, char *into, size_t bytes)>;

// False, with reason set, for a binary glTF (its first bytes "glTF") of size bytes whose
// header declares another size or whose chunks' declared lengths run past its end; true for
// one that holds together and for anything that is not binary glTF.
bool glb_chunks_fit(uint64_t size, const ReadAt &read_at, std::string &reason);

} // namespace zqview

#endif
