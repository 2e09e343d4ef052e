#include "assimp_loader.hpp"

#include "assimp_files.hpp"
#include "assimp_scene.hpp"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zqview {
namespace {

// Triangles only, checked: the viewer computes its own normals and keeps the vertices assimp
// gives. assimp's validation refuses indices out of range and broken arrays it can see; the
// gatherer checks what it leaves (null children, null meshes).
constexpr unsigned post_processing = aiProcess_Triangulate | aiProcess_ValidateDataStructure;

// What assimp said, as one line: its first, quoted and cut as every echo of a file is.
std::string refusal(std::string_view said) {
    said = said.substr(0, said.find('\n'));
    return "assimp cannot read it: " + echoed(said.empty() ? "no reason given" : said);
}

std::string lower_extension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "";
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Reads with assimp here, in the child process: read asks the importer for the scene.
template <typename Read>
ReadOutcome read_here(Read read, const std::string &folder, std::string extension, Mesh &mesh,
                      MeshLimits limits) {
    ReadOutcome outcome;
    // Left to the end of the child process, which drops its memory at once: freeing a scene
    // of millions of vertices piece by piece would only hold the mesh back.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): see above
    Assimp::Importer &importer = *new Assimp::Importer;
    auto *files = new RegularFilesOnly(folder);
    importer.SetIOHandler(files); // the importer owns it from here
    try {
        const aiScene *scene = read(importer);
        if (scene == nullptr) {
            outcome.reason = refusal(importer.GetErrorString());
        } else {
            const SceneSource source{std::move(extension), files};
            outcome.read = gather_scene(*scene, source, mesh, outcome.reason, limits);
        }
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        mesh = Mesh{};
        outcome.read = false;
        outcome.reason = refusal(error.what());
    }
    outcome.warnings = files->warnings();
    return outcome;
}

bool finish(const ReadOutcome &outcome, std::string &reason, std::vector<std::string> *warnings) {
    if (warnings != nullptr)
        warnings->insert(warnings->end(), outcome.warnings.begin(), outcome.warnings.end());
    reason = outcome.read ? "" : outcome.reason;
    return outcome.read;
}

// A binary glTF's chunks checked against the size of the file at path, before assimp reads it.
bool glb_file_fits(const char *path, std::string &reason) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true; // assimp says why
    struct stat status {};
    bool fits = true;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        fits = glb_chunks_fit(
            static_cast<uint64_t>(status.st_size),
            [fd](uint64_t offset, char *into, size_t bytes) {
                return pread(fd, into, bytes, static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes);
            },
            reason);
    close(fd);
    return fits;
}

} // namespace

bool assimp_reads_extension(std::string_view path) {
    const std::string extension = lower_extension(path);
    if (extension.empty()) return false;
    const Assimp::Importer importer;
    return importer.IsExtensionSupported("." + extension);
}

bool read_with_assimp(const char *path, Mesh &mesh, std::string &reason,
                      std::vector<std::string> *warnings, MeshLimits limits) {
    mesh = Mesh{};
    if (!glb_file_fits(path, reason)) return false;
    const std::string folder = folder_of(path);
    const std::string extension = lower_extension(path);
    const ReadOutcome outcome = read_isolated(
        [&](Mesh &read) {
            return read_here(
                [path](Assimp::Importer &importer) {
                    return importer.ReadFile(path, post_processing);
                },
                folder, extension, read, limits);
        },
        read_caps(), "assimp", mesh, limits);
    return finish(outcome, reason, warnings);
}

bool read_with_assimp(std::string_view bytes, const char *hint, Mesh &mesh, std::string &reason,
                      std::vector<std::string> *warnings, MeshLimits limits) {
    mesh = Mesh{};
    const bool fits = glb_chunks_fit(
        bytes.size(),
        [bytes](uint64_t offset, char *into, size_t count) {
            if (offset > bytes.size() || count > bytes.size() - offset) return false;
            std::memcpy(into, bytes.data() + offset, count);
            return true;
        },
        reason);
    if (!fits) return false;
    const ReadOutcome outcome = read_isolated(
        [&](Mesh &read) {
            return read_here(
                [&](Assimp::Importer &importer) {
                    return importer.ReadFileFromMemory(bytes.data(), bytes.size(), post_processing,
                                                       hint);
                },
                "", hint, read, limits);
        },
        read_caps(), "assimp", mesh, limits);
    return finish(outcome, reason, warnings);
}

} // namespace zqview
