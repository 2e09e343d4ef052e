#include "model_file.hpp"

#include "input.hpp"
#include "obj_loader.hpp"
#include "ply_loader.hpp"
#include "stl_loader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace zqview {
namespace {

bool ends_with(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<ptrdiff_t>(end.size()),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

bool starts_with_word(std::string_view text, std::string_view word) {
    size_t at = 0;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    text.remove_prefix(at);
    return text.substr(0, word.size()) == word &&
           (text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t' ||
            text[word.size()] == '\r' || text[word.size()] == '\n');
}

uint32_t declared_triangles(std::string_view start) {
    const auto *b = reinterpret_cast<const unsigned char *>(start.data() + 80);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Formats read only through a model library, by extension.
struct OtherFormat {
    const char *extension;
    const char *name;
};
constexpr OtherFormat other_formats[] = {
    {".gltf", "glTF"},   {".glb", "glTF"},      {".fbx", "FBX"},        {".3ds", "3DS"},
    {".dae", "COLLADA"}, {".blend", "Blender"}, {".x3d", "X3D"},        {".lwo", "LightWave"},
    {".off", "OFF"},     {".3mf", "3MF"},       {".ms3d", "Milkshape"}, {".x", "DirectX"},
};

const char *other_format(std::string_view start, std::string_view path) {
    if (start.substr(0, 4) == "glTF") return "glTF";
    if (start.substr(0, 18) == "Kaydara FBX Binary") return "FBX";
    for (const OtherFormat &format : other_formats)
        if (ends_with(path, format.extension)) return format.name;
    return nullptr;
}

class File {
  public:
    explicit File(const char *path)
        : fd_(std::strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC)),
          owned_(fd_ != STDIN_FILENO) {}
    ~File() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
    bool owned_;
};

bool read_obj(Input &input, Mesh &mesh, ParseError &error) {
    ObjReader reader(mesh, error);
    while (input.fill(1) > 0) {
        const std::string_view bytes = input.ready();
        if (!reader.feed(bytes)) return false;
        input.consume(bytes.size());
    }
    return reader.finish();
}

// Up to 16 MiB of the file at path, into text: 0, or the errno of what failed.
int read_small_file(const std::string &path, std::string &text) {
    const File input(path.c_str());
    int error = input.fd() < 0 ? errno : 0;
    char chunk[65536];
    while (error == 0 && text.size() < (size_t{16} << 20)) {
        const ssize_t got = read(input.fd(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    return error;
}

// The material libraries of an OBJ model at path: their Kd colours into its materials.
void read_material_libraries(const char *path, Mesh &mesh, std::vector<std::string> *warnings) {
    const std::string_view model = path;
    const size_t slash = model.rfind('/');
    const std::string folder = model == "-" || slash == std::string_view::npos
                                   ? ""
                                   : std::string(model.substr(0, slash + 1));
    for (const std::string &library : mesh.materials.libraries) {
        const std::string file = library.starts_with('/') ? library : folder + library;
        const std::string name = shown_name(file.c_str());
        std::string text;
        const int error = read_small_file(file, text);
        ParseError parse_error;
        if (error != 0) {
            if (warnings != nullptr)
                warnings->push_back(name + ": " + std::strerror(error) +
                                    "; its materials are drawn without their colours");
        } else if (!read_mtl(text, mesh.materials, parse_error) && warnings != nullptr) {
            warnings->push_back(error_message(name, parse_error) +
                                "; its materials are drawn without their colours");
        }
    }
}

} // namespace

ModelFormat detect_format(std::string_view start, std::optional<uint64_t> size,
                          std::string_view path) {
    if (starts_with_word(start.substr(0, 5), "ply") && start.size() > 3 &&
        (start[3] == '\n' || start[3] == '\r'))
        return ModelFormat::ply;
    if (start.size() >= 84) {
        const uint32_t count = declared_triangles(start);
        if (size ? *size == binary_stl_size(count)
                 : count > 0 && start.substr(0, 84).find('\0') != std::string_view::npos)
            return ModelFormat::binary_stl;
    }
    if (starts_with_word(start, "solid")) return ModelFormat::ascii_stl;
    if (ends_with(path, ".stl"))
        return size && *size >= 84 && !starts_with_word(start, "solid") ? ModelFormat::binary_stl
                                                                        : ModelFormat::ascii_stl;
    if (ends_with(path, ".ply")) return ModelFormat::ply;
    return ModelFormat::obj;
}

bool load_model(const char *path, Mesh &mesh, std::string &message,
                std::vector<std::string> *warnings) {
    try {
        const std::string name = shown_name(path);
        const File file(path);
        if (file.fd() < 0) {
            message = name + ": " + std::strerror(errno);
            return false;
        }
        struct stat status {};
        std::optional<uint64_t> size;
        if (fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode))
            size = static_cast<uint64_t>(status.st_size);
        Input input(file.fd(), size);
        input.fill(84);
        if (input.error() != 0) {
            message = name + ": " + std::strerror(input.error());
            return false;
        }
        if (const char *format = other_format(input.ready(), path)) {
            message = name + ": " + format +
                      " models are read through assimp, which this zqview was built without "
                      "(install libassimp-dev and build zqview again)";
            return false;
        }
        ParseError error;
        bool read = false;
        switch (detect_format(input.ready(), size, path)) {
        case ModelFormat::obj:
            read = read_obj(input, mesh, error);
            if (read) read_material_libraries(path, mesh, warnings);
            break;
        case ModelFormat::ascii_stl:
            read = read_ascii_stl(input, mesh, error);
            break;
        case ModelFormat::binary_stl:
            read = read_binary_stl(input, mesh, error);
            break;
        case ModelFormat::ply:
            read = read_ply(input, mesh, error);
            break;
        }
        if (input.error() != 0) {
            message = name + ": " + std::strerror(input.error());
            return false;
        }
        if (!read) message = error_message(name, error);
        return read;
    } catch (const std::bad_alloc &) {
        mesh = Mesh{};
        message = shown_name(path) + ": out of memory";
        return false;
    }
}

} // namespace zqview
