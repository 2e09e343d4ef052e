#include "model.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace zqview {
namespace {

constexpr float torus_radius = 1.0f;
constexpr float tube_radius = 0.4f;

void subtract(const float *a, const float *b, float *out) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

} // namespace

Mesh make_torus(int rings, int sides) {
    Mesh mesh;
    rings = std::max(rings, 3);
    sides = std::max(sides, 3);
    const double two_pi = 2 * std::numbers::pi;
    for (int i = 0; i < rings; ++i) {
        const double around = two_pi * i / rings;
        for (int j = 0; j < sides; ++j) {
            const double tube = two_pi * j / sides;
            const double reach = torus_radius + tube_radius * std::cos(tube);
            mesh.positions.push_back(static_cast<float>(reach * std::cos(around)));
            mesh.positions.push_back(static_cast<float>(reach * std::sin(around)));
            mesh.positions.push_back(static_cast<float>(tube_radius * std::sin(tube)));
        }
    }
    const auto index = [&](int i, int j) {
        return static_cast<int32_t>((i % rings) * sides + (j % sides));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            const int32_t a = index(i, j);
            const int32_t b = index(i + 1, j);
            const int32_t c = index(i + 1, j + 1);
            const int32_t d = index(i, j + 1);
            mesh.triangles.insert(mesh.triangles.end(), {a, b, c, a, c, d});
        }
    }
    return mesh;
}

Mesh make_built_in_model() {
    return make_torus(48, 24);
}

Fit fit_of(const Mesh &mesh) {
    Fit fit{{0, 0, 0}, 1};
    const size_t count = mesh.vertex_count();
    if (count == 0) return fit;
    float low[3];
    float high[3];
    std::copy_n(mesh.positions.data(), 3, low);
    std::copy_n(mesh.positions.data(), 3, high);
    for (size_t v = 0; v < count; ++v) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mesh.positions[3 * v + k]);
            high[k] = std::max(high[k], mesh.positions[3 * v + k]);
        }
    }
    for (int k = 0; k < 3; ++k) fit.centre[k] = (static_cast<double>(low[k]) + high[k]) / 2;
    double farthest = 0;
    for (size_t v = 0; v < count; ++v) {
        double squared = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = double{mesh.positions[3 * v + k]} - fit.centre[k];
            squared += d * d;
        }
        farthest = std::max(farthest, squared);
    }
    if (farthest > 0) fit.radius = std::sqrt(farthest);
    return fit;
}

void fit_into_unit_sphere(Mesh &mesh, const Fit &fit) {
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        for (int k = 0; k < 3; ++k) {
            float &p = mesh.positions[3 * v + k];
            p = static_cast<float>((double{p} - fit.centre[k]) / fit.radius);
        }
    }
}

float point_aspect(int sx, int sy) {
    return sy > 0 ? 2.0f * static_cast<float>(sx) / static_cast<float>(sy) : 1.0f;
}

void view_rotation(const View &view, float matrix[16]) {
    zq_matrix_identity(matrix);
    zq_matrix_rotate_x(matrix, view.tilt);
    zq_matrix_rotate_y(matrix, view.spin);
}

void view_matrix(const View &view, const Grid &grid, float matrix[16]) {
    // The unit sphere at distance d projects within 1 / sqrt(d^2 - 1) of the centre.
    const float reach = std::sqrt(camera_distance * camera_distance - 1);
    const float half_w = std::max(static_cast<float>(grid.w - 1) / 2, 0.0f);
    const float half_h = std::max(static_cast<float>(grid.h - 1) / 2, 0.0f) * grid.point_aspect;
    const float scale = fit_margin * std::min(half_w, half_h) * reach;

    zq_matrix_identity(matrix);
    zq_matrix_translates(matrix, 0, 0, camera_distance / view.zoom);
    float projection[16];
    zq_matrix_identity(projection);
    zq_matrix_scales(projection, scale, scale / grid.point_aspect, -1);
    zq_matrix_mult(matrix, projection);
    float rotation[16];
    view_rotation(view, rotation);
    zq_matrix_mult(matrix, rotation);
}

bool camera_inside(const View &view) {
    return camera_distance / view.zoom < 1;
}

std::vector<float> face_normals(const Mesh &mesh) {
    std::vector<float> normals(mesh.triangles.size(), 0.0f);
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        const float *a = mesh.vertex(mesh.triangles[3 * t]);
        const float *b = mesh.vertex(mesh.triangles[3 * t + 1]);
        const float *c = mesh.vertex(mesh.triangles[3 * t + 2]);
        float u[3];
        float v[3];
        subtract(b, a, u);
        subtract(c, a, v);
        // In double: the cross product of large finite edges must not overflow.
        const double n[3] = {double{u[1]} * v[2] - double{u[2]} * v[1],
                             double{u[2]} * v[0] - double{u[0]} * v[2],
                             double{u[0]} * v[1] - double{u[1]} * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0) || !std::isfinite(length)) continue;
        for (int k = 0; k < 3; ++k) normals[3 * t + k] = static_cast<float>(n[k] / length);
    }
    return normals;
}

int shade_of(const float normal[3], int levels) {
    if (levels <= 1) return 1;
    const float facing = normal[0] * light_direction[0] + normal[1] * light_direction[1] +
                         normal[2] * light_direction[2];
    const auto step =
        static_cast<int>(std::lround(std::max(facing, 0.0f) * static_cast<float>(levels - 1)));
    return 1 + std::clamp(step, 0, levels - 1);
}

namespace {

// The palette's greys: the grey ramp's 24 and the cube's six, by level.
struct Grey {
    int level;
    int colour;
};
constexpr Grey palette_greys[] = {
    {0x00, 16},  {0x08, 232}, {0x12, 233}, {0x1c, 234}, {0x26, 235}, {0x30, 236},
    {0x3a, 237}, {0x44, 238}, {0x4e, 239}, {0x58, 240}, {0x5f, 59},  {0x62, 241},
    {0x6c, 242}, {0x76, 243}, {0x80, 244}, {0x87, 102}, {0x8a, 245}, {0x94, 246},
    {0x9e, 247}, {0xa8, 248}, {0xaf, 145}, {0xb2, 249}, {0xbc, 250}, {0xc6, 251},
    {0xd0, 252}, {0xd7, 188}, {0xda, 253}, {0xe4, 254}, {0xee, 255}, {0xff, 231},
};

// The grey levels the ramp spans: on black the darkest shade stays visible; on white the
// brightest keeps its distance.
struct GreyEnds {
    int least;
    int most;
};
GreyEnds grey_ends(Background background) {
    return background == Background::dark ? GreyEnds{0x3a, 0xff} : GreyEnds{0x08, 0xb2};
}

} // namespace

std::vector<int> shade_colours(int colour_count, Background background) {
    if (colour_count >= 256) {
        const GreyEnds ends = grey_ends(background);
        std::vector<int> greys;
        for (const Grey &grey : palette_greys)
            if (grey.level >= ends.least && grey.level <= ends.most) greys.push_back(grey.colour);
        return greys;
    }
    if (colour_count >= 8)
        return background == Background::dark ? std::vector<int>{4, 6, 7}
                                              : std::vector<int>{0, 4, 6};
    return {};
}

namespace {

int nearest_colour(const float rgb[3], int colour_count) {
    struct Rgb {
        int r, g, b;
    };
    const auto distance = [&](const Rgb &c) {
        const float d[3] = {rgb[0] * 255 - static_cast<float>(c.r),
                            rgb[1] * 255 - static_cast<float>(c.g),
                            rgb[2] * 255 - static_cast<float>(c.b)};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    int best = 0;
    float least = -1;
    const auto consider = [&](int colour, const Rgb &c) {
        const float d = distance(c);
        if (least < 0 || d < least) {
            least = d;
            best = colour;
        }
    };
    if (colour_count >= 256) {
        constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
        for (int colour = 16; colour < 232; ++colour) {
            const int i = colour - 16;
            consider(colour, {steps[i / 36], steps[i / 6 % 6], steps[i % 6]});
        }
        for (int colour = 232; colour < 256; ++colour) {
            const int level = 8 + 10 * (colour - 232);
            consider(colour, {level, level, level});
        }
        return best;
    }
    constexpr Rgb ansi[8] = {{0, 0, 0},   {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                             {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229}};
    for (int colour = 0; colour < 8; ++colour) consider(colour, ansi[colour]);
    return best;
}

} // namespace

namespace {

// The shades of a ramp: step is k / (levels - 1) for shade k of levels, 1 alone.
float ramp_step(int k, int levels) {
    return levels == 1 ? 1.0f : static_cast<float>(k) / static_cast<float>(levels - 1);
}

// The part of a material's Kd colour shade step shows: from a quarter of it (a twentieth on a
// light background) to all of it (seven tenths: the lit end keeps away from white).
float material_light(float step, Background background) {
    return background == Background::dark ? 0.25f + 0.75f * step : 0.05f + 0.65f * step;
}

int packed_rgb(const float rgb[3]) {
    int packed = 0;
    for (int c = 0; c < 3; ++c)
        packed = packed << 8 | static_cast<int>(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255));
    return packed;
}

// True colour: levels greys evenly between the ends, and each material's own Kd, lit.
Palette true_colour_palette(const Materials &materials, Background background) {
    const size_t ramps = materials.names.size() + 1;
    const int levels = std::max(1, std::min(true_colour_levels, static_cast<int>(255 / ramps)));
    Palette palette{{}, levels, true};
    const GreyEnds ends = grey_ends(background);
    for (int k = 0; k < levels; ++k) {
        const float grey = (static_cast<float>(ends.least) +
                            static_cast<float>(ends.most - ends.least) * ramp_step(k, levels)) /
                           255;
        const float rgb[3] = {grey, grey, grey};
        palette.colours.push_back(packed_rgb(rgb));
    }
    for (size_t m = 0; m < materials.names.size(); ++m) {
        const float *kd = &materials.colours[3 * m];
        for (int k = 0; k < levels; ++k) {
            const float lit = material_light(ramp_step(k, levels), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            palette.colours.push_back(kd[0] < 0 ? palette.colours[static_cast<size_t>(k)]
                                                : packed_rgb(rgb));
        }
    }
    return palette;
}

} // namespace

Palette palette_of(const Materials &materials, int colour_count, Background background) {
    if (colour_count >= true_colours) return true_colour_palette(materials, background);
    const std::vector<int> own = shade_colours(colour_count, background);
    if (materials.names.empty() || own.empty())
        return {own, std::max(static_cast<int>(own.size()), 1)};
    const size_t ramps = materials.names.size() + 1;
    const int levels =
        std::max(1, std::min(static_cast<int>(own.size()), static_cast<int>(255 / ramps)));
    Palette palette{{}, levels};
    const auto step = [levels](int k) { return ramp_step(k, levels); };
    for (int k = 0; k < levels; ++k)
        palette.colours.push_back(
            own[static_cast<size_t>(std::lround(step(k) * static_cast<float>(own.size() - 1)))]);
    for (size_t m = 0; m < materials.names.size(); ++m) {
        const float *kd = &materials.colours[3 * m];
        for (int k = 0; k < levels; ++k) {
            if (kd[0] < 0) {
                palette.colours.push_back(palette.colours[static_cast<size_t>(k)]);
                continue;
            }
            const float lit = material_light(step(k), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            palette.colours.push_back(nearest_colour(rgb, colour_count));
        }
    }
    return palette;
}

namespace {

// The angle of a face at its corner k, in double.
double corner_angle(const Mesh &mesh, size_t t, int k) {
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
    const double length = std::sqrt(aa * bb);
    return length > 0 ? std::acos(std::clamp(dot / length, -1.0, 1.0)) : 0;
}

constexpr size_t max_faces_at_a_vertex = 512;

double dot3(const float *a, const float *b) {
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

// The corners at each vertex, vertex by vertex: those of vertex v are at[first[v]] up to
// at[first[v + 1]]. Index is as narrow as the count of corners allows.
template <class Index>
struct CornersByVertex {
    std::vector<Index> first;
    std::vector<Index> at;
};

template <class Index>
CornersByVertex<Index> corners_by_vertex(const Mesh &mesh) {
    const size_t vertices = mesh.vertex_count();
    CornersByVertex<Index> by{std::vector<Index>(vertices + 1, 0),
                              std::vector<Index>(mesh.triangles.size())};
    for (int32_t v : mesh.triangles) ++by.first[static_cast<size_t>(v) + 1];
    for (size_t v = 0; v < vertices; ++v) by.first[v + 1] += by.first[v];
    // Each vertex's next place, kept in first[v] (then one vertex on): first is shifted back.
    for (size_t c = 0; c < by.at.size(); ++c)
        by.at[by.first[static_cast<size_t>(mesh.triangles[c])]++] = static_cast<Index>(c);
    for (size_t v = vertices; v > 0; --v) by.first[v] = by.first[v - 1];
    by.first[0] = 0;
    return by;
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

// smooth_mesh on smooth's mesh, in place: a corner's index changes only where its vertex is
// copied, and a copy has its vertex's position, so that the corners' angles read through the
// indices already changed are those of the mesh given.
template <class Index>
void smooth_by_vertex(SmoothMesh &smooth, const std::vector<float> &normals, double least_cos) {
    Mesh &mesh = smooth.mesh;
    const CornersByVertex<Index> by_vertex = corners_by_vertex<Index>(mesh);
    // Vertices no face uses keep a normal of 0.
    smooth.normals.assign(mesh.positions.size(), 0.0f);
    smooth.flat.assign(mesh.vertex_count(), 0);
    std::vector<Split> splits;
    std::vector<double> angles; // of the corners at the vertex, worked out for it alone
    for (size_t v = 0; v + 1 < by_vertex.first.size(); ++v) {
        splits.clear();
        const std::span<const Index> at_vertex(by_vertex.at.data() + by_vertex.first[v],
                                               by_vertex.first[v + 1] - by_vertex.first[v]);
        angles.resize(at_vertex.size());
        for (size_t i = 0; i < at_vertex.size(); ++i)
            angles[i] = corner_angle(mesh, at_vertex[i] / 3, static_cast<int>(at_vertex[i] % 3));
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

} // namespace

SmoothMesh smooth_mesh(Mesh mesh, const std::vector<float> &normals, float crease_degrees) {
    const double least_cos = std::cos(static_cast<double>(crease_degrees) * std::numbers::pi / 180);
    SmoothMesh smooth{std::move(mesh), {}, {}};
    // Corner numbers in 32 bits where they fit: the lists of corners are most of the work's
    // memory.
    if (smooth.mesh.triangles.size() < UINT32_MAX)
        smooth_by_vertex<uint32_t>(smooth, normals, least_cos);
    else
        smooth_by_vertex<size_t>(smooth, normals, least_cos);
    return smooth;
}

} // namespace zqview
