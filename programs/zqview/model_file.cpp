#include "model_file.hpp"

#include "colour_groups.hpp"
#include "input.hpp"
#ifdef ZQ_HAVE_ASSIMP
#include "assimp_loader.hpp"
#endif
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

// Formats read only through a model library: their name and usual extension.
struct OtherFormat {
    const char *extension;
    const char *name;
};
constexpr OtherFormat gltf_binary{".glb", "glTF"};
constexpr OtherFormat fbx_binary{".fbx", "FBX"};
constexpr OtherFormat collada{".dae", "COLLADA"};
constexpr OtherFormat studio_3ds{".3ds", "3DS"};
constexpr OtherFormat other_formats[] = {
    {".gltf", "glTF"},
    gltf_binary,
    fbx_binary,
    studio_3ds,
    collada,
    {".blend", "Blender"},
    {".x3d", "X3D"},
    {".lwo", "LightWave"},
    {".off", "OFF"},
    {".3mf", "3MF"},
    {".ms3d", "Milkshape"},
    {".x", "DirectX"},
};

// A 3DS file is one chunk, 0x4D4D, whose length is the file's.
bool is_3ds(std::string_view start, std::optional<uint64_t> size) {
    if (start.size() < 6 || start.substr(0, 2) != "MM") return false;
    const auto *b = reinterpret_cast<const unsigned char *>(start.data() + 2);
    const uint32_t length =
        uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return size ? *size == length : length >= 6;
}

std::string_view without_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

bool looks_like_xml(std::string_view start) {
    return without_byte_order_mark(start).starts_with("<");
}

// COLLADA is XML whose root element is <COLLADA, after an XML declaration and comments.
bool is_collada(std::string_view start) {
    return looks_like_xml(start) && start.find("<COLLADA") != std::string_view::npos;
}

const OtherFormat *other_format_by_content(std::string_view start, std::optional<uint64_t> size) {
    if (start.starts_with("glTF")) return &gltf_binary;
    if (start.starts_with("Kaydara FBX Binary")) return &fbx_binary;
    if (is_collada(start)) return &collada;
    if (is_3ds(start, size)) return &studio_3ds;
    return nullptr;
}

// The format other than OBJ, STL and PLY that path's extension names, if any: one of the
// table's, or, with assimp, any it reads (then with no name of its own).
std::optional<OtherFormat> other_format_by_extension(std::string_view path) {
    for (const OtherFormat &format : other_formats)
        if (ends_with(path, format.extension)) return format;
#ifdef ZQ_HAVE_ASSIMP
    const bool native_extension =
        ends_with(path, ".obj") || ends_with(path, ".stl") || ends_with(path, ".ply");
    if (path != "-" && !native_extension && assimp_reads_extension(path))
        return OtherFormat{"", ""};
#endif
    return std::nullopt;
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

// A file a model names, opened only when it is a regular file: a FIFO, a terminal or a device
// would block or never end. 0, or the errno of what failed (EINVAL for another kind of file).
int open_regular_file(const std::string &path, int &fd, uint64_t &size) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        close(fd);
        fd = -1;
        return S_ISREG(status.st_mode) ? error : EINVAL;
    }
    size = static_cast<uint64_t>(status.st_size);
    return 0;
}

// The material libraries of an OBJ model at path: their Kd colours into its materials.
void read_material_libraries(const char *path, Mesh &mesh, std::vector<std::string> *warnings) {
    const std::string_view model = path;
    const size_t slash = model.rfind('/');
    const std::string folder = model == "-" || slash == std::string_view::npos
                                   ? ""
                                   : std::string(model.substr(0, slash + 1));
    const auto warn = [warnings](const std::string &what) {
        if (warnings != nullptr)
            warnings->push_back(what + "; its materials are drawn without their colours");
    };
    for (const std::string &library : mesh.materials.libraries) {
        const std::string name = shown_name(library.c_str());
        int fd = -1;
        uint64_t size = 0;
        const int error =
            open_regular_file(library.starts_with('/') ? library : folder + library, fd, size);
        if (error == EINVAL) {
            warn(name + ": not a regular file");
            continue;
        }
        if (error != 0) {
            warn(name + ": " + std::strerror(error));
            continue;
        }
        Input input(fd, size);
        ParseError parse_error;
        const bool read = read_mtl(input, mesh.materials, parse_error);
        close(fd);
        if (input.error() != 0)
            warn(name + ": " + std::strerror(input.error()));
        else if (!read)
            warn(error_message(name, parse_error));
    }
}

std::optional<ModelFormat> native_format_by_content(std::string_view start,
                                                    std::optional<uint64_t> size) {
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
    return std::nullopt;
}

// The bytes COLLADA is told by: enough for an XML declaration and a comment or two.
constexpr size_t xml_sniff_bytes = 512;

// A model in a format read through assimp; without it, the refusal that names the format.
// assimp reads a file itself when its extension is its format's, so that it finds the files
// the model refers to; it is handed the bytes, with the format, when only the content tells it.
bool read_other_format([[maybe_unused]] const char *path, [[maybe_unused]] Input &input,
                       const OtherFormat &format, [[maybe_unused]] Mesh &mesh, std::string &reason,
                       [[maybe_unused]] std::vector<std::string> *warnings) {
#ifdef ZQ_HAVE_ASSIMP
    if (std::strcmp(path, "-") != 0 &&
        (format.extension[0] == '\0' || ends_with(path, format.extension)))
        return read_with_assimp(path, mesh, reason, warnings);
    std::string bytes;
    while (input.fill(1) > 0) {
        bytes += input.ready();
        input.consume(input.ready().size());
    }
    if (input.error() != 0) {
        reason = std::strerror(input.error());
        return false;
    }
    return read_with_assimp(bytes, format.extension + 1, mesh, reason, warnings);
#else
    reason = std::string(format.name) +
             " models are read through assimp, which this zqview was built without "
             "(install libassimp-dev and build zqview again)";
    return false;
#endif
}

} // namespace

bool reads_other_formats() {
#ifdef ZQ_HAVE_ASSIMP
    return true;
#else
    return false;
#endif
}

ModelFormat detect_format(std::string_view start, std::optional<uint64_t> size,
                          std::string_view path) {
    if (const auto format = native_format_by_content(start, size)) return *format;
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
        // 84 bytes tell every format but COLLADA, whose root element may come later: only XML
        // waits for more, so that a pipe is read no further than its first bad line needs.
        input.fill(84);
        if (looks_like_xml(input.ready())) input.fill(xml_sniff_bytes);
        if (input.error() != 0) {
            message = name + ": " + std::strerror(input.error());
            return false;
        }
        std::optional<OtherFormat> other;
        if (const OtherFormat *format = other_format_by_content(input.ready(), size))
            other = *format;
        else if (!native_format_by_content(input.ready(), size))
            other = other_format_by_extension(path);
        if (other) {
            std::string reason;
            if (read_other_format(path, input, *other, mesh, reason, warnings)) {
                group_colours(mesh);
                return true;
            }
            message = name + ": " + reason;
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
        if (!read) {
            message = error_message(name, error);
            return false;
        }
        group_colours(mesh);
        return true;
    } catch (const std::bad_alloc &) {
        mesh = Mesh{};
        message = shown_name(path) + ": out of memory";
        return false;
    }
}

} // namespace zqview
