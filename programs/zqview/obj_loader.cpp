// One pass over the text in memory, a line at a time: numbers are read with std::from_chars
// straight from the buffer, so nothing is copied or allocated per line besides the growth of
// the mesh itself.
#include "obj_loader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A token of a line quoted for a message: at most 40 bytes, control and non-ASCII bytes
// escaped, so that whatever the file holds reaches the terminal as plain text.
std::string quoted(std::string_view token) {
    constexpr size_t shown = 40;
    std::string text = "\"";
    for (size_t i = 0; i < token.size() && i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    if (token.size() > shown) text += "...";
    return text + "\"";
}

// The whitespace-separated tokens of one line, up to a '#' that starts a comment.
class Tokens {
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

// A coordinate as float. Read in double, so that values below float's range become 0 or
// denormal as they round, while values above it are refused like infinities.
Parsed parse_coordinate(std::string_view text, float &coordinate) {
    double value = 0;
    Parsed parsed = parse_whole(text, value);
    if (parsed == Parsed::out_of_range) {
        // Beyond double's range either way: strtod tells an underflow (0) from an overflow.
        value = std::strtod(std::string(text).c_str(), nullptr);
        parsed = Parsed::ok;
    }
    if (parsed != Parsed::ok) return parsed;
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return Parsed::out_of_range;
    coordinate = static_cast<float>(value);
    return Parsed::ok;
}

class Parser {
  public:
    Parser(Mesh &mesh, ParseError &error) : mesh_(mesh), error_(error) {}

    bool line(std::string_view text) {
        Tokens tokens(text);
        const std::string_view keyword = tokens.next();
        if (keyword == "v") return vertex(tokens);
        if (keyword == "f") return face(tokens);
        return true;
    }

    bool fail(std::string what) {
        error_.line = line_;
        error_.what = std::move(what);
        return false;
    }

    uint64_t line_ = 0;

  private:
    bool vertex(Tokens &tokens) {
        float xyz[3];
        int read = 0;
        // Past x, y, z: the weight w, or the colour some writers add; read, checked, unused.
        for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
            float value = 0;
            const Parsed parsed = parse_coordinate(token, value);
            if (parsed == Parsed::bad) return fail("bad number " + quoted(token));
            if (parsed == Parsed::out_of_range)
                return fail("coordinate " + quoted(token) + " is not a finite float");
            if (read < 3) xyz[read] = value;
            ++read;
        }
        if (read < 3)
            return fail("vertex with " + std::to_string(read) + " coordinates (3 needed)");
        if (mesh_.vertex_count() >= std::numeric_limits<uint32_t>::max())
            return fail("too many vertices");
        mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
        return true;
    }

    bool out_of_range(std::string_view index) {
        return fail("vertex index " + std::string(index) + " is out of range (" +
                    std::to_string(mesh_.vertex_count()) + " vertices so far)");
    }

    // The vertex index of one corner (i, i/t, i//n or i/t/n), counted from 0. The texture and
    // normal indices must be numbers but are not used.
    bool corner(std::string_view token, uint32_t &index) {
        int64_t number = 0;
        const char *stop = nullptr;
        const Parsed parsed = parse_prefix(token, number, stop);
        const char *end = token.data() + token.size();
        if (parsed == Parsed::bad || (stop != end && *stop != '/') ||
            (stop != end && !texture_and_normal({stop + 1, static_cast<size_t>(end - stop - 1)})))
            return fail("bad face corner " + quoted(token));
        const std::string_view position(token.data(), static_cast<size_t>(stop - token.data()));
        if (parsed == Parsed::out_of_range) return out_of_range(position);
        if (number == 0) return fail("vertex index 0 is not allowed (indices start at 1)");
        const auto count = static_cast<int64_t>(mesh_.vertex_count());
        const int64_t resolved = number > 0 ? number - 1 : count + number;
        if (resolved < 0 || resolved >= count) return out_of_range(position);
        index = static_cast<uint32_t>(resolved);
        return true;
    }

    // What follows a corner's first '/': t, t/n or /n.
    static bool texture_and_normal(std::string_view rest) {
        int64_t unused = 0;
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return parse_whole(rest, unused) != Parsed::bad;
        return (slash == 0 || parse_whole(rest.substr(0, slash), unused) != Parsed::bad) &&
               parse_whole(rest.substr(slash + 1), unused) != Parsed::bad;
    }

    bool face(Tokens &tokens) {
        uint32_t first = 0;
        uint32_t previous = 0;
        size_t corners = 0;
        const size_t start = mesh_.triangles.size();
        for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
            uint32_t index = 0;
            if (!corner(token, index)) {
                mesh_.triangles.resize(start);
                return false;
            }
            if (corners == 0) first = index;
            if (corners >= 2)
                mesh_.triangles.insert(mesh_.triangles.end(), {first, previous, index});
            previous = index;
            ++corners;
        }
        if (corners < 3)
            return fail("face with " + std::to_string(corners) + " corners (3 or more needed)");
        return true;
    }

    Mesh &mesh_;
    ParseError &error_;
};

} // namespace

bool parse_obj(std::string_view text, Mesh &mesh, ParseError &error) {
    mesh.positions.clear();
    mesh.triangles.clear();
    Parser parser(mesh, error);
    size_t at = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        ++parser.line_;
        if (!parser.line(text.substr(at, end - at))) return false;
        at = end + 1;
    }
    if (mesh.triangles.empty()) {
        if (parser.line_ == 0) parser.line_ = 1;
        return parser.fail("no faces");
    }
    return true;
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

// The whole file, read as it comes: the buffer grows with what is actually there, whatever
// size the file claims to have.
bool read_file(const char *path, std::string &text, std::string &reason) {
    const File file(path);
    if (file.fd() < 0) {
        reason = std::strerror(errno);
        return false;
    }
    text.clear();
    constexpr size_t chunk = size_t{1} << 20;
    for (;;) {
        const size_t used = text.size();
        text.resize(used + chunk);
        const ssize_t got = read(file.fd(), text.data() + used, chunk);
        const int saved = errno;
        text.resize(used + static_cast<size_t>(got > 0 ? got : 0));
        if (got == 0) return true;
        if (got < 0 && saved != EINTR) {
            reason = std::strerror(saved);
            return false;
        }
    }
}

} // namespace

bool load_obj_file(const char *path, Mesh &mesh, std::string &message) {
    try {
        std::string text;
        std::string reason;
        if (!read_file(path, text, reason)) {
            message = std::string(path) + ": " + reason;
            return false;
        }
        ParseError error;
        if (!parse_obj(text, mesh, error)) {
            message = std::string(path) + ":" + std::to_string(error.line) + ": " + error.what;
            return false;
        }
        return true;
    } catch (const std::bad_alloc &) {
        mesh = Mesh{};
        message = std::string(path) + ": out of memory";
        return false;
    }
}

} // namespace zqview
