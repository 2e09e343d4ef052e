#include "off_loader.hpp"

#include "line_tokens.hpp"
#include "numbers.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace zqview {
namespace {

// What an OFF header word says each vertex carries past x y z.
struct HeaderWord {
    bool texture = false;
    bool colour = false;
    bool normal = false;
    bool other_dimensions = false; // 4OFF or nOFF: not read
};

std::optional<HeaderWord> header_word(std::string_view word) {
    HeaderWord header;
    const auto take = [&word](std::string_view prefix) {
        if (!word.starts_with(prefix)) return false;
        word.remove_prefix(prefix.size());
        return true;
    };
    header.texture = take("ST");
    header.colour = take("C");
    header.normal = take("N");
    const bool four = take("4");
    const bool n = take("n");
    header.other_dimensions = four || n;
    if (word != "OFF") return std::nullopt;
    return header;
}

// The longest line read: a face of a few hundred thousand corners.
constexpr size_t longest_line = size_t{1} << 22;

// The least bytes a vertex ("0 0 0\n") and a face ("0\n") take.
constexpr uint64_t least_vertex_bytes = 6;
constexpr uint64_t least_face_bytes = 2;

bool is_whole_number(std::string_view token) {
    return token.find_first_of(".eE") == std::string_view::npos;
}

class Off {
  public:
    Off(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits)
        : input_(input), mesh_(mesh), error_(error), limits_(limits) {}

    bool read() {
        if (!next_line()) return fail("the file ends before the counts");
        if (!header() || !counts() || !vertices() || !faces()) return false;
        if (mesh_.positions.empty()) return fail("no vertices");
        return true;
    }

  private:
    bool fail(std::string what) {
        return error_.at_line(std::max<uint64_t>(line_, 1), std::move(what));
    }

    // Moves to the next line that holds a token; false at the end of the input.
    bool next_line() {
        std::string_view text;
        bool too_long = false;
        while (input_.line(text, longest_line, too_long)) {
            ++line_;
            if (too_long) {
                too_long_ = true;
                return false;
            }
            if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
                nul_ = true;
                return false;
            }
            tokens_.emplace(text);
            if (!LineTokens(text).next().empty()) return true;
        }
        return false;
    }

    // Why next_line stopped, as an error, for a file that needs more lines.
    bool ended(const std::string &where) {
        if (nul_) return fail("a NUL byte: this is not OFF text");
        if (too_long_) return fail("a line longer than " + std::to_string(longest_line) + " bytes");
        return fail("the file ends within the " + where);
    }

    bool header() {
        LineTokens peek = *tokens_;
        const auto word = header_word(peek.next());
        if (!word) return true; // the header word may be left out
        if (word->other_dimensions) return fail("OFF of 4 or n dimensions is not read");
        header_ = *word;
        tokens_ = peek;
        LineTokens rest = peek;
        const std::string_view after = rest.next();
        if (after == "BINARY") return fail("binary OFF is not read");
        if (!after.empty()) return true; // the counts follow on the header's line
        if (!next_line()) return ended("header");
        return true;
    }

    bool count(uint64_t &number, const char *what) {
        const std::string_view token = tokens_->next();
        if (parse_whole(token, number) != Parsed::ok)
            return fail(std::string("expected the number of ") + what + ", found " + echoed(token));
        return true;
    }

    bool counts() {
        if (!count(vertex_count_, "vertices") || !count(face_count_, "faces")) return false;
        if (vertex_count_ > limits_.vertices)
            return fail("more than " + std::to_string(limits_.vertices) + " vertices");
        if (face_count_ > limits_.triangles)
            return fail("more than " + std::to_string(limits_.triangles) + " faces");
        if (input_.size()) {
            const uint64_t rest = *input_.size() - input_.offset();
            if (least_vertex_bytes * vertex_count_ + least_face_bytes * face_count_ > rest)
                return fail(std::to_string(vertex_count_) + " vertices and " +
                            std::to_string(face_count_) + " faces need more than the " +
                            std::to_string(rest) + " bytes after the counts");
            reserve_values(mesh_.positions, 3 * vertex_count_);
            reserve_values(mesh_.triangles, 3 * face_count_);
            if (header_.colour) reserve_values(mesh_.vertex_rgb, 3 * vertex_count_);
        }
        return true;
    }

    // Passes over n numbers of a vertex; false when the line has fewer.
    bool skip_numbers(int n) {
        for (int k = 0; k < n; ++k)
            if (tokens_->next().empty()) return fail("a vertex with too few numbers");
        return true;
    }

    // A colour of 3 or 4 numbers from the line's tokens, into rgb.
    bool colour(std::string_view first, uint8_t rgb[3]) {
        std::string_view channels[3] = {first, tokens_->next(), tokens_->next()};
        double values[3];
        bool bytes = true;
        bool above_one = false;
        for (int c = 0; c < 3; ++c) {
            if (parse_whole(channels[c], values[c]) != Parsed::ok)
                return fail("bad colour " + echoed(channels[c]));
            bytes = bytes && is_whole_number(channels[c]);
            above_one = above_one || values[c] > 1;
        }
        for (int c = 0; c < 3; ++c)
            rgb[c] = bytes && above_one ? static_cast<uint8_t>(std::clamp(values[c], 0.0, 255.0))
                                        : channel_byte(values[c]);
        return true;
    }

    bool vertices() {
        for (uint64_t v = 0; v < vertex_count_; ++v) {
            if (!next_line()) return ended("vertices");
            float xyz[3];
            for (float &coordinate : xyz) {
                const std::string_view token = tokens_->next();
                if (token.empty()) return fail("a vertex with too few numbers");
                const Parsed parsed = parse_coordinate(token, coordinate);
                if (parsed == Parsed::bad) return fail("bad number " + echoed(token));
                if (parsed == Parsed::out_of_range)
                    return fail("coordinate " + echoed(token) + " is not a finite float");
            }
            mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
            if (header_.normal && !skip_numbers(3)) return false;
            if (header_.colour) {
                uint8_t rgb[3];
                if (!colour(tokens_->next(), rgb)) return false;
                mesh_.vertex_rgb.insert(mesh_.vertex_rgb.end(), rgb, rgb + 3);
            }
        }
        return true;
    }

    bool faces() {
        for (uint64_t f = 0; f < face_count_; ++f) {
            if (!next_line()) return ended("faces");
            if (!face()) return false;
        }
        return true;
    }

    bool corner(int32_t &index) {
        const std::string_view token = tokens_->next();
        int64_t number = 0;
        if (token.empty()) return fail("a face with fewer indices than it declares");
        if (parse_whole(token, number) == Parsed::bad) return fail("bad index " + echoed(token));
        if (number < 0 || static_cast<uint64_t>(number) >= vertex_count_)
            return fail("vertex index " + echoed_number(token) + " is out of range (" +
                        std::to_string(vertex_count_) + " vertices)");
        index = static_cast<int32_t>(number);
        return true;
    }

    bool face() {
        uint64_t corners = 0;
        const std::string_view declared = tokens_->next();
        if (parse_whole(declared, corners) != Parsed::ok)
            return fail("bad number of corners " + echoed(declared));
        const size_t first_triangle = mesh_.triangle_count();
        FaceFan fan(mesh_, corners);
        for (uint64_t k = 0; k < corners; ++k) {
            int32_t index = 0;
            if (!corner(index)) return false;
            if (!fan.add(index, limits_.triangles))
                return fail("more than " + std::to_string(limits_.triangles) + " triangles");
        }
        return face_colour(first_triangle);
    }

    // The colour after a face's indices, for its triangles; those of faces without one are
    // white once any face has one.
    bool face_colour(size_t first_triangle) {
        const std::string_view first = tokens_->next();
        LineTokens rest = *tokens_;
        const bool coloured = !first.empty() && !rest.next().empty();
        uint8_t rgb[3] = {255, 255, 255};
        if (coloured && !colour(first, rgb)) return false;
        if (!coloured && mesh_.face_rgb.empty()) return true;
        mesh_.face_rgb.resize(3 * first_triangle, 255);
        for (size_t t = first_triangle; t < mesh_.triangle_count(); ++t)
            mesh_.face_rgb.insert(mesh_.face_rgb.end(), rgb, rgb + 3);
        return true;
    }

    Input &input_;
    Mesh &mesh_;
    ParseError &error_;
    MeshLimits limits_;
    HeaderWord header_;
    std::optional<LineTokens> tokens_; // of the current line
    uint64_t line_ = 0;
    bool nul_ = false;
    bool too_long_ = false;
    uint64_t vertex_count_ = 0;
    uint64_t face_count_ = 0;
};

} // namespace

bool starts_like_off(std::string_view text) {
    while (!text.empty()) {
        const size_t newline = std::min(text.find('\n'), text.size());
        LineTokens tokens(text.substr(0, newline));
        const std::string_view word = tokens.next();
        if (!word.empty()) return header_word(word).has_value();
        text.remove_prefix(std::min(newline + 1, text.size()));
    }
    return false;
}

bool read_off(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits) {
    mesh = Mesh{};
    return Off(input, mesh, error, limits).read();
}

bool parse_off(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits) {
    Input input(bytes);
    return read_off(input, mesh, error, limits);
}

} // namespace zqview
