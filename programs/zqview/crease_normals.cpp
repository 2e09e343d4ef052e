#include "crease_normals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace zqview {

namespace {

// The angle between two edges u and v leaving a corner, from u.v and their squared lengths.
double angle_between(double dot, double uu, double vv) {
    const double length = std::sqrt(uu * vv);
    return length > 0 ? std::acos(std::clamp(dot / length, -1.0, 1.0)) : 0;
}

// The angle of a face at its corner k, in double.
double corner_angle(const Mesh &mesh, size_t t, size_t k) {
    const float *p = mesh.vertex(mesh.triangles[3 * t + k]);
    const float *a = mesh.vertex(mesh.triangles[3 * t + (k + 1) % 3]);
    const float *b = mesh.vertex(mesh.triangles[3 * t + (k + 2) % 3]);
    double dot = 0;
    double aa = 0;
    double bb = 0;
    for (int c = 0; c < 3; ++c) {
        const double u = double{a[c]} - p[c];
        const double v = double{b[c]} - p[c];
        dot += u * v;
        aa += u * u;
        bb += v * v;
    }
    return angle_between(dot, aa, bb);
}

// The angles of face t at its three corners, the same bits as corner_angle's: a corner's
// second edge is the next corner's first turned round, and x - y is exactly -(y - x), so each
// edge and its squared length is worked out once for the two corners it joins.
std::array<double, 3> face_angles(const Mesh &mesh, size_t t) {
    const float *p[3] = {mesh.vertex(mesh.triangles[3 * t]), mesh.vertex(mesh.triangles[3 * t + 1]),
                         mesh.vertex(mesh.triangles[3 * t + 2])};
    double edge[3][3]; // edge[k] from corner k to corner k + 1
    double squared[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            edge[k][c] = static_cast<double>(p[(k + 1) % 3][c]) - p[k][c];
            squared[k] += edge[k][c] * edge[k][c];
        }
    }
    std::array<double, 3> angles{};
    for (size_t k = 0; k < 3; ++k) {
        const double *u = edge[k];
        const double *w = edge[(k + 2) % 3]; // the second edge, v, is -w
        double dot = 0;
        for (int c = 0; c < 3; ++c) dot += u[c] * -w[c];
        angles[k] = angle_between(dot, squared[k], squared[(k + 2) % 3]);
    }
    return angles;
}

constexpr size_t max_faces_at_a_vertex = 512;

double dot3(const float *a, const float *b) {
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

// A corner's normal: the normals of the faces sharing its vertex that lie within the crease
// angle of its own face's, weighted by their angles there (angle[i] that of sharing[i]); flat
// when they are all its own.
struct CornerNormal {
    float normal[3];
    bool flat;
};

template <class Index>
CornerNormal corner_normal(size_t c, std::span<const Index> sharing, std::span<const double> angle,
                           const std::vector<float> &normals, double least_cos) {
    const float *own = &normals[3 * (c / 3)];
    double sum[3] = {0, 0, 0};
    bool flat = true;
    for (size_t i = 0; i < sharing.size(); ++i) {
        const float *n = &normals[3 * (sharing[i] / 3)];
        const double cosine = dot3(own, n);
        if (cosine < least_cos) continue;
        flat = flat && cosine > 0.99999;
        for (int k = 0; k < 3; ++k) sum[k] += angle[i] * n[k];
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    CornerNormal corner{{0, 0, 0}, flat};
    for (int k = 0; k < 3; ++k)
        corner.normal[k] = length > 0 ? static_cast<float>(sum[k] / length) : own[k];
    return corner;
}

// A copy of a vertex for one of its normals.
struct Split {
    float normal[3];
    int32_t index;
};

// The vertex v with the corner's normal: v itself, for the first normal found at it; one made
// before for the same normal; or a new copy added at the end of smooth's mesh.
int32_t split_vertex(size_t v, const CornerNormal &corner, std::vector<Split> &splits,
                     SmoothMesh &smooth) {
    for (const Split &split : splits)
        if (std::equal(corner.normal, corner.normal + 3, split.normal)) return split.index;
    Mesh &mesh = smooth.mesh;
    auto index = static_cast<int32_t>(v);
    if (splits.empty()) {
        std::copy_n(corner.normal, 3, &smooth.normals[3 * v]);
        smooth.flat[v] = corner.flat ? 1 : 0;
    } else {
        index = static_cast<int32_t>(smooth.flat.size());
        float p[3];
        std::copy_n(mesh.vertex(static_cast<int32_t>(v)), 3, p);
        mesh.positions.insert(mesh.positions.end(), p, p + 3);
        smooth.normals.insert(smooth.normals.end(), corner.normal, corner.normal + 3);
        smooth.flat.push_back(corner.flat ? 1 : 0);
    }
    splits.push_back({{corner.normal[0], corner.normal[1], corner.normal[2]}, index});
    return index;
}

// The corners at the vertices chosen, vertex by vertex (those of others left out): those of
// vertex v are at[first[v]] up to at[first[v + 1]]. Index is as narrow as the count of corners
// allows.
template <class Index>
struct CornersByVertex {
    std::vector<Index> first;
    std::vector<Index> at;
};

template <class Index>
CornersByVertex<Index> corners_by_vertex(const Mesh &mesh, const std::vector<uint8_t> &chosen) {
    const size_t vertices = mesh.vertex_count();
    CornersByVertex<Index> by{std::vector<Index>(vertices + 1, 0), {}};
    for (int32_t v : mesh.triangles)
        if (chosen[static_cast<size_t>(v)] != 0) ++by.first[static_cast<size_t>(v) + 1];
    for (size_t v = 0; v < vertices; ++v) by.first[v + 1] += by.first[v];
    by.at.resize(by.first[vertices]);
    // Each vertex's next place, kept in first[v] (then one vertex on): first is shifted back.
    for (size_t c = 0; c < mesh.triangles.size(); ++c) {
        const auto v = static_cast<size_t>(mesh.triangles[c]);
        if (chosen[v] != 0) by.at[by.first[v]++] = static_cast<Index>(c);
    }
    for (size_t v = vertices; v > 0; --v) by.first[v] = by.first[v - 1];
    by.first[0] = 0;
    return by;
}

// The chosen vertices of smooth's mesh worked out corner by corner, in place: a corner's index
// changes only where its vertex is copied, and a copy has its vertex's position, so that the
// corners' angles read through the indices already changed are those of the mesh given.
template <class Index>
void smooth_by_corners(SmoothMesh &smooth, const std::vector<float> &normals, double least_cos,
                       const std::vector<uint8_t> &chosen) {
    if (std::none_of(chosen.begin(), chosen.end(), [](uint8_t c) { return c != 0; })) return;
    Mesh &mesh = smooth.mesh;
    const CornersByVertex<Index> by_vertex = corners_by_vertex<Index>(mesh, chosen);
    std::vector<Split> splits;
    std::vector<double> angles; // of the corners at the vertex, worked out for it alone
    for (size_t v = 0; v + 1 < by_vertex.first.size(); ++v) {
        splits.clear();
        const std::span<const Index> at_vertex(by_vertex.at.data() + by_vertex.first[v],
                                               by_vertex.first[v + 1] - by_vertex.first[v]);
        angles.resize(at_vertex.size());
        for (size_t i = 0; i < at_vertex.size(); ++i)
            angles[i] = corner_angle(mesh, at_vertex[i] / 3, at_vertex[i] % 3);
        const std::span<const double> angle(angles);
        // A vertex shared by very many faces (the apex of a fine cone) takes each face's own
        // normal, rather than an amount of work that grows with the square of its faces.
        const bool crowded = at_vertex.size() > max_faces_at_a_vertex;
        for (size_t i = 0; i < at_vertex.size(); ++i) {
            const size_t c = at_vertex[i];
            const CornerNormal corner =
                crowded ? corner_normal(c, at_vertex.subspan(i, 1), angle.subspan(i, 1), normals,
                                        least_cos)
                        : corner_normal(c, at_vertex, angle, normals, least_cos);
            mesh.triangles[c] = split_vertex(v, corner, splits, smooth);
        }
    }
}

// The least cosine between a vertex's first face's normal and each of its others' that puts
// every two of its faces within the crease of each other (least_cos their cosine, as dot3
// works it out), for normals of length 1 within stretch; above 1 where none does. Two normals
// within an angle of the first one's are within twice that of each other.
double within_half_crease(double least_cos, double stretch) {
    // How far dot3 of two such normals may be from their exact product, and a margin for the
    // rounding of this bound itself.
    constexpr double dot_error = 1e-14;
    constexpr double margin = 1e-12;
    const double low = 1 - stretch;
    const double high = 1 + stretch;
    // The least exact cosine of two faces' directions that dot3 keeps within the crease.
    const double wanted = least_cos + dot_error;
    double pairwise = (wanted >= 0 ? wanted / (low * low) : wanted / (high * high)) + margin;
    if (pairwise > 1) return 2;
    pairwise = std::max(pairwise, -1.0);
    // The cosine of half the angle whose cosine is pairwise.
    const double half = std::sqrt((1 + pairwise) / 2) + margin;
    return half * high * high + dot_error + margin;
}

// How far from 1 the lengths of the nonzero normals are at most. |sqrt(x) - 1|, rounded as
// it is, grows with x from 1 up and shrinks with it below 1: it is greatest at the least or
// the greatest squared length, and only those two are rooted.
double stretch_of(const std::vector<float> &normals) {
    double least = std::numeric_limits<double>::infinity();
    double greatest = 0;
    for (size_t i = 0; i + 2 < normals.size(); i += 3) {
        const double squared = dot3(&normals[i], &normals[i]);
        if (!(squared > 0)) continue;
        least = std::min(least, squared);
        greatest = std::max(greatest, squared);
    }
    if (!(greatest > 0)) return 0;
    return std::max(std::fabs(std::sqrt(least) - 1), std::fabs(std::sqrt(greatest) - 1));
}

// What one pass over the faces learns of a vertex: its first face, whether the others all lie
// close enough to that face that every corner at the vertex takes the same normal (and whether
// they all lie in its plane), and that normal's sum, its faces' normals weighted by their
// angles there in the order of the corners, as corner_normal sums it. 32 bytes: the sums of
// all the vertices are most of the pass's memory.
struct VertexSum {
    double sum[3];
    uint32_t first;   // face
    uint16_t corners; // counted up to one past max_faces_at_a_vertex
    bool close;
    bool flat;

    // A corner of face t, at the angle given, normals those of the faces.
    void add(size_t t, const std::vector<float> &normals, double angle, double close_cos) {
        if (corners == 0) first = static_cast<uint32_t>(t);
        if (corners <= max_faces_at_a_vertex) ++corners;
        if (!close) return;
        const float *n = &normals[3 * t];
        const double cosine = dot3(&normals[3 * size_t{first}], n);
        close = cosine >= close_cos;
        flat = flat && cosine > 0.99999;
        for (int c = 0; c < 3; ++c) sum[c] += angle * n[c];
    }
};
static_assert(max_faces_at_a_vertex < UINT16_MAX);

// Works out in one pass over the faces the normal of each vertex whose faces all lie close to
// each other (within_half_crease), and chooses the others (and those shared by too many faces
// or whose weighted normals cancel) for smooth_by_corners.
std::vector<uint8_t> smooth_close_vertices(SmoothMesh &smooth, const std::vector<float> &normals,
                                           double least_cos) {
    const Mesh &mesh = smooth.mesh;
    const size_t vertices = mesh.vertex_count();
    constexpr double most_stretch = 1e-4;
    const double stretch = stretch_of(normals);
    const double close_cos = stretch <= most_stretch ? within_half_crease(least_cos, stretch) : 2;
    std::vector<VertexSum> sums(vertices, VertexSum{{0, 0, 0}, 0, 0, true, true});
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::array<double, 3> angles = face_angles(mesh, t);
        for (size_t k = 0; k < 3; ++k)
            sums[static_cast<size_t>(mesh.triangles[3 * t + k])].add(t, normals, angles[k],
                                                                     close_cos);
    }
    std::vector<uint8_t> by_corners(vertices, 0);
    for (size_t v = 0; v < vertices; ++v) {
        const VertexSum &at = sums[v];
        if (at.corners == 0) continue;
        const double *sum = at.sum;
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (!at.close || at.corners > max_faces_at_a_vertex || !(length > 0)) {
            by_corners[v] = 1;
            continue;
        }
        for (size_t k = 0; k < 3; ++k)
            smooth.normals[3 * v + k] = static_cast<float>(sum[k] / length);
        smooth.flat[v] = at.flat ? 1 : 0;
    }
    return by_corners;
}

template <class Index>
void smooth_vertices(SmoothMesh &smooth, const std::vector<float> &normals, double least_cos,
                     bool every_corner) {
    const size_t vertices = smooth.mesh.vertex_count();
    // Vertices no face uses keep a normal of 0.
    smooth.normals.assign(smooth.mesh.positions.size(), 0.0f);
    smooth.flat.assign(vertices, 0);
    const std::vector<uint8_t> by_corners = every_corner
                                                ? std::vector<uint8_t>(vertices, 1)
                                                : smooth_close_vertices(smooth, normals, least_cos);
    smooth_by_corners<Index>(smooth, normals, least_cos, by_corners);
}

SmoothMesh smooth(Mesh mesh, const std::vector<float> &normals, float crease_degrees,
                  bool every_corner) {
    const double least_cos = std::cos(static_cast<double>(crease_degrees) * std::numbers::pi / 180);
    SmoothMesh smooth{std::move(mesh), {}, {}};
    // Corner numbers in 32 bits where they fit: the lists of corners are most of the work's
    // memory.
    if (smooth.mesh.triangles.size() < UINT32_MAX)
        smooth_vertices<uint32_t>(smooth, normals, least_cos, every_corner);
    else
        smooth_vertices<size_t>(smooth, normals, least_cos, every_corner);
    return smooth;
}

} // namespace

SmoothMesh smooth_mesh(Mesh mesh, const std::vector<float> &normals, float crease_degrees) {
    return smooth(std::move(mesh), normals, crease_degrees, false);
}

SmoothMesh smooth_mesh_by_corners(Mesh mesh, const std::vector<float> &normals,
                                  float crease_degrees) {
    return smooth(std::move(mesh), normals, crease_degrees, true);
}

} // namespace zqview
