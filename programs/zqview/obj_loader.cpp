// A line at a time: numbers are read with std::from_chars straight from the bytes given, so
// nothing is copied or allocated per line besides the growth of the mesh itself. Only a line
// that straddles two pieces is gathered first.
#include "obj_loader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

namespace zqview {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

enum class Parsed { ok, bad, out_of_range };

// A number at the start of text; stop is set to the first character after it.
template <typename Number>
Parsed parse_prefix(std::string_view text, Number &number, const char *&stop) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    // from_chars takes no plus sign; OBJ writers sometimes put one.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') ++begin;
    const auto result = std::from_chars(begin, end, number);
    stop = result.ptr;
    if (result.ec == std::errc::invalid_argument) return Parsed::bad;
    return result.ec == std::errc::result_out_of_range ? Parsed::out_of_range : Parsed::ok;
}

// The whole of text as one number: no blanks or other characters around it.
template <typename Number>
Parsed parse_whole(std::string_view text, Number &number) {
    const char *stop = nullptr;
    const Parsed parsed = parse_prefix(text, number, stop);
    return stop == text.data() + text.size() ? parsed : Parsed::bad;
}

// Whether a decimal number that from_chars found beyond double's range lies above it, rather
// than below it towards 0. Its magnitude is 0.d... x 10^p, d the first non-zero digit: p
// counts the digits before the point from d on, less the zeros after the point before d, plus
// the exponent. Past double's range p is above 300 or below -300, so its sign tells.
bool beyond_double_above(std::string_view text) {
    size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    int64_t power = 0;
    bool point = false;
    bool leading = true;
    for (; at < text.size() && (is_digit(text[at]) || text[at] == '.'); ++at) {
        if (text[at] == '.') {
            point = true;
        } else if (leading && text[at] == '0') {
            power -= point ? 1 : 0;
        } else {
            leading = false;
            power += point ? 0 : 1;
        }
    }
    if (at + 1 >= text.size()) return power > 0;
    std::string_view exponent = text.substr(at + 1); // past the 'e' or 'E'
    const bool negative = exponent[0] == '-';
    if (exponent[0] == '+' || negative) exponent.remove_prefix(1);
    int64_t magnitude = 0;
    const auto result =
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) return !negative;
    // power is at most the text's length, far from int64_t's limits.
    return negative ? power > magnitude : power + magnitude > 0;
}

// A coordinate as float. Read in double, so that values below float's range become 0 or
// denormal as they round, while values above it are refused like infinities.
Parsed parse_coordinate(std::string_view text, float &coordinate) {
    double value = 0;
    const Parsed parsed = parse_whole(text, value);
    if (parsed == Parsed::bad) return parsed;
    if (parsed == Parsed::out_of_range) {
        if (beyond_double_above(text)) return Parsed::out_of_range;
        value = text[0] == '-' ? -0.0 : 0.0;
    }
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return Parsed::out_of_range;
    coordinate = static_cast<float>(value);
    return Parsed::ok;
}

// What follows a corner's first '/': t, t/n or /n, which must be numbers but are not used.
bool texture_and_normal(std::string_view rest) {
    int64_t unused = 0;
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return parse_whole(rest, unused) != Parsed::bad;
    return (slash == 0 || parse_whole(rest.substr(0, slash), unused) != Parsed::bad) &&
           parse_whole(rest.substr(slash + 1), unused) != Parsed::bad;
}

} // namespace

// The whitespace-separated tokens of one line, up to a '#' that starts a comment.
class ObjReader::Tokens {
  public:
    explicit Tokens(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    // The next token, or an empty view at the end of the line or at a comment.
    std::string_view next() {
        while (at_ < end_ && is_blank(*at_)) ++at_;
        const char *start = at_;
        while (at_ < end_ && !is_blank(*at_) && *at_ != '#') ++at_;
        if (at_ < end_ && *at_ == '#') end_ = at_;
        return {start, static_cast<size_t>(at_ - start)};
    }

  private:
    const char *at_;
    const char *end_;
};

ObjReader::ObjReader(Mesh &mesh, ParseError &error, MeshLimits limits)
    : mesh_(mesh), error_(error), limits_{std::min(limits.vertices, MeshLimits{}.vertices),
                                          std::min(limits.triangles, MeshLimits{}.triangles)} {
    mesh_.positions.clear();
    mesh_.triangles.clear();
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
    if (mesh_.triangles.empty()) {
        if (line_ == 0) line_ = 1;
        return fail("no faces");
    }
    return true;
}

bool ObjReader::line(std::string_view text) {
    Tokens tokens(text);
    const std::string_view keyword = tokens.next();
    if (keyword == "v") return vertex(tokens);
    if (keyword == "f") return face(tokens);
    return true;
}

bool ObjReader::fail(std::string what) {
    error_.line = line_;
    error_.what = std::move(what);
    return false;
}

bool ObjReader::vertex(Tokens &tokens) {
    float xyz[3];
    int read = 0;
    // Past x, y, z: the weight w, or the colour some writers add; read, checked, unused.
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        float value = 0;
        const Parsed parsed = parse_coordinate(token, value);
        if (parsed == Parsed::bad) return fail("bad number " + echoed(token));
        if (parsed == Parsed::out_of_range)
            return fail("coordinate " + echoed(token) + " is not a finite float");
        if (read < 3) xyz[read] = value;
        ++read;
    }
    if (read < 3) return fail("vertex with " + std::to_string(read) + " coordinates (3 needed)");
    if (mesh_.vertex_count() >= limits_.vertices)
        return fail("more than " + std::to_string(limits_.vertices) + " vertices");
    mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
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
        }
        previous = index;
        ++corners;
    }
    if (corners < 3)
        return fail("face with " + std::to_string(corners) + " corners (3 or more needed)");
    return true;
}

bool parse_obj(std::string_view text, Mesh &mesh, ParseError &error, MeshLimits limits) {
    ObjReader reader(mesh, error, limits);
    return reader.feed(text) && reader.finish();
}

namespace {

class File {
  public:
    explicit File(const char *path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

} // namespace

bool load_obj_file(const char *path, Mesh &mesh, std::string &message) {
    const std::string name = shown_name(path);
    try {
        const File file(path);
        if (file.fd() < 0) {
            message = name + ": " + std::strerror(errno);
            return false;
        }
        ParseError error;
        ObjReader reader(mesh, error);
        std::string chunk(size_t{1} << 20, '\0');
        for (;;) {
            const ssize_t got = read(file.fd(), chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                message = name + ": " + std::strerror(errno);
                return false;
            }
            const bool parsed =
                got == 0 ? reader.finish() : reader.feed({chunk.data(), static_cast<size_t>(got)});
            if (!parsed) {
                message = name + ":" + std::to_string(error.line) + ": " + error.what;
                return false;
            }
            if (got == 0) return true;
        }
    } catch (const std::bad_alloc &) {
        mesh = Mesh{};
        message = name + ": out of memory";
        return false;
    }
}

} // namespace zqview
