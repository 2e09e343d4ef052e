#include "ply_loader.hpp"

#include "numbers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace zqview {
namespace {

enum class Type { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

struct TypeName {
    const char *name;
    Type type;
};
// Each type has two spellings, both found in files, and they lead to the same Type. The match is
// exact, so Float or INT is an unknown type.
constexpr std::array<TypeName, 16> type_names = {{
    {"char", Type::int8},
    {"int8", Type::int8},
    {"uchar", Type::uint8},
    {"uint8", Type::uint8},
    {"short", Type::int16},
    {"int16", Type::int16},
    {"ushort", Type::uint16},
    {"uint16", Type::uint16},
    {"int", Type::int32},
    {"int32", Type::int32},
    {"uint", Type::uint32},
    {"uint32", Type::uint32},
    {"float", Type::float32},
    {"float32", Type::float32},
    {"double", Type::float64},
    {"float64", Type::float64},
}};

std::optional<Type> type_named(std::string_view name) {
    for (const TypeName &t : type_names)
        if (name == t.name) return t.type;
    return std::nullopt;
}

// The width in binary data, where values are packed without padding; ASCII data does not use it.
size_t size_of(Type type) {
    switch (type) {
    case Type::int8:
    case Type::uint8:
        return 1;
    case Type::int16:
    case Type::uint16:
        return 2;
    case Type::int32:
    case Type::uint32:
    case Type::float32:
        return 4;
    case Type::float64:
        return 8;
    }
    return 1;
}

bool is_integer(Type type) {
    return type != Type::float32 && type != Type::float64;
}

// In binary data an instance is its properties one after another, so their order in the header is
// part of the layout.
struct Property {
    std::string name;
    Type type;                      // of the value, or of a list's items
    std::optional<Type> count_type; // set for a list
};

// The line is kept because the checks on counts and properties run after the header has been read,
// when line_ already stands at end_header.
struct Element {
    std::string name;
    uint64_t count;
    uint64_t line; // where the header declares it
    std::vector<Property> properties;
};

enum class Format { ascii, little_endian, big_endian };

struct Header {
    Format format = Format::ascii;
    std::vector<Element> elements;
};

// A binary number of the type Number at bytes.
template <class Number>
Number binary_number(const char *bytes, bool big_endian) {
    std::array<unsigned char, sizeof(Number)> b{};
    std::memcpy(b.data(), bytes, b.size());
    if (big_endian != (std::endian::native == std::endian::big)) std::reverse(b.begin(), b.end());
    Number number{};
    std::memcpy(&number, b.data(), sizeof number);
    return number;
}

// A binary value of the type at bytes, as a double (every type fits exactly).
[[gnu::always_inline]] inline double binary_value(const char *bytes, Type type, bool big_endian) {
    switch (type) {
    case Type::int8:
        return binary_number<int8_t>(bytes, big_endian);
    case Type::uint8:
        return binary_number<uint8_t>(bytes, big_endian);
    case Type::int16:
        return binary_number<int16_t>(bytes, big_endian);
    case Type::uint16:
        return binary_number<uint16_t>(bytes, big_endian);
    case Type::int32:
        return binary_number<int32_t>(bytes, big_endian);
    case Type::uint32:
        return binary_number<uint32_t>(bytes, big_endian);
    case Type::float32:
        return binary_number<float>(bytes, big_endian);
    case Type::float64:
        return binary_number<double>(bytes, big_endian);
    }
    return 0;
}

// A colour channel's value as a byte: integers are 0 to 255, floating values 0 to 1.
uint8_t colour_channel(Type type, double value) {
    return is_integer(type) ? static_cast<uint8_t>(std::clamp(value, 0.0, 255.0))
                            : channel_byte(value);
}

// What each property of an element gives: -1 for nothing, else 0, 1 or 2 (the axis x, y, z,
// or the channel red, green, blue).
using Gives = std::vector<int8_t>;

// The properties red, green and blue of an element, when it has all three as scalars: the
// channel of each property that is one; none when it has not.
Gives colour_channels(const std::vector<Property> &properties) {
    Gives channels(properties.size(), -1);
    size_t found = 0;
    for (size_t p = 0; p < properties.size(); ++p) {
        const Property &property = properties[p];
        const char *names[] = {"red", "green", "blue"};
        for (int8_t c = 0; c < 3; ++c) {
            if (property.name != names[c] || property.count_type) continue;
            channels[p] = c;
            ++found;
        }
    }
    if (found != 3) channels.assign(properties.size(), -1);
    return channels;
}

bool gives_any(const Gives &gives) {
    return std::any_of(gives.begin(), gives.end(), [](int8_t g) { return g >= 0; });
}

class Ply {
  public:
    Ply(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits,
        std::vector<ParseError> *warnings)
        : input_(input), mesh_(mesh), error_(error), limits_(limits), warnings_(warnings) {}

    // header() has to stop right after end_header, because the data starts at the next byte.
    bool read() {
        if (!header() || !check_header()) return false;
        if (header_.format == Format::ascii) {
            tokens_.emplace(input_, line_ + 1);
            return body() && ascii_end();
        }
        return body() && binary_end();
    }

  private:
    // ---- The header --------------------------------------------------------------------
    bool header_fail(std::string what) { return error_.at_line(line_, std::move(what)); }

    bool header() {
        constexpr size_t longest = 4096;
        bool too_long = false;
        std::string_view text;
        for (bool first = true;; first = false) {
            if (!input_.line(text, longest, too_long)) {
                line_ = std::max<uint64_t>(line_, 1);
                return header_fail("the file ends within the header");
            }
            ++line_;
            if (too_long) return header_fail("a header line longer than 4096 bytes");
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.find('\0') != std::string_view::npos)
                return header_fail("a NUL byte in the header");
            std::vector<std::string_view> words = split(text);
            if (first) {
                if (words.size() != 1 || words[0] != "ply")
                    return header_fail("not a PLY file: it must begin with \"ply\"");
                continue;
            }
            if (words.empty() || words[0] == "comment" || words[0] == "obj_info") continue;
            if (words[0] == "end_header") {
                note_unknown_lines();
                return true;
            }
            if (!header_line(words)) return false;
        }
    }

    // One warning for the header lines that are not PLY's (some writers add their own).
    void note_unknown_lines() {
        if (unknown_lines_ == 0 || warnings_ == nullptr) return;
        std::string what = "header line " + unknown_line_ + " is not PLY's; read past";
        if (unknown_lines_ > 1)
            what += " (and " + std::to_string(unknown_lines_ - 1) + " more such lines)";
        ParseError warning;
        warning.at_line(unknown_line_number_, std::move(what));
        warnings_->push_back(std::move(warning));
    }

    // Returns views into text, so they last no longer than the line does; what the header keeps is
    // copied into strings. Runs of blanks count as one, and a blank line gives no words.
    static std::vector<std::string_view> split(std::string_view text) {
        std::vector<std::string_view> words;
        size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
            const size_t start = at;
            while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
            if (at > start) words.push_back(text.substr(start, at - start));
        }
        return words;
    }

    bool header_line(const std::vector<std::string_view> &words) {
        if (words[0] == "format") return format_line(words);
        if (words[0] == "element") return element_line(words);
        if (words[0] == "property") return property_line(words);
        if (unknown_lines_++ == 0) {
            unknown_line_ = echoed(words[0]);
            unknown_line_number_ = line_;
        }
        return true;
    }

    bool format_line(const std::vector<std::string_view> &words) {
        if (words.size() != 3 || words[2] != "1.0")
            return header_fail("expected format ascii, binary_little_endian or "
                               "binary_big_endian, version 1.0");
        if (words[1] == "ascii")
            header_.format = Format::ascii;
        else if (words[1] == "binary_little_endian")
            header_.format = Format::little_endian;
        else if (words[1] == "binary_big_endian")
            header_.format = Format::big_endian;
        else
            return header_fail("unknown format " + echoed(words[1]));
        return true;
    }

    bool element_line(const std::vector<std::string_view> &words) {
        uint64_t count = 0;
        // The count is parsed as unsigned, so a negative one is malformed here and needs no check
        // later. Its size is judged in check_counts, once the whole header is known.
        if (words.size() != 3 || parse_whole(words[2], count) != Parsed::ok)
            return header_fail("expected element NAME COUNT");
        header_.elements.push_back({std::string(words[1]), count, line_, {}});
        return true;
    }

    bool property_line(const std::vector<std::string_view> &words) {
        // A property belongs to the element declared last, so there has to be one.
        if (header_.elements.empty()) return header_fail("a property before any element");
        Property property;
        if (words.size() == 5 && words[1] == "list") {
            const auto count_type = type_named(words[2]);
            const auto item_type = type_named(words[3]);
            if (!count_type || !item_type)
                return header_fail("unknown type in " +
                                   echoed(std::string(words[2]) + " " + std::string(words[3])));
            // The count says how many items to read, so it must be a whole number; count_of relies
            // on this when it converts the value.
            if (!is_integer(*count_type))
                return header_fail("a list's count must be an integer type");
            property = {std::string(words[4]), *item_type, count_type};
        } else if (words.size() == 3) {
            const auto type = type_named(words[1]);
            if (!type) return header_fail("unknown type " + echoed(words[1]));
            property = {std::string(words[2]), *type, std::nullopt};
        } else {
            return header_fail("expected property TYPE NAME or property list COUNT_TYPE TYPE NAME");
        }
        header_.elements.back().properties.push_back(std::move(property));
        return true;
    }

    // The bytes of a binary instance of the element when its properties are all scalars, else
    // 0 (its size then depends on its lists' counts).
    size_t scalar_bytes(const Element &element) const {
        if (header_.format == Format::ascii) return 0;
        size_t bytes = 0;
        for (const Property &p : element.properties) {
            if (p.count_type) return 0;
            bytes += size_of(p.type);
        }
        return bytes;
    }

    // The least bytes an element's instance takes: its scalars, and its lists' counts.
    size_t least_bytes(const Element &element) const {
        // A list may be empty, so only its count is sure to be there. In binary data, three floats
        // and a list counted by a uchar take at least 12 + 1 = 13 bytes.
        size_t bytes = 0;
        for (const Property &p : element.properties)
            bytes += header_.format == Format::ascii
                         ? 2
                         : size_of(p.count_type ? *p.count_type : p.type);
        return bytes;
    }

    bool check_header() {
        if (!find_elements()) return false;
        Element &vertex = header_.elements[static_cast<size_t>(vertex_element_)];
        vertex_channels_ = colour_channels(vertex.properties);
        vertex_colours_ = gives_any(vertex_channels_);
        if (!find_axes(vertex)) return false;
        vertex_bytes_ = scalar_bytes(vertex);
        vertices_ = static_cast<double>(vertex.count);
        xyz_floats_ = in_native_order() && vertex.properties.size() == 3 &&
                      std::all_of(vertex.properties.begin(), vertex.properties.end(),
                                  [](const Property &p) { return p.type == Type::float32; }) &&
                      axis_of_ == Gives{0, 1, 2} && !vertex_colours_;
        if (face_element_ < 0) return check_counts(vertex, 0); // a point cloud
        const Element &face = header_.elements[static_cast<size_t>(face_element_)];
        face_channels_ = colour_channels(face.properties);
        face_colours_ = gives_any(face_channels_);
        bare_faces_ = header_.format != Format::ascii && face.properties.size() == 1;
        return find_indices(face) && check_counts(vertex, face.count, face.line);
    }

    // The first vertex element, and the first face element if there is one.
    bool find_elements() {
        for (size_t e = 0; e < header_.elements.size(); ++e) {
            const Element &element = header_.elements[e];
            if (element.name == "vertex" && vertex_element_ < 0)
                vertex_element_ = static_cast<int>(e);
            if (element.name == "face" && face_element_ < 0) face_element_ = static_cast<int>(e);
        }
        if (vertex_element_ < 0) return header_fail("no vertex element");
        return true;
    }

    // The vertex properties x, y and z: each there, and a float or a double.
    bool find_axes(const Element &vertex) {
        axis_of_.assign(vertex.properties.size(), -1);
        for (const char *axis : {"x", "y", "z"}) {
            bool found = false;
            for (size_t p = 0; p < vertex.properties.size(); ++p) {
                const Property &property = vertex.properties[p];
                if (property.name != axis) continue;
                if (property.count_type || is_integer(property.type))
                    return error_.at_line(vertex.line, std::string("vertex property ") + axis +
                                                           " must be float or double");
                axis_of_[p] = static_cast<int8_t>(*axis - 'x');
                found = true;
            }
            if (!found)
                return error_.at_line(vertex.line,
                                      std::string("the vertex element has no property ") + axis);
        }
        return true;
    }

    // The face property vertex_indices (or vertex_index), a list of integers.
    bool find_indices(const Element &face) {
        for (size_t p = 0; p < face.properties.size(); ++p) {
            const Property &property = face.properties[p];
            if (property.name != "vertex_indices" && property.name != "vertex_index") continue;
            if (!property.count_type || !is_integer(property.type))
                return error_.at_line(face.line, "vertex_indices must be a list of integers");
            // The search stops at the first match, so a second index list in the same element is
            // read past as an ordinary property.
            indices_property_ = static_cast<int>(p);
            break;
        }
        if (indices_property_ < 0)
            return error_.at_line(face.line, "the face element has no list vertex_indices");
        return true;
    }

    // The counts within the limits and, for a file of known size, within what it holds.
    bool check_counts(const Element &vertex, uint64_t faces, uint64_t face_line = 0) {
        if (vertex.count == 0) return error_.at_line(vertex.line, "no vertices");
        if (vertex.count > limits_.vertices)
            return error_.at_line(vertex.line,
                                  "more than " + std::to_string(limits_.vertices) + " vertices");
        if (faces > limits_.triangles)
            return error_.at_line(face_line,
                                  "more than " + std::to_string(limits_.triangles) + " faces");
        // What a file of known size holds past its header bounds every count.
        if (input_.size()) {
            const uint64_t rest = *input_.size() - input_.offset();
            for (const Element &element : header_.elements) {
                const size_t least = least_bytes(element);
                if (least > 0 && element.count > rest / least)
                    return error_.at_line(element.line,
                                          std::to_string(element.count) + " " + element.name +
                                              " elements need more than the " +
                                              std::to_string(rest) + " bytes after the header");
            }
            reserve_values(mesh_.positions, 3 * vertex.count);
            reserve_values(mesh_.triangles, 3 * faces);
            if (vertex_colours_) reserve_values(mesh_.vertex_rgb, 3 * vertex.count);
        }
        return true;
    }

    // ---- The data ----------------------------------------------------------------------
    bool fail(std::string what) {
        // In binary data this gives the offset after whatever was consumed last. Callers that want
        // to point at the value itself save the offset before reading it and use at_byte.
        if (tokens_.has_value()) return error_.at_line(tokens_->line(), std::move(what));
        return error_.at_byte(input_.offset(), std::move(what));
    }

    // The next value of the type, as a double; false (error set) when there is none. In ASCII
    // a coordinate must be a finite float; another floating value is only read past.
    bool value(Type type, double &out, bool coordinate = false) {
        if (tokens_.has_value()) {
            const std::string_view token = tokens_->next();
            if (token.empty()) {
                if (tokens_->nul()) return fail("a NUL byte in ASCII data");
                if (tokens_->too_long())
                    return fail("a word longer than " + std::to_string(TextTokens::max_token) +
                                " bytes");
                return fail("the file ends within the data");
            }
            Parsed parsed = Parsed::bad;
            if (is_integer(type)) {
                int64_t number = 0;
                parsed = parse_whole(token, number);
                out = static_cast<double>(number);
            } else if (coordinate) {
                float number = 0;
                parsed = parse_coordinate(token, number);
                out = number;
                if (parsed == Parsed::out_of_range)
                    return fail("coordinate " + echoed(token) + " is not a finite float");
            } else {
                parsed = parse_whole(token, out);
                if (parsed == Parsed::out_of_range) parsed = Parsed::ok;
            }
            if (parsed == Parsed::bad) return fail("bad number " + echoed(token));
            if (parsed == Parsed::out_of_range)
                return fail("number " + echoed(token) + " is out of range");
            return true;
        }
        const size_t size = size_of(type);
        if (!ready(size)) return ends_within_data();
        out = binary_value(input_.ready().data(), type, big_endian());
        input_.consume(size);
        return true;
    }

    // Whether the next bytes of binary data are ready to look at.
    bool ready(size_t bytes) {
        return input_.ready().size() >= bytes || input_.fill(bytes) >= bytes;
    }

    bool ends_within_data() {
        return error_.at_byte(input_.offset() + input_.ready().size(),
                              "the file ends within the data");
    }

    bool big_endian() const { return header_.format == Format::big_endian; }

    // Binary data in the byte order of the machine.
    bool in_native_order() const {
        return header_.format != Format::ascii &&
               big_endian() == (std::endian::native == std::endian::big);
    }

    bool body() {
        for (size_t e = 0; e < header_.elements.size(); ++e) {
            const Element &element = header_.elements[e];
            const bool read =
                static_cast<int>(e) == vertex_element_ || static_cast<int>(e) == face_element_;
            // An element of no properties holds no bytes, however many it declares.
            if (!read && element.properties.empty()) continue;
            for (uint64_t i = 0; i < element.count; ++i) {
                i += read_at_once(static_cast<int>(e), element, element.count - i);
                if (i == element.count) break;
                const bool ok = static_cast<int>(e) == vertex_element_ ? vertex(element)
                                : static_cast<int>(e) == face_element_ ? face(element)
                                                                       : skip(element);
                if (!ok) return false;
            }
        }
        return true;
    }

    // Of the next count instances of element e, how many were read many at a time: binary
    // faces of their indices alone, or vertices of floats x, y and z alone; none of others.
    uint64_t read_at_once(int e, const Element &element, uint64_t count) {
        if (e == face_element_ && bare_faces_)
            return triangles_at_once(element.properties[0], count);
        if (e == vertex_element_ && xyz_floats_) return xyz_at_once(count);
        return 0;
    }

    // The vertex's position, and its colour when the vertex element gives colours.
    struct Vertex {
        float position[3] = {0, 0, 0};
        uint8_t rgb[3] = {0, 0, 0};
    };

    bool vertex(const Element &element) {
        Vertex read;
        // A binary vertex of scalars alone is read from its bytes at once.
        const bool ok = vertex_bytes_ > 0 && ready(vertex_bytes_) ? vertex_of_scalars(element, read)
                                                                  : vertex_by_values(element, read);
        if (!ok) return false;
        // Value by value: a range inserted is a call to copy its bytes.
        for (const float coordinate : read.position) mesh_.positions.push_back(coordinate);
        if (vertex_colours_)
            for (const uint8_t channel : read.rgb) mesh_.vertex_rgb.push_back(channel);
        return true;
    }

    // Of at most count vertices of three floats x, y and z alone in the machine's byte order,
    // those ready in the input whose coordinates are all finite, copied at once up to the first
    // that is not (which vertex() then finds wrong): how many were read.
    uint64_t xyz_at_once(uint64_t count) {
        constexpr size_t vertex_bytes = 3 * sizeof(float);
        uint64_t read = 0;
        while (read < count && ready(vertex_bytes)) {
            const std::string_view bytes = input_.ready();
            const uint64_t here = std::min<uint64_t>(count - read, bytes.size() / vertex_bytes);
            uint64_t taken = 0;
            for (; taken < here; ++taken) {
                float position[3];
                std::memcpy(position, bytes.data() + taken * vertex_bytes, vertex_bytes);
                if (!std::isfinite(position[0]) || !std::isfinite(position[1]) ||
                    !std::isfinite(position[2]))
                    break;
            }
            if (taken == 0) break;
            const size_t had = mesh_.positions.size();
            mesh_.positions.resize(had + 3 * static_cast<size_t>(taken));
            std::memcpy(mesh_.positions.data() + had, bytes.data(),
                        static_cast<size_t>(taken) * vertex_bytes);
            input_.consume(static_cast<size_t>(taken) * vertex_bytes); // within what is ready
            read += taken;
            if (taken < here) break;
        }
        return read;
    }

    // A property's value in a vertex: as its coordinate or colour channel, if it gives one.
    // False when a coordinate is not a finite float.
    bool keep_vertex_value(size_t p, Type type, double number, Vertex &read) {
        if (const int8_t channel = vertex_channels_[p]; channel >= 0)
            read.rgb[channel] = colour_channel(type, number);
        const int8_t axis = axis_of_[p];
        if (axis < 0) return true;
        const auto coordinate = static_cast<float>(number);
        if (!std::isfinite(coordinate)) return false;
        read.position[axis] = coordinate;
        return true;
    }

    bool vertex_of_scalars(const Element &element, Vertex &read) {
        const char *bytes = input_.ready().data();
        size_t at = 0;
        for (size_t p = 0; p < element.properties.size(); ++p) {
            const Type type = element.properties[p].type;
            if (axis_of_[p] >= 0 || vertex_channels_[p] >= 0) {
                const double number = binary_value(bytes + at, type, big_endian());
                if (!keep_vertex_value(p, type, number, read))
                    return error_.at_byte(input_.offset() + at,
                                          "a coordinate that is not a finite float");
            }
            at += size_of(type);
        }
        input_.consume(at);
        return true;
    }

    bool vertex_by_values(const Element &element, Vertex &read) {
        for (size_t p = 0; p < element.properties.size(); ++p) {
            const Property &property = element.properties[p];
            const uint64_t at = input_.offset();
            if (property.count_type) {
                if (!skip_list(property)) return false;
                continue;
            }
            double number = 0;
            if (!value(property.type, number, axis_of_[p] >= 0)) return false;
            if (keep_vertex_value(p, property.type, number, read)) continue;
            if (tokens_.has_value()) return fail("coordinate is not a finite float");
            return error_.at_byte(at, "a coordinate that is not a finite float");
        }
        return true;
    }

    bool count_of(const Property &property, uint64_t &count) {
        const uint64_t at = input_.offset();
        double number = 0;
        if (!value(*property.count_type, number)) return false;
        // Signed count types can hold a negative number, which has to be refused before the
        // conversion to uint64_t below.
        if (number < 0) {
            if (tokens_.has_value())
                return fail("a list of " + std::to_string(static_cast<int64_t>(number)) + " items");
            return error_.at_byte(at, "a list of " + std::to_string(static_cast<int64_t>(number)) +
                                          " items");
        }
        count = static_cast<uint64_t>(number);
        return true;
    }

    // Reads the items one by one and stores none, so a huge count costs no memory and fails at the
    // end of the data. In ASCII data the items are also checked to be numbers.
    bool skip_list(const Property &property) {
        uint64_t count = 0;
        if (!count_of(property, count)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            double unused = 0;
            if (!value(property.type, unused)) return false;
        }
        return true;
    }

    bool skip_property(const Property &property) {
        double unused = 0;
        return property.count_type ? skip_list(property) : value(property.type, unused);
    }

    bool skip(const Element &element) {
        return std::all_of(element.properties.begin(), element.properties.end(),
                           [this](const Property &p) { return skip_property(p); });
    }

    bool face(const Element &element) {
        const size_t first_triangle = mesh_.triangle_count();
        uint8_t rgb[3] = {255, 255, 255};
        for (size_t p = 0; p < element.properties.size(); ++p) {
            const Property &property = element.properties[p];
            if (static_cast<int>(p) == indices_property_) {
                if (!face_indices(property)) return false;
                continue;
            }
            const int8_t channel = face_channels_[p];
            if (channel < 0) {
                if (!skip_property(property)) return false;
                continue;
            }
            double number = 0;
            if (!value(property.type, number)) return false;
            rgb[channel] = colour_channel(property.type, number);
        }
        if (face_colours_)
            for (size_t t = first_triangle; t < mesh_.triangle_count(); ++t)
                mesh_.face_rgb.insert(mesh_.face_rgb.end(), rgb, rgb + 3);
        return true;
    }

    // A face's list of vertex indices, fanned into triangles (two: a line).
    bool face_indices(const Property &property) {
        if (!tokens_.has_value()) {
            const size_t count_bytes = size_of(*property.count_type);
            if (ready(count_bytes + 3 * size_of(property.type)) &&
                binary_value(input_.ready().data(), *property.count_type, big_endian()) == 3) {
                input_.consume(count_bytes);
                return binary_triangle(property.type);
            }
        }
        uint64_t corners = 0;
        if (!count_of(property, corners)) return false;
        FaceFan fan(mesh_, corners);
        for (uint64_t k = 0; k < corners; ++k) {
            const uint64_t corner_at = input_.offset();
            double number = 0;
            int32_t index = 0;
            if (!value(property.type, number) || !vertex_index(number, corner_at, index))
                return false;
            if (!fan.add(index, limits_.triangles)) return too_many_triangles();
        }
        return true;
    }

    // The commonest face, three binary indices whose bytes are ready, read at once.
    bool binary_triangle(Type type) {
        const size_t size = size_of(type);
        int32_t corners[3] = {0, 0, 0};
        for (size_t k = 0; k < 3; ++k) {
            const double number =
                binary_value(input_.ready().data() + k * size, type, big_endian());
            if (!vertex_index(number, input_.offset() + k * size, corners[k])) return false;
        }
        input_.consume(3 * size);
        if (mesh_.triangle_count() >= limits_.triangles) return too_many_triangles();
        for (const int32_t corner : corners) mesh_.triangles.push_back(corner);
        return true;
    }

    // Of at most count binary faces of their indices alone, those ready in the input that are
    // triangles of vertices in range, read in one loop up to the first that is not (which
    // face() then reads, or finds wrong): how many were read.
    uint64_t triangles_at_once(const Property &indices, uint64_t count) {
        const Type count_type = *indices.count_type;
        const FaceBytes face{size_of(count_type), size_of(indices.type)};
        // The commonest faces, a byte's count and 32-bit indices in the machine's order, are
        // read without a choice of type for every value.
        const bool native_ints = in_native_order() && count_type == Type::uint8 &&
                                 (indices.type == Type::int32 || indices.type == Type::uint32);
        const auto count_at = [&](const char *at) {
            return binary_value(at, count_type, big_endian());
        };
        const auto index_at = [&](const char *at) {
            return binary_value(at, indices.type, big_endian());
        };
        uint64_t read = 0;
        while (read < count && ready(face.total())) {
            const char *bytes = input_.ready().data();
            const uint64_t here =
                std::min<uint64_t>(count - read, input_.ready().size() / face.total());
            uint64_t taken = 0;
            if (!native_ints)
                taken = triangles_of(bytes, here, face, count_at, index_at);
            else if (indices.type == Type::int32)
                taken =
                    triangles_of(bytes, here, face, native_value<uint8_t>, native_value<int32_t>);
            else
                taken =
                    triangles_of(bytes, here, face, native_value<uint8_t>, native_value<uint32_t>);
            input_.consume(static_cast<size_t>(taken) * face.total()); // within what is ready
            read += taken;
            if (taken < here) break;
        }
        return read;
    }

    // The bytes of a face of its indices alone: the list's count, and each index.
    struct FaceBytes {
        size_t count;
        size_t index;

        size_t total() const { return count + 3 * index; }
    };

    template <class Number>
    static double native_value(const char *bytes) {
        Number number{};
        std::memcpy(&number, bytes, sizeof number);
        return static_cast<double>(number);
    }

    // Of the here faces at bytes, those that are triangles of vertices in range, up to the
    // first that is not: how many were added to the mesh. count_at and index_at read the
    // list's count and an index from their bytes.
    template <class CountAt, class IndexAt>
    uint64_t triangles_of(const char *bytes, uint64_t here, FaceBytes face, const CountAt &count_at,
                          const IndexAt &index_at) {
        uint64_t taken = 0;
        for (; taken < here; ++taken, bytes += face.total()) {
            if (count_at(bytes) != 3 || mesh_.triangle_count() >= limits_.triangles) break;
            int32_t corners[3] = {0, 0, 0};
            size_t k = 0;
            for (; k < 3; ++k) {
                const double number = index_at(bytes + face.count + k * face.index);
                if (number < 0 || number >= vertices_) break;
                corners[k] = static_cast<int32_t>(number);
            }
            if (k < 3) break;
            for (const int32_t corner : corners) mesh_.triangles.push_back(corner);
        }
        return taken;
    }

    // The index read at the byte at (in binary data), when it is one of a vertex.
    bool vertex_index(double number, uint64_t at, int32_t &index) {
        if (number < 0 || number >= vertices_) return index_out_of_range(number, at);
        index = static_cast<int32_t>(number);
        return true;
    }

    // Out of the way of the indices read, which are in range.
    [[gnu::cold]] bool index_out_of_range(double number, uint64_t at) {
        const std::string what =
            "vertex index " + std::to_string(static_cast<int64_t>(number)) + " is out of range (" +
            std::to_string(header_.elements[static_cast<size_t>(vertex_element_)].count) +
            " vertices)";
        return tokens_.has_value() ? fail(what) : error_.at_byte(at, what);
    }

    bool too_many_triangles() {
        return fail("more than " + std::to_string(limits_.triangles) + " triangles");
    }

    bool ascii_end() {
        if (!tokens_->next().empty()) return fail("more data after the last element");
        // next() also returns an empty token at a NUL, so this tells binary rubbish after the data
        // from a proper end.
        if (tokens_->nul()) return fail("a NUL byte in ASCII data");
        return true;
    }

    bool binary_end() {
        // Asks for one byte more than the header accounts for; getting it means that the counts
        // and the data disagree.
        if (input_.fill(1) > 0)
            return error_.at_byte(input_.offset(), "more bytes after the last element");
        return true;
    }

    Input &input_;
    Mesh &mesh_;
    ParseError &error_;
    MeshLimits limits_;
    Header header_;
    uint64_t line_ = 0;
    std::optional<TextTokens> tokens_; // for ASCII data
    int vertex_element_ = -1;
    int face_element_ = -1;
    int indices_property_ = -1;
    Gives axis_of_;         // of the vertex properties: x, y, z
    Gives vertex_channels_; // of the vertex properties: red, green, blue
    Gives face_channels_;   // the same for the face element
    bool vertex_colours_ = false;
    bool face_colours_ = false;
    size_t vertex_bytes_ = 0; // of a binary vertex of scalars alone (scalar_bytes)
    double vertices_ = 0;     // the vertex element's count
    bool bare_faces_ = false; // binary faces of their indices alone
    bool xyz_floats_ = false; // binary vertices of floats x, y, z alone, in the machine's order
    std::vector<ParseError> *warnings_;
    uint64_t unknown_lines_ = 0; // header lines that are not PLY's
    std::string unknown_line_;   // the first one's first word, echoed
    uint64_t unknown_line_number_ = 0;
};

} // namespace

bool read_ply(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits,
              std::vector<ParseError> *warnings) {
    mesh = Mesh{};
    return Ply(input, mesh, error, limits, warnings).read();
}

bool parse_ply(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits,
               std::vector<ParseError> *warnings) {
    Input input(bytes);
    return read_ply(input, mesh, error, limits, warnings);
}

} // namespace zqview
