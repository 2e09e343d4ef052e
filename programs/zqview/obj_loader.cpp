// A line at a time: numbers are read with std::from_chars straight from the bytes given, so
// nothing is copied or allocated per line besides the growth of the mesh itself. Only a line
// that straddles two pieces is gathered first.
#include "obj_loader.hpp"

#include "numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zqview {
namespace {

// What follows a corner's first '/': t, t/n or /n, which must be numbers but are not used.
bool texture_and_normal(std::string_view rest) {
    int64_t unused = 0;
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return parse_whole(rest, unused) != Parsed::bad;
    return (slash == 0 || parse_whole(rest.substr(0, slash), unused) != Parsed::bad) &&
           parse_whole(rest.substr(slash + 1), unused) != Parsed::bad;
}

} // namespace

ObjReader::ObjReader(Mesh &mesh, ParseError &error, MeshLimits limits)
    : mesh_(mesh), error_(error), limits_{std::min(limits.vertices, MeshLimits{}.vertices),
                                          std::min(limits.triangles, MeshLimits{}.triangles)} {
    mesh_ = Mesh{};
}

bool ObjReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        if (std::memchr(piece.data(), '\0', piece.size()) != nullptr) {
            ++line_;
            return fail("a NUL byte: this is not OBJ text");
        }
        if (newline == std::string_view::npos) {
            if (piece.size() > max_line_bytes - partial_.size()) {
                ++line_;
                return fail("a line longer than " + std::to_string(max_line_bytes) + " bytes");
            }
            partial_.append(piece);
            return true;
        }
        ++line_;
        bool parsed = false;
        if (partial_.empty()) {
            parsed = line(piece);
        } else {
            partial_.append(piece);
            parsed = line(partial_);
            partial_.clear();
        }
        if (!parsed) return false;
        bytes.remove_prefix(newline + 1);
    }
    return true;
}

bool ObjReader::finish() {
    if (!partial_.empty()) {
        ++line_;
        if (!line(partial_)) return false;
        partial_.clear();
    }
    if (mesh_.positions.empty()) {
        if (line_ == 0) line_ = 1;
        return fail("no vertices");
    }
    return true;
}

bool ObjReader::line(std::string_view text) {
    Tokens tokens(text);
    const std::string_view keyword = tokens.next();
    if (keyword == "v") return vertex(tokens);
    if (keyword == "f") return face(tokens);
    if (keyword == "l") return polyline(tokens);
    if (keyword == "usemtl") return use_material(tokens);
    if (keyword == "mtllib") {
        for (std::string_view name = tokens.next(); !name.empty(); name = tokens.next())
            mesh_.materials.libraries.emplace_back(name);
    }
    return true;
}

bool ObjReader::fail(std::string what) {
    error_.line = line_;
    error_.what = std::move(what);
    return false;
}

bool ObjReader::vertex(Tokens &tokens) {
    // Past x, y, z: the weight w, or the r, g, b colour (0 to 1) some writers add.
    float values[6];
    int read = 0;
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        float value = 0;
        const Parsed parsed = parse_coordinate(token, value);
        if (parsed == Parsed::bad) return fail("bad number " + echoed(token));
        if (parsed == Parsed::out_of_range)
            return fail("coordinate " + echoed(token) + " is not a finite float");
        if (read < 6) values[read] = value;
        ++read;
    }
    if (read < 3) return fail("vertex with " + std::to_string(read) + " coordinates (3 needed)");
    if (mesh_.vertex_count() >= limits_.vertices)
        return fail("more than " + std::to_string(limits_.vertices) + " vertices");
    if (read == 6) {
        // Vertices before the first coloured one are white.
        mesh_.vertex_rgb.resize(3 * mesh_.vertex_count(), 255);
        for (int c = 3; c < 6; ++c) mesh_.vertex_rgb.push_back(channel_byte(values[c]));
    } else if (!mesh_.vertex_rgb.empty()) {
        mesh_.vertex_rgb.insert(mesh_.vertex_rgb.end(), 3, 255);
    }
    mesh_.positions.insert(mesh_.positions.end(), values, values + 3);
    return true;
}

bool ObjReader::out_of_range(std::string_view index) {
    return fail("vertex index " + echoed_number(index) + " is out of range (" +
                std::to_string(mesh_.vertex_count()) + " vertices so far)");
}

// The vertex index of one corner (i, i/t, i//n or i/t/n), counted from 0.
bool ObjReader::corner(std::string_view token, int32_t &index) {
    int64_t number = 0;
    const char *stop = nullptr;
    const Parsed parsed = parse_prefix(token, number, stop);
    const char *end = token.data() + token.size();
    if (parsed == Parsed::bad || (stop != end && *stop != '/') ||
        (stop != end && !texture_and_normal({stop + 1, static_cast<size_t>(end - stop - 1)})))
        return fail("bad face corner " + echoed(token));
    const std::string_view position(token.data(), static_cast<size_t>(stop - token.data()));
    if (parsed == Parsed::out_of_range) return out_of_range(position);
    if (number == 0) return fail("vertex index 0 is not allowed (indices start at 1)");
    const auto count = static_cast<int64_t>(mesh_.vertex_count());
    const int64_t resolved = number > 0 ? number - 1 : count + number;
    if (resolved < 0 || resolved >= count) return out_of_range(position);
    index = static_cast<int32_t>(resolved);
    return true;
}

bool ObjReader::face(Tokens &tokens) {
    int32_t first = 0;
    int32_t previous = 0;
    size_t corners = 0;
    const size_t start = mesh_.triangles.size();
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        int32_t index = 0;
        if (!corner(token, index)) {
            mesh_.triangles.resize(start);
            return false;
        }
        if (corners == 0) first = index;
        if (corners >= 2) {
            if (mesh_.triangle_count() >= limits_.triangles) {
                mesh_.triangles.resize(start);
                return fail("more than " + std::to_string(limits_.triangles) + " triangles");
            }
            mesh_.triangles.insert(mesh_.triangles.end(), {first, previous, index});
            if (material_ >= 0 || !mesh_.materials.of_triangle.empty())
                mesh_.materials.of_triangle.resize(mesh_.triangle_count(), material_);
        }
        previous = index;
        ++corners;
    }
    if (corners < 3)
        return fail("face with " + std::to_string(corners) + " corners (3 or more needed)");
    return true;
}

bool ObjReader::polyline(Tokens &tokens) {
    const size_t start = mesh_.segments.size();
    size_t corners = 0;
    int32_t previous = 0;
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        int32_t index = 0;
        if (!corner(token, index)) {
            mesh_.segments.resize(start);
            return false;
        }
        if (corners > 0) {
            if (mesh_.segments.size() / 2 >= limits_.triangles) {
                mesh_.segments.resize(start);
                return fail("more than " + std::to_string(limits_.triangles) + " segments");
            }
            mesh_.segments.insert(mesh_.segments.end(), {previous, index});
        }
        previous = index;
        ++corners;
    }
    if (corners < 2)
        return fail("line with " + std::to_string(corners) +
                    (corners == 1 ? " corner" : " corners") + " (2 or more needed)");
    return true;
}

bool ObjReader::use_material(Tokens &tokens) {
    const std::string_view name = tokens.next();
    if (name.empty()) {
        material_ = -1; // the default material
        return true;
    }
    if (mesh_.materials.of_triangle.empty())
        mesh_.materials.of_triangle.assign(mesh_.triangle_count(), -1);
    std::vector<std::string> &names = mesh_.materials.names;
    const auto known = std::find(names.begin(), names.end(), name);
    if (known != names.end()) {
        material_ = static_cast<int32_t>(known - names.begin());
        return true;
    }
    if (names.size() >= max_materials)
        return fail("more than " + std::to_string(max_materials) + " materials");
    material_ = static_cast<int32_t>(names.size());
    names.emplace_back(name);
    mesh_.materials.colours.insert(mesh_.materials.colours.end(), {-1, -1, -1});
    return true;
}

bool read_mtl(Input &input, Materials &materials, ParseError &error) {
    int32_t current = -1;
    uint64_t line = 0;
    bool named = false;
    std::string_view text;
    bool too_long = false;
    while (input.line(text, max_line_bytes, too_long)) {
        ++line;
        if (too_long)
            return error.at_line(line,
                                 "a line longer than " + std::to_string(max_line_bytes) + " bytes");
        if (std::memchr(text.data(), '\0', text.size()) != nullptr)
            return error.at_line(line, "a NUL byte: this is not MTL text");
        ObjReader::Tokens tokens(text);
        const std::string_view keyword = tokens.next();
        if (keyword == "newmtl") {
            named = true;
            const std::string_view name = tokens.next();
            const auto known = std::find(materials.names.begin(), materials.names.end(), name);
            current = known == materials.names.end()
                          ? -1
                          : static_cast<int32_t>(known - materials.names.begin());
        } else if (keyword == "Kd" && current >= 0) {
            float rgb[3];
            for (float &channel : rgb) {
                const std::string_view token = tokens.next();
                if (parse_coordinate(token, channel) != Parsed::ok)
                    return error.at_line(line, "bad Kd colour " + echoed(token));
                channel = std::clamp(channel, 0.0f, 1.0f);
            }
            std::copy_n(rgb, 3, &materials.colours[3 * static_cast<size_t>(current)]);
        }
    }
    if (!named)
        return error.at_line(std::max<uint64_t>(line, 1), "no newmtl: this is not MTL text");
    return true;
}

bool read_mtl(std::string_view text, Materials &materials, ParseError &error) {
    Input input(text);
    return read_mtl(input, materials, error);
}

bool parse_obj(std::string_view text, Mesh &mesh, ParseError &error, MeshLimits limits) {
    ObjReader reader(mesh, error, limits);
    return reader.feed(text) && reader.finish();
}

} // namespace zqview
