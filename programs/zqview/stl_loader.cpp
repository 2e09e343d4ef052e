#include "stl_loader.hpp"

#include "numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zqview {
namespace {

uint32_t bits_of(float value) {
    value += 0.0f; // -0 becomes 0
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A corner's key: the bits of x, y and z, and its colour with a bit above its 24 so that no
// colour keys as none.
void key_of(const float xyz[3], const uint8_t *rgb, uint32_t key[4]) {
    for (int k = 0; k < 3; ++k) key[k] = bits_of(xyz[k]);
    key[3] = rgb == nullptr
                 ? 0
                 : uint32_t{1} << 24 | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}

uint64_t hash_of_key(const uint32_t key[4]) {
    uint64_t h = 0x9e3779b97f4a7c15U;
    for (int k = 0; k < 4; ++k) {
        h ^= key[k];
        h *= 0xff51afd7ed558ccdU;
        h ^= h >> 32;
    }
    return h;
}

uint32_t little_endian_u32(const char *bytes) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

float little_endian_float(const char *bytes) {
    const uint32_t bits = little_endian_u32(bytes);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

uint64_t VertexWelder::hash_of(int32_t vertex) const {
    const auto v = static_cast<size_t>(vertex);
    uint32_t key[4];
    key_of(mesh_.vertex(vertex), mesh_.vertex_rgb.empty() ? nullptr : &mesh_.vertex_rgb[3 * v],
           key);
    return hash_of_key(key);
}

bool VertexWelder::is_vertex(int32_t vertex, const uint32_t key[4]) const {
    const auto v = static_cast<size_t>(vertex);
    uint32_t known[4];
    key_of(mesh_.vertex(vertex), mesh_.vertex_rgb.empty() ? nullptr : &mesh_.vertex_rgb[3 * v],
           known);
    return std::equal(key, key + 4, known);
}

void VertexWelder::grow() {
    std::vector<Slot> grown(table_.empty() ? 1024 : 2 * table_.size(), Slot{});
    const size_t mask = grown.size() - 1;
    for (size_t v = 0; v < mesh_.vertex_count(); ++v) {
        const uint64_t hash = hash_of(static_cast<int32_t>(v));
        size_t at = hash & mask;
        while (grown[at].vertex != 0) at = (at + 1) & mask;
        grown[at] = {static_cast<uint32_t>(hash >> 32), static_cast<int32_t>(v) + 1};
    }
    table_ = std::move(grown);
}

// The index of the vertex of key (of hash), or of a new one: -1 past the limits.
int32_t VertexWelder::find(const uint32_t key[4], uint64_t hash) {
    Recent &recent = recent_[hash & (recent_slots - 1)];
    if (recent.vertex != 0 && std::equal(key, key + 4, recent.key)) return recent.vertex - 1;
    if (2 * (mesh_.vertex_count() + 1) > table_.size()) grow();
    const auto tag = static_cast<uint32_t>(hash >> 32);
    const size_t mask = table_.size() - 1;
    size_t at = hash & mask;
    int32_t found = -1;
    for (; table_[at].vertex != 0; at = (at + 1) & mask) {
        const Slot &slot = table_[at];
        if (slot.tag == tag && is_vertex(slot.vertex - 1, key)) {
            found = slot.vertex - 1;
            break;
        }
    }
    if (found < 0) {
        if (mesh_.vertex_count() >= limits_.vertices) return -1;
        found = static_cast<int32_t>(mesh_.vertex_count());
        float xyz[3];
        static_assert(sizeof xyz == 3 * sizeof key[0]);
        std::memcpy(xyz, key, sizeof xyz);
        mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
        if (key[3] != 0)
            mesh_.vertex_rgb.insert(mesh_.vertex_rgb.end(), {static_cast<uint8_t>(key[3] >> 16),
                                                             static_cast<uint8_t>(key[3] >> 8),
                                                             static_cast<uint8_t>(key[3])});
        table_[at] = {tag, found + 1};
    }
    recent = {{key[0], key[1], key[2], key[3]}, found + 1};
    return found;
}

bool VertexWelder::add(const float xyz[3], const uint8_t *rgb) {
    return add_corners(xyz, 1, rgb);
}

bool VertexWelder::add_corners(const float *xyz, size_t count, const uint8_t *rgb) {
    // Hashes a batch ahead, so that the slots of the corners to come are fetched from memory
    // while the ones before them are looked up.
    constexpr size_t batch = 256;
    constexpr size_t ahead = 32;
    uint32_t keys[batch][4];
    uint64_t hashes[batch];
    for (size_t start = 0; start < count; start += batch) {
        const size_t n = std::min(batch, count - start);
        for (size_t i = 0; i < n; ++i) {
            const size_t c = start + i;
            key_of(xyz + 3 * c, rgb == nullptr ? nullptr : rgb + 3 * c, keys[i]);
            hashes[i] = hash_of_key(keys[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            if (i + ahead < n && !table_.empty())
                __builtin_prefetch(&table_[hashes[i + ahead] & (table_.size() - 1)]);
            if (mesh_.triangles.size() % 3 == 0 && mesh_.triangle_count() >= limits_.triangles)
                return false;
            const int32_t vertex = find(keys[i], hashes[i]);
            if (vertex < 0) return false;
            mesh_.triangles.push_back(vertex);
        }
    }
    return true;
}

namespace {

std::string limits_text(const MeshLimits &limits) {
    return "more than " + std::to_string(limits.vertices) + " vertices or " +
           std::to_string(limits.triangles) + " triangles";
}

class AsciiStl {
  public:
    AsciiStl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits)
        : tokens_(input, 1), mesh_(mesh), error_(error), limits_(limits), welder_(mesh, limits) {}

    bool read() {
        bool solid = false;
        for (std::string_view token = next(); !token.empty(); token = next()) {
            if (!solid) {
                if (token != "solid") return expected("solid", token);
                tokens_.skip_line(); // the solid's name
                solid = true;
            } else if (token == "endsolid") {
                tokens_.skip_line();
                solid = false;
            } else if (token != "facet") {
                return expected("facet or endsolid", token);
            } else if (!facet()) {
                return false;
            }
        }
        if (stopped()) return false;
        if (solid) return fail("the file ends before endsolid");
        if (mesh_.triangles.empty()) return fail("no facets");
        return true;
    }

  private:
    std::string_view next() { return tokens_.next(); }

    // Why the tokens stopped when that was not the end of the text: sets the error.
    bool stopped() {
        if (tokens_.nul()) return !fail("a NUL byte: this is not ASCII STL");
        if (tokens_.too_long())
            return !fail("a word longer than " + std::to_string(TextTokens::max_token) + " bytes");
        return false;
    }

    bool fail(std::string what) { return error_.at_line(tokens_.line(), std::move(what)); }

    bool expected(const char *what, std::string_view found) {
        if (found.empty() && stopped()) return false;
        if (found.empty()) return fail(std::string("the file ends where ") + what + " belongs");
        return fail(std::string("expected ") + what + ", found " + echoed(found));
    }

    bool word(const char *wanted) {
        const std::string_view token = next();
        return token == wanted || expected(wanted, token);
    }

    bool numbers(float xyz[3]) {
        for (int k = 0; k < 3; ++k) {
            const std::string_view token = next();
            if (token.empty()) return expected("a number", token);
            const Parsed parsed = parse_coordinate(token, xyz[k]);
            if (parsed == Parsed::bad) return fail("bad number " + echoed(token));
            if (parsed == Parsed::out_of_range)
                return fail("coordinate " + echoed(token) + " is not a finite float");
        }
        return true;
    }

    bool facet() {
        float normal[3];
        if (!word("normal") || !numbers(normal) || !word("outer") || !word("loop")) return false;
        float corners[9];
        for (size_t corner = 0; corner < 3; ++corner)
            if (!word("vertex") || !numbers(corners + 3 * corner)) return false;
        if (!welder_.add_corners(corners, 3)) return fail(limits_text(limits_));
        return word("endloop") && word("endfacet");
    }

    TextTokens tokens_;
    Mesh &mesh_;
    ParseError &error_;
    MeshLimits limits_;
    VertexWelder welder_;
};

} // namespace

bool read_ascii_stl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits) {
    mesh = Mesh{};
    mesh.up = UpAxis::z;
    return AsciiStl(input, mesh, error, limits).read();
}

bool read_binary_stl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits) {
    mesh = Mesh{};
    mesh.up = UpAxis::z;
    if (input.fill(84) < 84)
        return error.at_byte(input.ready().size(), "the file ends within the 84-byte header");
    const uint32_t count = little_endian_u32(input.ready().data() + 80);
    input.consume(84);
    if (count == 0) return error.at_byte(80, "no triangles");
    if (count > limits.triangles)
        return error.at_byte(80, "more than " + std::to_string(limits.triangles) + " triangles");
    if (input.size() && *input.size() != binary_stl_size(count))
        return error.at_byte(80, std::to_string(count) + " triangles need " +
                                     std::to_string(binary_stl_size(count)) +
                                     " bytes; the file has " + std::to_string(*input.size()));
    // Within the file's size, so never more than the file holds.
    if (input.size()) mesh.triangles.reserve(size_t{3} * count);
    VertexWelder welder(mesh, limits);
    for (uint32_t t = 0; t < count; ++t) {
        if (input.fill(50) < 50)
            return error.at_byte(input.offset() + input.ready().size(),
                                 "the file ends within triangle " + std::to_string(t + 1) + " of " +
                                     std::to_string(count));
        const char *record = input.ready().data();
        float corners[9];
        for (size_t k = 0; k < 9; ++k) {
            corners[k] = little_endian_float(record + 12 + 4 * k);
            if (!std::isfinite(corners[k]))
                return error.at_byte(input.offset() + 12 + 4 * k,
                                     "a coordinate that is not a finite float");
        }
        if (!welder.add_corners(corners, 3))
            return error.at_byte(input.offset(), limits_text(limits));
        input.consume(50);
    }
    if (input.fill(1) > 0)
        return error.at_byte(input.offset(), "more bytes after the last of " +
                                                 std::to_string(count) + " triangles");
    return true;
}

bool parse_stl(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits) {
    Input input(bytes);
    if (bytes.size() >= 84 && bytes.size() == binary_stl_size(little_endian_u32(bytes.data() + 80)))
        return read_binary_stl(input, mesh, error, limits);
    return read_ascii_stl(input, mesh, error, limits);
}

} // namespace zqview
