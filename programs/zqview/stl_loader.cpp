#include "stl_loader.hpp"

#include "numbers.hpp"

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

uint64_t hash_of(const float xyz[3]) {
    uint64_t h = 0x9e3779b97f4a7c15U;
    for (int k = 0; k < 3; ++k) {
        h ^= bits_of(xyz[k]);
        h *= 0xff51afd7ed558ccdU;
        h ^= h >> 32;
    }
    return h;
}

bool same_place(const float *a, const float *b) {
    return bits_of(a[0]) == bits_of(b[0]) && bits_of(a[1]) == bits_of(b[1]) &&
           bits_of(a[2]) == bits_of(b[2]);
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

bool VertexWelder::grow() {
    std::vector<int32_t> grown(table_.empty() ? 1024 : 2 * table_.size(), 0);
    const size_t mask = grown.size() - 1;
    for (size_t v = 0; v < mesh_.vertex_count(); ++v) {
        size_t slot = hash_of(mesh_.vertex(static_cast<int32_t>(v))) & mask;
        while (grown[slot] != 0) slot = (slot + 1) & mask;
        grown[slot] = static_cast<int32_t>(v) + 1;
    }
    table_ = std::move(grown);
    return true;
}

bool VertexWelder::add(const float xyz[3]) {
    if (mesh_.triangles.size() % 3 == 0 && mesh_.triangle_count() >= limits_.triangles)
        return false;
    if (2 * (mesh_.vertex_count() + 1) > table_.size()) grow();
    const size_t mask = table_.size() - 1;
    size_t slot = hash_of(xyz) & mask;
    for (; table_[slot] != 0; slot = (slot + 1) & mask) {
        const int32_t index = table_[slot] - 1;
        if (same_place(mesh_.vertex(index), xyz)) {
            mesh_.triangles.push_back(index);
            return true;
        }
    }
    if (mesh_.vertex_count() >= limits_.vertices) return false;
    const auto index = static_cast<int32_t>(mesh_.vertex_count());
    mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
    table_[slot] = index + 1;
    mesh_.triangles.push_back(index);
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
        for (int corner = 0; corner < 3; ++corner) {
            float xyz[3];
            if (!word("vertex") || !numbers(xyz)) return false;
            if (!welder_.add(xyz)) return fail(limits_text(limits_));
        }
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
    return AsciiStl(input, mesh, error, limits).read();
}

bool read_binary_stl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits) {
    mesh = Mesh{};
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
        for (size_t corner = 0; corner < 3; ++corner) {
            float xyz[3];
            for (size_t k = 0; k < 3; ++k) {
                xyz[k] = little_endian_float(record + 12 + 12 * corner + 4 * k);
                if (!std::isfinite(xyz[k]))
                    return error.at_byte(input.offset() + 12 + 12 * corner + 4 * k,
                                         "a coordinate that is not a finite float");
            }
            if (!welder.add(xyz)) return error.at_byte(input.offset(), limits_text(limits));
        }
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
