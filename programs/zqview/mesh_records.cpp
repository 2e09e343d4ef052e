#include "mesh_records.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace zqview {
namespace {

enum class Tag : uint32_t {
    refusal = 1,
    warning,
    positions,
    triangles,
    material_name,
    material_colours,
    material_of_triangle,
    vertex_rgb,
    face_rgb,
    up,
    segments,
    end,
};

constexpr size_t header_bytes = sizeof(uint32_t) + sizeof(uint64_t);

bool write_all(int fd, iovec *pieces, int count) {
    while (count > 0) {
        const ssize_t wrote = writev(fd, pieces, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        auto left = static_cast<size_t>(wrote);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

bool send(int fd, Tag tag, const void *data, size_t bytes) {
    std::array<char, header_bytes> header{};
    const auto tag_value = static_cast<uint32_t>(tag);
    const uint64_t length = bytes;
    std::memcpy(header.data(), &tag_value, sizeof tag_value);
    std::memcpy(header.data() + sizeof tag_value, &length, sizeof length);
    std::array<iovec, 2> pieces{
        {{header.data(), header.size()}, {const_cast<void *>(data), bytes}}};
    return write_all(fd, pieces.data(), bytes > 0 ? 2 : 1);
}

template <typename T>
bool send(int fd, Tag tag, const std::vector<T> &values) {
    return send(fd, tag, values.data(), values.size() * sizeof(T));
}

bool send(int fd, Tag tag, std::string_view text) {
    return send(fd, tag, text.data(), text.size());
}

// The records of one mesh, each kept once: a second of the same kind is malformed.
class Receiver {
  public:
    Receiver(ReadOutcome &outcome, Mesh &mesh, MeshLimits limits)
        : outcome_(outcome), mesh_(mesh), limits_(limits) {}

    bool take(const ReadExactly &read, uint64_t most_bytes) {
        while (!ended_) {
            char header[header_bytes];
            if (most_bytes < header_bytes || !read(header, header_bytes)) return false;
            uint32_t tag = 0;
            uint64_t length = 0;
            std::memcpy(&tag, header, sizeof tag);
            std::memcpy(&length, header + sizeof tag, sizeof length);
            most_bytes -= header_bytes;
            if (length > most_bytes) return false;
            most_bytes -= length;
            if (!record(static_cast<Tag>(tag), length, read)) return false;
        }
        return consistent();
    }

  private:
    template <typename T>
    static bool values(uint64_t length, const ReadExactly &read, std::vector<T> &into,
                       uint64_t most) {
        if (length % sizeof(T) != 0 || length / sizeof(T) > most || length > SIZE_MAX) return false;
        into.resize(static_cast<size_t>(length) / sizeof(T));
        return length == 0 ||
               read(reinterpret_cast<char *>(into.data()), static_cast<size_t>(length));
    }

    static bool text(uint64_t length, const ReadExactly &read, std::string &into) {
        constexpr uint64_t most_text = 4096;
        if (length > most_text) return false;
        into.resize(static_cast<size_t>(length));
        return length == 0 || read(into.data(), static_cast<size_t>(length));
    }

    bool once(Tag tag) {
        const auto bit = uint32_t{1} << static_cast<uint32_t>(tag);
        if ((seen_ & bit) != 0) return false;
        seen_ |= bit;
        return true;
    }

    bool record(Tag tag, uint64_t length, const ReadExactly &read) {
        switch (tag) {
        case Tag::warning:
            if (outcome_.warnings.size() >= 64) return false;
            return text(length, read, outcome_.warnings.emplace_back());
        case Tag::material_name:
            if (mesh_.materials.names.size() >= max_materials) return false;
            return text(length, read, mesh_.materials.names.emplace_back());
        case Tag::end:
            ended_ = true;
            return length == 0;
        default:
            break;
        }
        if (!once(tag)) return false;
        switch (tag) {
        case Tag::refusal:
            return text(length, read, outcome_.reason);
        case Tag::positions:
            return values(length, read, mesh_.positions, 3 * limits_.vertices);
        case Tag::triangles:
            return values(length, read, mesh_.triangles, 3 * limits_.triangles);
        case Tag::segments:
            return values(length, read, mesh_.segments, 2 * limits_.triangles);
        case Tag::material_colours:
            return values(length, read, mesh_.materials.colours, 3 * max_materials);
        case Tag::material_of_triangle:
            return values(length, read, mesh_.materials.of_triangle, limits_.triangles);
        case Tag::vertex_rgb:
            return values(length, read, mesh_.vertex_rgb, 3 * limits_.vertices);
        case Tag::face_rgb:
            return values(length, read, mesh_.face_rgb, 3 * limits_.triangles);
        case Tag::up: {
            char up = 0;
            if (length != 1 || !read(&up, 1) || up < 0 || up > static_cast<char>(UpAxis::minus_z))
                return false;
            mesh_.up = static_cast<UpAxis>(up);
            return true;
        }
        default:
            return false;
        }
    }

    // A refusal comes alone; a mesh keeps its own counts.
    bool consistent() const {
        const bool refused = (seen_ & (uint32_t{1} << static_cast<uint32_t>(Tag::refusal))) != 0;
        if (refused)
            return !outcome_.reason.empty() && mesh_.positions.empty() && mesh_.triangles.empty();
        const Mesh &m = mesh_;
        if (m.positions.size() % 3 != 0 || m.triangles.size() % 3 != 0 ||
            m.segments.size() % 2 != 0 || m.positions.empty())
            return false;
        for (const float p : m.positions)
            if (!std::isfinite(p)) return false;
        const size_t vertices = m.vertex_count();
        const auto in_range = [vertices](int32_t index) {
            return index >= 0 && static_cast<size_t>(index) < vertices;
        };
        if (!std::all_of(m.triangles.begin(), m.triangles.end(), in_range) ||
            !std::all_of(m.segments.begin(), m.segments.end(), in_range))
            return false;
        if (!materials_consistent()) return false;
        return (m.vertex_rgb.empty() || m.vertex_rgb.size() == 3 * vertices) &&
               (m.face_rgb.empty() || m.face_rgb.size() == 3 * m.triangle_count());
    }

    // Each material with a colour, each triangle's material one of them (or none).
    bool materials_consistent() const {
        const Materials &materials = mesh_.materials;
        if (materials.colours.size() != 3 * materials.names.size()) return false;
        for (const float c : materials.colours)
            if (!(c == -1 || (c >= 0 && c <= 1))) return false;
        if (!materials.of_triangle.empty() &&
            materials.of_triangle.size() != mesh_.triangle_count())
            return false;
        const auto names = static_cast<int64_t>(materials.names.size());
        return std::all_of(
            materials.of_triangle.begin(), materials.of_triangle.end(),
            [names](int32_t material) { return material >= -1 && material < names; });
    }

    ReadOutcome &outcome_;
    Mesh &mesh_;
    MeshLimits limits_;
    uint32_t seen_ = 0;
    bool ended_ = false;
};

} // namespace

bool send_outcome(int fd, const ReadOutcome &outcome, const Mesh &mesh) {
    for (const std::string &warning : outcome.warnings)
        if (!send(fd, Tag::warning, warning)) return false;
    if (!outcome.read) return send(fd, Tag::refusal, outcome.reason) && send(fd, Tag::end, "");
    const char up = static_cast<char>(mesh.up);
    bool sent = send(fd, Tag::positions, mesh.positions) &&
                send(fd, Tag::triangles, mesh.triangles) &&
                send(fd, Tag::segments, mesh.segments) &&
                send(fd, Tag::material_colours, mesh.materials.colours) &&
                send(fd, Tag::material_of_triangle, mesh.materials.of_triangle) &&
                send(fd, Tag::vertex_rgb, mesh.vertex_rgb) &&
                send(fd, Tag::face_rgb, mesh.face_rgb) && send(fd, Tag::up, &up, 1);
    for (const std::string &name : mesh.materials.names)
        sent = sent && send(fd, Tag::material_name, name);
    return sent && send(fd, Tag::end, "");
}

bool receive_outcome(const ReadExactly &read, uint64_t most_bytes, ReadOutcome &outcome, Mesh &mesh,
                     MeshLimits limits) {
    outcome = ReadOutcome{};
    mesh = Mesh{};
    if (Receiver(outcome, mesh, limits).take(read, most_bytes)) {
        outcome.read = outcome.reason.empty();
        return true;
    }
    mesh = Mesh{};
    return false;
}

} // namespace zqview
