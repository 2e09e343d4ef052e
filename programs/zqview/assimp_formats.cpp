#include "assimp_formats.hpp"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/importerdesc.h>

#include <exception>
#include <sstream>

namespace zqview {
namespace {

// Whether a reader of these extensions (blank-separated) reads a format the viewer reads itself.
bool read_elsewhere(const std::string &extensions) {
    std::istringstream words(extensions);
    for (std::string word; words >> word;)
        if (word == "obj" || word == "stl" || word == "ply" || word == "off") return true;
    return false;
}

} // namespace

std::string assimp_format_of(std::string_view start) {
    try {
        const Assimp::Importer importer;
        Assimp::MemoryIOSystem bytes(reinterpret_cast<const uint8_t *>(start.data()), start.size(),
                                     nullptr);
        // A name without an extension: each reader looks at the bytes alone.
        const std::string name = AI_MEMORYIO_MAGIC_FILENAME;
        for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
            const aiImporterDesc *info = importer.GetImporterInfo(i);
            const Assimp::BaseImporter *reader = importer.GetImporter(i);
            if (info == nullptr || reader == nullptr || read_elsewhere(info->mFileExtensions))
                continue;
            if (!reader->CanRead(name, &bytes, false)) continue;
            std::istringstream extensions(info->mFileExtensions);
            std::string first;
            extensions >> first;
            return first;
        }
    } catch (const std::exception &) {
        // A reader that throws on these bytes does not claim them.
    }
    return {};
}

} // namespace zqview
