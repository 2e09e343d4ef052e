// The mesh call over several threads, in five steps, each split over the threads:
// 1. the vertices are transformed and projected, a chunk of them at a time;
// 2. each triangle is planned once (four at a time, or by plan for those the lanes leave to it),
//    its indices checked as they are read, and, when it can cover cells, kept in a record with its
//    corners, shades, values and search, so that no tile plans it or reads the scattered vertices
//    again; its tiles are those its search's box touches (narrowed to the cells found when the box
//    is large), and each chunk of triangles counts its records in every tile;
// 3. the counts give each chunk's place in each tile's list (on the caller: a few numbers a
//    tile);
// 4. each chunk writes its records into those places, so that each tile's list holds its
//    triangles in the mesh's order: a one-cell triangle whole (its cell, depth and value, most
//    of a dense mesh's), any other by its record's number;
// 5. the tiles are drawn, the most crowded first, each its own list in order, clipped to its own
//    cells: the one-cell triangles straight from the list, which is read in order, the others
//    from their records.
// A cell belongs to one tile, and its tile draws every triangle that can cover it in the order
// one thread would: whatever the scheduling, each cell sees the same depth tests in the same
// order, so the cells and depths are one thread's to the bit.
#include "zq_mesh_bins.hpp"

#include "zq_context.hpp"
#include "zq_mesh_steps.hpp"
#include "zq_raster.hpp"
#include "zq_threads.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zq {
namespace {

constexpr int32_t tile_w = 64;
constexpr int32_t tile_h = 32;
constexpr int64_t vertices_per_chunk = 4096;
// Chunks of triangles: enough for every thread to take many (so that one the system slows leaves
// its share to the others), not so small that their counts in every tile outweigh their work.
constexpr int64_t fewest_triangles_a_chunk = 64;
constexpr int64_t most_triangles_a_chunk = 8192;
constexpr int64_t chunks_a_thread = 16;
// Tile numbers are kept in 16 bits; a grid of more tiles a side is drawn on one thread.
constexpr int32_t most_tiles_a_side = UINT16_MAX;

// A triangle in a tile's list: a one-cell triangle's inverse depth and value at its cell, and
// the cell as ~(its place in the tile, row by row); or, for any other, its record's number.
struct TileEntry {
    int32_t record_or_cell;
    float cell_depth;
    int8_t cell_value;
};

// The tiles a triangle's cells can lie in: columns [x0, x_end) of rows [y0, y_end) of tiles.
struct Tiles {
    uint16_t x0, y0, x_end, y_end;
};

// A block of elements kept from call to call, grown to the largest count asked for.
template <class T>
struct Block {
    T *data = nullptr;
    int64_t capacity = 0;

    bool reserve(int64_t count) {
        if (count <= capacity) return true;
        if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return false;
        void *grown = std::realloc(data, static_cast<size_t>(count) * sizeof(T));
        if (grown == nullptr) return false;
        data = static_cast<T *>(grown);
        capacity = count;
        return true;
    }
    void release() {
        std::free(data);
        *this = {};
    }
};

struct Bins {
    Block<PlannedTriangle> planned; // a chunk's triangles with cells to cover, from its first
    Block<Tiles> tiles;             // the tiles of each planned triangle
    Block<int64_t> planned_count;   // a chunk's planned triangles
    Block<int64_t> places;          // a chunk's count in a tile, then its next place in the list
    Block<int64_t> tile_start;      // where each tile's list starts, and the end of the last
    Block<int64_t> next_place;      // a tile's next place while the places are handed out
    Block<TileEntry> entries;       // the planned triangles, tile by tile, in order within each
    Block<int32_t> tile_order;      // the tiles as they are drawn
};
Bins bins;

template <class Visit>
void for_each_block(const Visit &visit) {
    visit(bins.planned);
    visit(bins.tiles);
    visit(bins.planned_count);
    visit(bins.places);
    visit(bins.tile_start);
    visit(bins.next_place);
    visit(bins.entries);
    visit(bins.tile_order);
}

void release_bins() {
    for_each_block([](auto &block) { block.release(); });
}
KeptMemory bins_memory{release_bins};

// One mesh call's numbers.
struct Frame {
    const zq_mesh &mesh;
    float zn;
    const Projected *kept;
    const DepthGrid &grid;
    int32_t tiles_x, tiles_y;
    int64_t tile_count;
    int64_t triangles_a_chunk, chunks;
    int threads;
};

// A step of the frame, its chunks on the frame's threads.
template <class Body>
void on_threads(const Frame &f, int64_t chunks, const Body &body) {
    parallel_for(chunks, body, f.threads);
}

int64_t chunk_count(int64_t items, int64_t per_chunk) {
    return (items + per_chunk - 1) / per_chunk;
}

// Boxes of more cells than this are narrowed to the cells the coverage finds. Most are those of
// a large triangle, found again in each tile for the price of its rows' edges; the others come
// from corners so nearly in line that the search's box is the whole buffer while the cells are
// few, which every tile would search again.
constexpr int64_t largest_box_searched = int64_t{4} * tile_w * tile_h;

int64_t cells_in(const CellRect &r) {
    return int64_t{r.col_end - r.col0} * (r.row_end - r.row0);
}

// The box of the cells handed to it.
struct CellsFound {
    CellRect box{INT32_MAX, INT32_MAX, 0, 0};
    static void take(void *context, int64_t row, int64_t col0, int64_t col_end) {
        CellRect &b = static_cast<CellsFound *>(context)->box;
        b = {std::min(b.col0, static_cast<int32_t>(col0)),
             std::min(b.row0, static_cast<int32_t>(row)),
             std::max(b.col_end, static_cast<int32_t>(col_end)),
             std::max(b.row_end, static_cast<int32_t>(row + 1))};
    }
};

void add_to(CellRect &box, const CellRect &r) {
    box = {std::min(box.col0, r.col0), std::min(box.row0, r.row0), std::max(box.col_end, r.col_end),
           std::max(box.row_end, r.row_end)};
}

// The box of every cell the triangle can cover drawn on the screen triangle t.
void add_cells_of(const Frame &f, const ScreenTriangle &t, CellRect &box) {
    const int32_t w = f.grid.w;
    const int32_t h = f.grid.h;
    CellRect r;
    if (!covered_rect(t, w, h, r)) return;
    if (cells_in(r) <= largest_box_searched) {
        add_to(box, r);
        return;
    }
    CellsFound found;
    cover_spans(t, w, h, {CellsFound::take, &found});
    add_to(box, found.box);
}

// The tiles of a box of cells.
Tiles tiles_of_box(const CellRect &box) {
    if (box.col0 >= box.col_end || box.row0 >= box.row_end) return {0, 0, 0, 0};
    return {static_cast<uint16_t>(box.col0 / tile_w), static_cast<uint16_t>(box.row0 / tile_h),
            static_cast<uint16_t>((box.col_end - 1) / tile_w + 1),
            static_cast<uint16_t>((box.row_end - 1) / tile_h + 1)};
}

// The tiles holding every cell a planned triangle can cover: its one cell's, those of its
// search's box, or of
// the screen triangles drawing covers, its corners on the buffer or, with a corner not in front,
// the near plane's pieces.
Tiles tiles_of(const Frame &f, const PlannedTriangle &p) {
    CellRect box{INT32_MAX, INT32_MAX, 0, 0};
    if (p.found == PlannedTriangle::one_cell)
        return tiles_of_box({p.col0, p.row0, p.col_end, p.row_end});
    if (p.found == PlannedTriangle::search) {
        const CellRect searched{p.col0, p.row0, p.col_end, p.row_end};
        if (cells_in(searched) <= largest_box_searched) return tiles_of_box(searched);
        CellsFound found;
        raster::cover_search_spans(planned_search(p), {CellsFound::take, &found});
        return tiles_of_box(found.box);
    }
    const ScreenTriangle &t = p.piece.triangle.screen;
    if (!std::isnan(t.x[0]) && !std::isnan(t.x[1]) && !std::isnan(t.x[2])) {
        add_cells_of(f, t, box);
    } else {
        const int32_t *index = f.mesh.indices + int64_t{p.triangle} * 3;
        const float *m = current_transform();
        const Corner corners[3] = {transformed(m, f.mesh, index[0]),
                                   transformed(m, f.mesh, index[1]),
                                   transformed(m, f.mesh, index[2])};
        Piece pieces[2];
        const int count = pieces_in_front(corners, f.zn, f.grid, pieces);
        for (int k = 0; k < count; ++k) add_cells_of(f, pieces[k].triangle.screen, box);
    }
    return tiles_of_box(box);
}

template <class Visit>
void for_each_tile(const Frame &f, const Tiles &t, const Visit &visit) {
    for (int64_t y = t.y0; y < t.y_end; ++y)
        for (int64_t x = t.x0; x < t.x_end; ++x) visit(y * f.tiles_x + x);
}

int64_t first_triangle(const Frame &f, int64_t chunk) {
    return chunk * f.triangles_a_chunk;
}
int64_t end_triangle(const Frame &f, int64_t chunk) {
    return std::min<int64_t>(first_triangle(f, chunk + 1), f.mesh.triangle_count);
}

void transform_vertices(const Frame &f) {
    on_threads(f, chunk_count(f.mesh.vertex_count, vertices_per_chunk), [&](int64_t chunk, int) {
        const int64_t end =
            std::min<int64_t>((chunk + 1) * vertices_per_chunk, f.mesh.vertex_count);
        transform_vertices(f.mesh, f.zn, f.grid, static_cast<int32_t>(chunk * vertices_per_chunk),
                           static_cast<int32_t>(end));
    });
}

// Plans a chunk's triangles, keeping those with something to cover with their plans and their
// tiles, and counts them in every tile. Returns false when an index names no vertex.
bool plan_in_tiles(const Frame &f) {
    std::atomic<bool> index_outside{false};
    on_threads(f, f.chunks, [&](int64_t chunk, int) {
        int64_t *counts = bins.places.data + chunk * f.tile_count;
        std::fill(counts, counts + f.tile_count, 0);
        const int64_t first = first_triangle(f, chunk);
        PlannedTriangle *planned = bins.planned.data + first;
        Tiles *tiles = bins.tiles.data + first;
        const Planned found =
            plan_kept_triangles(f.mesh, f.grid, first, end_triangle(f, chunk), planned);
        bins.planned_count.data[chunk] = found.count;
        if (found.index_outside) {
            index_outside.store(true, std::memory_order_relaxed);
            return;
        }
        for (int64_t k = 0; k < found.count; ++k) {
            tiles[k] = tiles_of(f, planned[k]);
            for_each_tile(f, tiles[k], [&](int64_t tile) { ++counts[tile]; });
        }
    });
    return !index_outside.load(std::memory_order_relaxed);
}

// Each tile's list holds its chunks' triangles chunk after chunk; returns the entries in all.
// The counts are read chunk by chunk, in the order they lie in memory.
int64_t place_in_lists(const Frame &f) {
    int64_t *start = bins.tile_start.data;
    std::fill(start, start + f.tile_count, 0);
    for (int64_t chunk = 0; chunk < f.chunks; ++chunk) {
        const int64_t *counts = bins.places.data + chunk * f.tile_count;
        for (int64_t tile = 0; tile < f.tile_count; ++tile) start[tile] += counts[tile];
    }
    int64_t place = 0;
    for (int64_t tile = 0; tile <= f.tile_count; ++tile) {
        const int64_t count = tile < f.tile_count ? start[tile] : 0;
        start[tile] = place;
        place += count;
    }
    int64_t *next = bins.next_place.data;
    std::copy(start, start + f.tile_count, next);
    for (int64_t chunk = 0; chunk < f.chunks; ++chunk) {
        int64_t *places = bins.places.data + chunk * f.tile_count;
        for (int64_t tile = 0; tile < f.tile_count; ++tile) {
            const int64_t here = next[tile];
            next[tile] += places[tile];
            places[tile] = here;
        }
    }
    return place;
}

// Planned triangle k as its tiles list it.
TileEntry tile_entry(const PlannedTriangle &p, int64_t k) {
    if (p.found != PlannedTriangle::one_cell) return {static_cast<int32_t>(k), 0, 0};
    const int32_t in_tile = p.row0 % tile_h * tile_w + p.col0 % tile_w;
    return {~in_tile, p.cell_depth, p.cell_value};
}

void fill_lists(const Frame &f) {
    on_threads(f, f.chunks, [&](int64_t chunk, int) {
        int64_t *places = bins.places.data + chunk * f.tile_count;
        const int64_t first = first_triangle(f, chunk);
        const int64_t end = first + bins.planned_count.data[chunk];
        for (int64_t k = first; k < end; ++k) {
            const TileEntry entry = tile_entry(bins.planned.data[k], k);
            for_each_tile(f, bins.tiles.data[k],
                          [&](int64_t tile) { bins.entries.data[places[tile]++] = entry; });
        }
    });
}

int64_t entries_of(int64_t tile) {
    return bins.tile_start.data[tile + 1] - bins.tile_start.data[tile];
}

// The tiles with the most triangles are drawn first, so that the last ones taken are short.
void order_tiles(const Frame &f) {
    int32_t *order = bins.tile_order.data;
    for (int64_t tile = 0; tile < f.tile_count; ++tile) order[tile] = static_cast<int32_t>(tile);
    std::sort(order, order + f.tile_count, [](int32_t a, int32_t b) {
        const int64_t entries_a = entries_of(a);
        const int64_t entries_b = entries_of(b);
        return entries_a != entries_b ? entries_a > entries_b : a < b;
    });
}

void draw_tiles(const Frame &f) {
    on_threads(f, f.tile_count, [&](int64_t taken, int) {
        const int32_t tile = bins.tile_order.data[taken];
        const int32_t x = tile % f.tiles_x;
        const int32_t y = tile / f.tiles_x;
        DepthGrid grid = f.grid;
        grid.clip = {x * tile_w, y * tile_h, std::min(f.grid.w, (x + 1) * tile_w),
                     std::min(f.grid.h, (y + 1) * tile_h)};
        const int64_t origin = int64_t{grid.clip.row0} * f.grid.w + grid.clip.col0;
        const TileEntry *entries = bins.entries.data + bins.tile_start.data[tile];
        for (int64_t i = 0; i < entries_of(tile); ++i) {
            const TileEntry &e = entries[i];
            if (e.record_or_cell >= 0) {
                draw_planned_triangles(f.mesh, f.zn, grid, bins.planned.data, &e.record_or_cell, 1);
                continue;
            }
            const int32_t in_tile = ~e.record_or_cell;
            draw_one_cell(grid, origin + int64_t{in_tile / tile_w} * f.grid.w + in_tile % tile_w,
                          e.cell_depth, e.cell_value);
        }
    });
}

} // namespace

namespace {

// On one thread, or on a grid of too many tiles: every triangle planned, then drawn in order.
MeshDrawn draw_planned_in_order(const zq_mesh &mesh, float zn, const DepthGrid &grid) {
    if (!bins.planned.reserve(mesh.triangle_count)) return MeshDrawn::without_memory;
    const Planned found =
        plan_kept_triangles(mesh, grid, 0, mesh.triangle_count, bins.planned.data);
    if (found.index_outside) return MeshDrawn::index_outside;
    draw_planned_triangles(mesh, zn, grid, bins.planned.data, nullptr, found.count);
    return MeshDrawn::drawn;
}

} // namespace

// Below this many triangles a thread, waking one costs more than it takes over.
constexpr int64_t default_triangles_a_thread = 16384;
int64_t fewest_triangles_a_thread = default_triangles_a_thread;

MeshDrawn draw_mesh_planned(const zq_mesh &mesh, float zn, const DepthGrid &grid) {
    ensure_threads();
    // The mesh's size decides whether it is drawn in tiles, and how finely it is cut; the steps
    // then run on every thread the jobs may take.
    const int job_threads = threads_for_jobs();
    const int threads = static_cast<int>(std::min<int64_t>(
        job_threads, std::max<int64_t>(1, mesh.triangle_count / fewest_triangles_a_thread)));
    release_with_context(bins_memory);
    const int32_t tiles_x = grid.w > 0 ? (grid.w - 1) / tile_w + 1 : 1;
    const int32_t tiles_y = grid.h > 0 ? (grid.h - 1) / tile_h + 1 : 1;
    if (threads < 2 || tiles_x > most_tiles_a_side || tiles_y > most_tiles_a_side) {
        transform_vertices(mesh, zn, grid, 0, mesh.vertex_count);
        return draw_planned_in_order(mesh, zn, grid);
    }
    const int64_t tile_count = int64_t{tiles_x} * tiles_y;
    const int64_t triangles_a_chunk =
        std::clamp(chunk_count(mesh.triangle_count, chunks_a_thread * threads),
                   fewest_triangles_a_chunk, most_triangles_a_chunk);
    const Frame f{mesh,
                  zn,
                  kept_vertices(),
                  grid,
                  tiles_x,
                  tiles_y,
                  tile_count,
                  triangles_a_chunk,
                  chunk_count(mesh.triangle_count, triangles_a_chunk),
                  job_threads};
    if (!bins.planned.reserve(mesh.triangle_count) || !bins.tiles.reserve(mesh.triangle_count) ||
        !bins.planned_count.reserve(f.chunks) || !bins.places.reserve(f.chunks * tile_count) ||
        !bins.tile_start.reserve(tile_count + 1) || !bins.next_place.reserve(tile_count) ||
        !bins.tile_order.reserve(tile_count))
        return MeshDrawn::without_memory;
    transform_vertices(f);
    if (!plan_in_tiles(f)) return MeshDrawn::index_outside;
    if (!bins.entries.reserve(place_in_lists(f))) return MeshDrawn::without_memory;
    fill_lists(f);
    order_tiles(f);
    draw_tiles(f);
    return MeshDrawn::drawn;
}

void set_fewest_triangles_a_thread(int64_t triangles) {
    fewest_triangles_a_thread = triangles > 0 ? triangles : default_triangles_a_thread;
}

bool tiles_memory_kept() {
    bool kept = false;
    for_each_block([&kept](const auto &block) { kept |= block.data != nullptr; });
    return kept;
}

} // namespace zq
