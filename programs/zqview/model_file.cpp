#include "model_file.hpp"

#include "colour_groups.hpp"
#include "input.hpp"
#ifdef ZQ_HAVE_ASSIMP
#include "assimp_formats.hpp"
#include "assimp_loader.hpp"
#endif
#include "line_tokens.hpp"
#include "obj_loader.hpp"
#include "off_loader.hpp"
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

// Setting bit 0x20 folds ASCII upper case to lower and leaves digits and the dot as they are, so
// "PART.STL" ends with ".stl" and ".3DS" matches ".3ds".
bool ends_with(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<ptrdiff_t>(end.size()),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

// Leading blanks and line breaks are skipped, and the word must end at one of them or at the end
// of text: "solid cube" starts with the word "solid", "solidify" does not.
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

// Needs at least 84 bytes: a binary STL has an 80-byte header, then the count, little-endian.
// Bytes 0C 00 00 00 give 12. Each byte is widened before its shift, so that the top one cannot run
// into a sign bit.
uint32_t declared_triangles(std::string_view start) {
    const auto *b = reinterpret_cast<const unsigned char *>(start.data() + 80);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Formats read only through a model library: their usual extension and name.
struct OtherFormat {
    // With its dot, since it is compared with the end of a path. An empty one means that assimp is
    // to tell the format from the path.
    const char *extension;
    const char *name;
};
constexpr OtherFormat gltf_binary{".glb", "glTF"};
constexpr OtherFormat gltf_text{".gltf", "glTF"};
constexpr OtherFormat fbx{".fbx", "FBX"};
constexpr OtherFormat collada{".dae", "COLLADA"};
constexpr OtherFormat x3d{".x3d", "X3D"};
constexpr OtherFormat studio_3ds{".3ds", "3DS"};
constexpr OtherFormat other_formats[] = {
    gltf_text,
    gltf_binary,
    fbx,
    studio_3ds,
    collada,
    {".blend", "Blender"},
    x3d,
    {".lwo", "LightWave"},
    {".3mf", "3MF"},
    {".ms3d", "Milkshape"},
    {".x", "DirectX"},
};

// Formats no reader of the viewer's reads, as their extension names them.
constexpr OtherFormat unread_formats[] = {
    {".wrl", "VRML"},      {".x3dv", "X3D in VRML's encoding"},
    {".max", "3ds Max"},   {".jt", "JT"},
    {".m3d", "Model 3D"},  {".skp", "SketchUp"},
    {".c4d", "Cinema 4D"}, {".ma", "Maya"},
    {".mb", "Maya"},       {".usdz", "USD"},
    {".a3d", "Model 3D"},  {".mtl", "an OBJ model's material library"},
};

// Files that are not models at all, or models no reader of the viewer's reads, as their
// first bytes tell.
struct Signature {
    std::string_view start;
    const char *name;
};
constexpr Signature unread_signatures[] = {
    {"#VRML", "VRML"},
    {"#X3D", "X3D in VRML's encoding"},
    {"3DMO", "Model 3D"},
    {"3dmodel", "Model 3D"},
    {"\x89PNG", "a PNG image"},
    {"\xFF\xD8\xFF", "a JPEG image"},
    {"\x7F"
     "ELF",
     "a program"},
};

// A 3DS file is one chunk, 0x4D4D, whose length is the file's.
bool is_3ds(std::string_view start, std::optional<uint64_t> size) {
    if (start.size() < 6 || start.substr(0, 2) != "MM") return false;
    const auto *b = reinterpret_cast<const unsigned char *>(start.data() + 2);
    const uint32_t length =
        uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    // A pipe has no size to compare with, so there the length need only cover the chunk's own
    // header of 6 bytes: a 2-byte identifier and a 4-byte length.
    return size ? *size == length : length >= 6;
}

// The text past a byte order mark and blanks.
std::string_view past_blanks(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
    return text;
}

bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

// XML whose root element is named root, after an XML declaration and comments.
bool is_xml_of(std::string_view start, std::string_view root) {
    return past_blanks(start).starts_with("<") && contains(start, root);
}

// glTF is a JSON object with an "asset"; some writers put it after the other members.
bool is_gltf_text(std::string_view start) {
    return past_blanks(start).starts_with("{") &&
           (contains(start, "\"asset\"") || contains(start, "\"accessors\"") ||
            contains(start, "\"bufferViews\""));
}

bool is_fbx_text(std::string_view start) {
    return past_blanks(start).starts_with("; FBX") || contains(start, "FBXHeaderExtension:");
}

std::optional<OtherFormat> other_format_by_content(std::string_view start,
                                                   std::optional<uint64_t> size) {
    if (start.starts_with("glTF")) return gltf_binary;
    if (is_gltf_text(start)) return gltf_text;
    if (start.starts_with("Kaydara FBX Binary") || is_fbx_text(start)) return fbx;
    if (is_xml_of(start, "<COLLADA")) return collada;
    if (is_xml_of(start, "<X3D")) return x3d;
    if (is_3ds(start, size)) return studio_3ds;
    return std::nullopt;
}

// A zip archive is told only when neither its content nor its extension says more: 3MF, AMF
// and COLLADA's .zae are zip archives too.
constexpr Signature zip_archive{"PK\x03\x04", "a zip archive"};

const char *unread_format_by_content(std::string_view start) {
    for (const Signature &signature : unread_signatures)
        if (start.starts_with(signature.start)) return signature.name;
    return nullptr;
}

// The format other than OBJ, STL, PLY and OFF that path's extension names, if any: one of the
// table's, or, with assimp, any it reads (then with no name of its own).
std::optional<OtherFormat> other_format_by_extension(std::string_view path) {
    for (const OtherFormat &format : other_formats)
        if (ends_with(path, format.extension)) return format;
#ifdef ZQ_HAVE_ASSIMP
    if (path != "-" && assimp_reads_extension(path)) return OtherFormat{"", ""};
#endif
    return std::nullopt;
}

// What the first statements of a text say of it being OBJ.
enum class ObjText { yes, no, undecided };

bool is_obj_keyword(std::string_view word) {
    static constexpr std::string_view keywords[] = {
        "v",    "vt",         "vn",        "vp",     "f",      "l",      "p",        "g",
        "o",    "s",          "mg",        "usemtl", "mtllib", "usemap", "maplib",   "cstype",
        "deg",  "bmat",       "step",      "curv",   "curv2",  "surf",   "parm",     "trim",
        "hole", "scrv",       "sp",        "end",    "con",    "bevel",  "c_interp", "d_interp",
        "lod",  "shadow_obj", "trace_obj", "ctech",  "stech",  "call",   "csh"};
    return std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
}

// The statements that tell OBJ text: a vertex, a face, an object or a material. The others
// OBJ has are short words that other formats use as well (NFF's `s` sphere, `p` polygon).
bool tells_obj(std::string_view keyword) {
    static constexpr std::string_view telling[] = {"v", "vt", "vn",     "f",
                                                   "o", "g",  "usemtl", "mtllib"};
    return std::find(std::begin(telling), std::end(telling), keyword) != std::end(telling);
}

// Whether start (its whole text when whole) is OBJ: its statements OBJ's up to the first that
// tells OBJ, which must parse as OBJ. A line cut by the end of start tells nothing; a NUL byte,
// that it is not text; a whole text without such a statement is not OBJ.
ObjText obj_text(std::string_view start, bool whole) {
    if (contains(start, std::string_view("\0", 1))) return ObjText::no;
    size_t at = 0;
    while (at < start.size()) {
        const size_t newline = start.find('\n', at);
        if (newline == std::string_view::npos && !whole) return ObjText::undecided;
        const size_t end = std::min(newline, start.size());
        const std::string_view keyword = LineTokens(start.substr(at, end - at)).next();
        at = end + 1;
        if (keyword.empty()) continue;
        if (!is_obj_keyword(keyword)) return ObjText::no;
        if (!tells_obj(keyword)) continue;
        Mesh scratch;
        ParseError error;
        ObjReader reader(scratch, error);
        return reader.feed(start.substr(0, std::min(at, start.size()))) ? ObjText::yes
                                                                        : ObjText::no;
    }
    return whole ? ObjText::no : ObjText::undecided;
}

class File {
  public:
    // fd_ is declared before owned_ and so is set first, which owned_ relies on. A failed open
    // leaves fd_ at -1 and errno set for the caller to report.
    explicit File(const char *path)
        : fd_(std::strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC)),
          owned_(fd_ != STDIN_FILENO) {}
    ~File() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
    bool owned_;
};

bool read_obj(Input &input, Mesh &mesh, ParseError &error) {
    ObjReader reader(mesh, error);
    // The loop ends at a read error as well as at the end of the input, so finish() may accept a
    // model that was cut short; load_model therefore looks at input.error() before it trusts the
    // result.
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
    if (starts_like_off(start)) return ModelFormat::off;
    return std::nullopt;
}

DetectedFormat detected(ModelFormat format, std::string name = "") {
    return {format, std::move(name), ""};
}

DetectedFormat other(const OtherFormat &format) {
    return {ModelFormat::other, format.name,
            format.extension[0] == '.' ? format.extension + 1 : ""};
}

// The format as the first bytes of a file tell it, when they do.
std::optional<DetectedFormat> format_by_content(std::string_view start,
                                                std::optional<uint64_t> size, bool whole) {
    if (const auto native = native_format_by_content(start, size)) return detected(*native);
    if (const auto format = other_format_by_content(start, size)) return other(*format);
    if (const char *name = unread_format_by_content(start))
        return detected(ModelFormat::unknown, name);
    if (obj_text(start, whole) == ObjText::yes) return detected(ModelFormat::obj);
    return std::nullopt;
}

// The format as path's extension tells it, else OBJ for text that may be OBJ.
DetectedFormat format_by_extension(std::string_view start, std::optional<uint64_t> size,
                                   std::string_view path, bool whole) {
    if (ends_with(path, ".obj")) return detected(ModelFormat::obj);
    if (ends_with(path, ".stl"))
        return detected(size && *size >= 84 && !starts_with_word(start, "solid")
                            ? ModelFormat::binary_stl
                            : ModelFormat::ascii_stl);
    if (ends_with(path, ".ply")) return detected(ModelFormat::ply);
    if (ends_with(path, ".off")) return detected(ModelFormat::off);
    if (const auto format = other_format_by_extension(path)) return other(*format);
    for (const OtherFormat &format : unread_formats)
        if (ends_with(path, format.extension)) return detected(ModelFormat::unknown, format.name);
    if (start.starts_with(zip_archive.start))
        return detected(ModelFormat::unknown, zip_archive.name);
    if (obj_text(start, whole) == ObjText::undecided) return detected(ModelFormat::obj);
    return detected(ModelFormat::unknown);
}

#ifdef ZQ_HAVE_ASSIMP
// All of input, into bytes.
bool read_all(Input &input, std::string &bytes, std::string &reason) {
    while (input.fill(1) > 0) {
        bytes += input.ready();
        input.consume(input.ready().size());
    }
    if (input.error() == 0) return true;
    reason = std::strerror(input.error());
    return false;
}
#endif

// A model in a format read through assimp; without it, the refusal that names the format.
// assimp reads a file itself when its extension is its format's, or when only assimp's own
// telling knows the format, so that it finds the files the model refers to; it is handed the
// bytes, with the format, when the viewer's telling of the content differs from the name.
bool read_other_format([[maybe_unused]] const char *path, [[maybe_unused]] Input &input,
                       const DetectedFormat &format, [[maybe_unused]] Mesh &mesh,
                       std::string &reason, [[maybe_unused]] std::vector<std::string> *warnings) {
#ifdef ZQ_HAVE_ASSIMP
    if (std::strcmp(path, "-") != 0 &&
        (format.extension.empty() || ends_with(path, "." + format.extension)))
        return read_with_assimp(path, mesh, reason, warnings);
    std::string bytes;
    if (!read_all(input, bytes, reason)) return false;
    return read_with_assimp(bytes, format.extension.c_str(), mesh, reason, warnings);
#else
    reason = format.name + " models are read through assimp, which this zqview was built without "
                           "(install libassimp-dev and build zqview again)";
    return false;
#endif
}

// The refusal of a file in no format the viewer reads.
std::string unread_format(const DetectedFormat &format) {
    std::string reason = "not a model format zqview reads";
    if (!format.name.empty()) reason += " (it looks like " + format.name + ")";
    return reason;
}

bool read_native(const char *path, Input &input, ModelFormat format, Mesh &mesh, ParseError &error,
                 std::vector<ParseError> &notes, std::vector<std::string> *warnings) {
    switch (format) {
    case ModelFormat::obj:
        if (!read_obj(input, mesh, error)) return false;
        read_material_libraries(path, mesh, warnings);
        return true;
    case ModelFormat::ascii_stl:
        return read_ascii_stl(input, mesh, error);
    case ModelFormat::binary_stl:
        return read_binary_stl(input, mesh, error);
    case ModelFormat::ply:
        return read_ply(input, mesh, error, {}, &notes);
    case ModelFormat::off:
        return read_off(input, mesh, error);
    case ModelFormat::other:
    case ModelFormat::unknown:
        break;
    }
    return false;
}

// The bytes that tell a format: enough for an XML declaration and a comment or two, or a
// JSON object's first members, and the first statement of a text after a few comments.
constexpr size_t sniff_bytes = 4096;

} // namespace

// Settled by the same macro as read_other_format, so the answer agrees with what load_model can
// do.
bool reads_other_formats() {
#ifdef ZQ_HAVE_ASSIMP
    return true;
#else
    return false;
#endif
}

DetectedFormat detect_format(std::string_view start, std::optional<uint64_t> size,
                             std::string_view path) {
    const bool whole = size && start.size() >= *size;
    if (auto format = format_by_content(start, size, whole)) return *format;
    return format_by_extension(start, size, path, whole);
}

namespace {

// The format of the file being read from input, named path: by its first bytes, then (with
// assimp) by assimp's readers, then by its extension. 84 bytes tell most formats; only what
// they leave untold waits for more, so that a pipe is read no further than its first bad line
// needs. A read that fails leaves its error in input.
DetectedFormat format_of_file(const char *path, Input &input, std::optional<uint64_t> size) {
    input.fill(84);
    if (auto format = format_by_content(input.ready(), size, false)) return *format;
    const bool whole = input.fill(sniff_bytes) < sniff_bytes;
    if (auto format = format_by_content(input.ready(), size, whole)) return *format;
#ifdef ZQ_HAVE_ASSIMP
    const std::string extension = assimp_format_of(input.ready());
    // Read from its file, assimp tells the format again by itself.
    if (!extension.empty())
        return {ModelFormat::other, "", std::strcmp(path, "-") == 0 ? extension : ""};
#endif
    return format_by_extension(input.ready(), size, path, whole);
}

// Reads the model in the format told; false with message set ("NAME: ...").
bool read_model(const char *path, const std::string &name, Input &input,
                const DetectedFormat &format, Mesh &mesh, std::string &message,
                std::vector<std::string> *warnings) {
    if (format.format == ModelFormat::unknown) {
        message = name + ": " + unread_format(format);
        return false;
    }
    if (format.format == ModelFormat::other) {
        std::string reason;
        if (read_other_format(path, input, format, mesh, reason, warnings)) return true;
        message = name + ": " + reason;
        return false;
    }
    ParseError error;
    std::vector<ParseError> notes;
    const bool read = read_native(path, input, format.format, mesh, error, notes, warnings);
    if (input.error() != 0) {
        message = name + ": " + std::strerror(input.error());
        return false;
    }
    if (!read) {
        message = error_message(name, error);
        return false;
    }
    if (warnings != nullptr)
        for (const ParseError &note : notes) warnings->push_back(error_message(name, note));
    return true;
}

} // namespace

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
        const DetectedFormat format = format_of_file(path, input, size);
        if (input.error() != 0) {
            message = name + ": " + std::strerror(input.error());
            return false;
        }
        if (!read_model(path, name, input, format, mesh, message, warnings)) return false;
        group_colours(mesh);
        return true;
    } catch (const std::bad_alloc &) {
        mesh = Mesh{};
        message = shown_name(path) + ": out of memory";
        return false;
    }
}

} // namespace zqview
