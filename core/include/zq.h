/* zq: a small software renderer for character terminals.
 *
 * One drawing context per process: a grid of signed 8-bit cells (0 is empty), its size, and a
 * stack of 4x4 transform matrices. Triangles are transformed by the current (top) matrix,
 * divided by their depth, placed around the grid's centre with y up, and every cell whose
 * whole-number position lies inside or on an edge takes the triangle's value.
 *
 * Matrices are 16 floats in column-major order: element (row r, column c) at index 4c + r,
 * translation in 12, 13, 14. Functions that can fail return 0 on success and -1 on failure.
 * Nothing here is thread-safe: all drawing goes through the one global context.
 */
#ifndef ZQ_H
#define ZQ_H

#include <stdint.h>

#include "zq_version.h" /* ZQ_VERSION_MAJOR, _MINOR, _PATCH, _NUMBER and _STRING */

#if defined(__GNUC__) || defined(__clang__)
#define ZQ_API __attribute__((visibility("default")))
#else
#define ZQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---------------------------------------------------------------------------- */

/* A growable array of fixed-size elements in one heap block. */
typedef struct zq_da {
    void *data;         /* element storage; null until storage is first obtained */
    uint32_t count;     /* elements held */
    uint32_t capacity;  /* element slots in the storage */
    uint32_t elem_size; /* bytes per element */
} zq_da;

typedef struct zq_vec3 {
    float x, y, z;
} zq_vec3;

/* A flat triangle; covered cells take the low 8 bits of value. */
typedef struct zq_tri {
    zq_vec3 a, b, c;
    int32_t value;
} zq_tri;

/* A segment from a to b; its cells take the low 8 bits of value. */
typedef struct zq_line {
    zq_vec3 a, b;
    int32_t value;
} zq_line;

/* ---- The global context ----------------------------------------------------------------- */

/* zq_w and zq_h are the size asked for: set them, then call zq_create_context or
 * zq_resize_context. The core keeps the size of the buffer it made, and every other function
 * acts on that size, whatever zq_w and zq_h read in the meantime: changing them alone never
 * makes a function read or write outside the buffer. After a successful creation or re-size
 * they equal the buffer's size again, and a failed re-size puts them back to it. */
ZQ_API extern int8_t *zq_screen; /* the buffer's cells, row-major; null without a context */
ZQ_API extern int32_t zq_w;      /* width in cells asked for */
ZQ_API extern int32_t zq_h;      /* height in cells asked for */
ZQ_API extern zq_da *zq_cam;     /* transform stack of matrices (elem_size 64); null without one */

/* ---- Context ---------------------------------------------------------------------------- */

/* Creates the cell buffer (uninitialised) for the current zq_w x zq_h and a transform stack
 * holding the identity, replacing (and releasing) any previous context, its depth buffer
 * included: the new context has none. Returns 0, or -1 with zq_screen and zq_cam null when
 * zq_w or zq_h is negative, their product does not fit an int32_t, or memory runs out. A zero
 * width or height gives a valid empty buffer. */
ZQ_API int zq_create_context(void);

/* Remakes the cell buffer for the current zq_w x zq_h and keeps the transform stack as it is.
 * Every cell of the new buffer is 0 (also when the size did not change), and so is every depth
 * of a depth buffer, which is remade with it. Returns 0, or -1 when there is no context, zq_w
 * or zq_h is negative, their product does not fit an int32_t, or memory runs out: then the old
 * buffers, their contents and their size stay as they were, and zq_w and zq_h read that size
 * again (without a context they are left alone). */
ZQ_API int zq_resize_context(void);

/* Releases the buffer, the stack and any depth buffer, and sets zq_screen and zq_cam to null.
 * Safe to repeat. */
ZQ_API void zq_destroy_context(void);

/* A count of the buffers made: it changes whenever zq_create_context, zq_resize_context or
 * zq_destroy_context replaces or releases the buffer, and only then. A caller that keeps
 * zq_screen (a terminal backend) tells by it whether the buffer is still the one it knew: a new
 * buffer may come back at the address of the old one. 0 before the first context. */
ZQ_API uint64_t zq_context_generation(void);

/* Sets every cell to 0, and every depth to 0 when there is a depth buffer. No effect without a
 * context. */
ZQ_API void zq_buffer_clear(void);

/* Prints the buffer on stdout, a row per line with no final newline: a blank for 0, else the
 * cell's signed decimal value. Not flushed. No effect without a context. */
ZQ_API void zq_buffer_draw(void);

/* Prints "~~~ zq_core ~~~" and "version: beta" on stdout. */
ZQ_API void zq_version(void);

/* The version of the library the program runs with, as ZQ_VERSION_NUMBER reads (major x 10000
 * + minor x 100 + patch): equal to ZQ_VERSION_NUMBER when the header and the library match. */
ZQ_API int32_t zq_version_number(void);

/* Reserved; has no effect. */
ZQ_API void zq_create_window(void);

/* ---- Dynamic array ---------------------------------------------------------------------- */
/* Sizes are unsigned 32-bit: a storage of more than 2^32 - 1 bytes is refused (-1). Messages
 * on failure: zq_da_inita "da_inita: cannot allocate memory" (stderr); zq_da_add
 * "da_add: cannot allocate memory" for its first storage and "error: cannot re-allocate
 * memory, abort" when growing (stdout); zq_da_adda "da_adda: unable to add array of data to
 * dynamic array" (stderr). A failed operation leaves the array usable. */

/* Sets up an empty array without storage. Returns 0. */
ZQ_API int zq_da_init(zq_da *da, uint32_t elem_size);

/* Sets up an empty array with storage for capacity elements. Returns 0, or -1 with data null. */
ZQ_API int zq_da_inita(zq_da *da, uint32_t elem_size, uint32_t capacity);

/* Appends a copy of elem_size bytes at src, which may lie inside the array; the first storage
 * holds 3 elements and a full array doubles. Returns 0, or -1 when no storage could be had:
 * count and the elements are unchanged; a failed growth also keeps data and capacity, while a
 * failed first storage leaves data null with capacity reading 3 (the next add tries again). */
ZQ_API int zq_da_add(zq_da *da, const void *src);

/* Appends n consecutive elements from src. Returns 0, or -1 at the first failed add; the
 * elements added before it stay. */
ZQ_API int zq_da_adda(zq_da *da, const void *src, uint32_t n);

/* Drops the last element and shrinks the storage to a third once count falls below a third of
 * it. Returns 0; -1 when empty (nothing changes) or when shrinking failed (the element is
 * removed all the same and the larger block stays in use). */
ZQ_API int zq_da_remove(zq_da *da);

/* Releases the storage; set the array up again before any other use. */
ZQ_API void zq_da_free(zq_da *da);

/* Address of element index (index < count; not checked), valid until the next add or remove. */
ZQ_API void *zq_da_get(const zq_da *da, uint32_t index);

/* ---- Matrices (each m is 16 floats owned by the caller, changed in place) --------------- */
/* None allocates or fails; rotations and zq_matrix_translatem post-multiply, so they act in the
 * matrix's own frame. */

/* Sets m to the identity. */
ZQ_API void zq_matrix_identity(float *m);
/* Identity in elements 0..11 and 15; keeps the translation (12, 13, 14). */
ZQ_API void zq_matrix_identity_offset(float *m);
/* Adds (x, y, z) to the translation. */
ZQ_API void zq_matrix_translatea(float *m, float x, float y, float z);
/* Sets the translation to (x, y, z). */
ZQ_API void zq_matrix_translates(float *m, float x, float y, float z);
/* m <- m * T(x, y, z): moves by (x, y, z) in m's own frame. */
ZQ_API void zq_matrix_translatem(float *m, float x, float y, float z);
/* Adds (x, y, z) to the diagonal scale (elements 0, 5, 10). */
ZQ_API void zq_matrix_scalea(float *m, float x, float y, float z);
/* Sets the diagonal scale to (x, y, z). */
ZQ_API void zq_matrix_scales(float *m, float x, float y, float z);
/* m <- m * R(angle) about the axis, right-handed, angle in radians. */
ZQ_API void zq_matrix_rotate_x(float *m, float angle);
ZQ_API void zq_matrix_rotate_y(float *m, float angle);
ZQ_API void zq_matrix_rotate_z(float *m, float angle);
/* As the rotations above, keeping the translation as it was. */
ZQ_API void zq_matrix_rotatelocal_x(float *m, float angle);
ZQ_API void zq_matrix_rotatelocal_y(float *m, float angle);
ZQ_API void zq_matrix_rotatelocal_z(float *m, float angle);
/* a <- a * b; b may be a. */
ZQ_API void zq_matrix_mult(float *a, const float *b);
/* Copies the 16 elements of src into dst. */
ZQ_API void zq_matrix_copy(float *dst, const float *src);
/* The translation's x, y, z (elements 12, 13, 14). */
ZQ_API float zq_matrix_x(const float *m);
ZQ_API float zq_matrix_y(const float *m);
ZQ_API float zq_matrix_z(const float *m);
/* Prints the elements in storage order as "%f ", a newline after every fourth (one column a
 * line). */
ZQ_API void zq_matrix_print(const float *m);

/* ---- Transform stack (zq_cam; its top is the current transform) ------------------------- */

/* The current transform (the top matrix of the stack), to change in place; null without a
 * context. Valid until the next push or pop. */
ZQ_API float *zq_matrix_current(void);

/* Pushes a copy of the base (bottom) matrix; it becomes the current transform. On failure the
 * dynamic array's message is printed and the stack is unchanged. No effect without a context. */
ZQ_API void zq_matrix_push(void);
/* Removes the top matrix; never the base one. No effect without a context. */
ZQ_API void zq_matrix_pop(void);
/* current <- current * m. No effect without a context. */
ZQ_API void zq_matrix_globalmult(const float *m);
/* Reserved; has no effect. */
ZQ_API void zq_matrix_globalset(const float *m);

/* ---- Triangles -------------------------------------------------------------------------- */

/* Draws t with the current transform: each z is divided by 3 and a result <= 0 becomes 1
 * before the transform. Covered cells take the low 8 bits of t.value. Only corners that run
 * counter-clockwise on screen (y up) cover cells; collinear corners cover their whole line.
 * No effect without a context. */
ZQ_API void zq_triangle_draw(zq_tri t);

/* Draws the first n corners of vertices (x, y, z floats) as consecutive triangles of value 6;
 * trailing corners are ignored, a triangle with an input z <= 0 is skipped, n <= 0 draws
 * nothing. No effect without a context. */
ZQ_API void zq_vertex_draw(int32_t n, const float *vertices);

/* ---- Depth-tested triangles ------------------------------------------------------------ */
/* An opt-in depth test: once enabled, zq_triangle_draw_depth lets the nearer surface win
 * whatever the drawing order. zq_triangle_draw and zq_vertex_draw neither read nor write the
 * depths. A depth is an inverse depth 1 / z: larger is nearer, 0 is the farthest. */

/* Makes a depth buffer for the context: one float per cell, every value 0. Returns 0, also
 * when the buffer exists already (nothing changes then); -1 without a context or when memory
 * runs out (nothing changes). The buffer goes with the context and follows zq_resize_context
 * (every new depth 0); zq_buffer_clear sets every depth to 0. */
ZQ_API int zq_depth_enable(void);

/* The depth buffer, row-major like zq_screen and of the same size, or null when there is
 * none. Valid until the next zq_create_context, zq_resize_context or zq_destroy_context. */
ZQ_API const float *zq_depth_buffer(void);

/* Draws t with the depth test; no effect without a context or without a depth buffer.
 * 1. Each corner, as given (z is neither divided nor replaced), is transformed by the current
 *    transform, giving (x'k, y'k, z'k) for k = 0, 1, 2.
 * 2. With the near plane at 0 (the default), a triangle with any z'k <= 0 or NaN is skipped.
 *    With a near plane zn > 0 (zq_depth_near), a triangle with a NaN z'k is skipped, one with
 *    every z'k >= zn is drawn whole, and any other is first clipped to z' >= zn as
 *    zq_depth_near describes.
 * 3. Projection and coverage are those of zq_vertex_draw: screen corners Sk, edge values E0
 *    (edge S0 to S1, opposite S2), E1 (S1 to S2) and E2 (S2 to S0), a cell covered when all
 *    three are <= 0.
 * 4. With qk = 1 / z'k, a covered cell's depth is
 *      q = ((E1*q0 + E2*q1) + E0*q2) / ((E0 + E1) + E2),
 *    in single precision, in exactly that order, with the cell's own edge values: the
 *    perspective-correct inverse depth.
 * 5. When q >= the cell's stored depth, the cell takes the low 8 bits of t.value and its depth
 *    becomes q. A NaN q never passes; ties go to the later triangle.
 * Allocates nothing; any float input (NaN, infinities, collinear corners) is safe. */
ZQ_API void zq_triangle_draw_depth(zq_tri t);

/* Draws t as zq_triangle_draw_depth does (transform, near plane, coverage, depth, test and
 * ties), its cells shaded between the corners' shade[0], shade[1], shade[2] (for t.a, t.b,
 * t.c) and dithered to whole levels. No effect without a context, without a depth buffer,
 * with a null shade, or with levels outside 1 to 256. For a covered cell, with qk = 1 / z'k
 * and ak = shade[k] * qk:
 * 1. its shade is s = ((E1*a0 + E2*a1) + E0*a2) / ((E1*q0 + E2*q1) + E0*q2), in single
 *    precision, in exactly that order, with the cell's own edge values: the
 *    perspective-correct interpolation of the corner shades;
 * 2. with (x, y) its column and row in the buffer, d = (B[y % 4][x % 4] + 0.5f) / 16, where B
 *    is the 4 x 4 ordered-dither matrix {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9},
 *    {15, 7, 13, 5}}, and its level is k = floorf(s + d), clamped to 0 .. levels - 1 (a NaN s
 *    gives 0): a whole-number shade never dithers, one of x.5 takes level x + 1 in half the
 *    cells of every 4 x 4 block;
 * 3. when it passes the depth test it takes the low 8 bits of t.value + k.
 * Allocates nothing; any float input is safe. */
ZQ_API void zq_triangle_draw_smooth(zq_tri t, const float shade[3], int32_t levels);

/* Sets the near plane of zq_triangle_draw_depth, zq_triangle_draw_smooth, zq_mesh_draw and of
 * the lines and points below (which cut segments as their own doc says):
 * zn finite and > 0, or exactly 0 (the default: every triangle with a corner at z' <= 0 is
 * skipped). With zn > 0 a triangle with corners on both sides is clipped to z' >= zn: walking
 * the edges (P0, P1), (P1, P2), (P2, P0), each edge (P, Q) gives P when P is inside
 * (z'P >= zn), and when exactly one of P and Q is inside, the crossing P + t * (Q - P) with
 * t = (zn - z'P) / (z'Q - z'P), computed per coordinate in single precision as written, its z'
 * set to exactly zn and its shade interpolated with the same t. The 0, 3 or 4 corners c0, c1,
 * c2[, c3] are drawn as (c0, c1, c2) and then (c0, c2, c3), each projected, covered and
 * depth-tested from these transformed corners. The plane belongs to the context: a new
 * context starts at 0, a re-size keeps it. Returns 0, or -1 without a context or for any
 * other zn (NaN, infinite, negative): then nothing changes. */
ZQ_API int zq_depth_near(float zn);

/* ---- Lines and points ------------------------------------------------------------------ */
/* A line covers the cells it passes through by the diamond-exit rule, each at most once:
 * 1. Each end, as given, is transformed by the current transform to (x', y', z'). With the
 *    near plane at 0 (zq_depth_near), a segment with an end at z' <= 0 or NaN is skipped. With
 *    zn > 0, one with a NaN z' or both ends at z' < zn is skipped, one with both at z' >= zn is
 *    kept whole, and of any other the end behind is replaced by the crossing
 *    a' + t * (b' - a'), t = (zn - z'a) / (z'b - z'a), per coordinate in single precision as
 *    written, its z' exactly zn (the triangles' formula, always from a towards b).
 * 2. The ends A and B are projected as triangle corners are: (w/2 + x'/z', h/2 - y'/z') with w/2
 *    and h/2 whole cells, so that a cell's sample point (x, y) is its column and row.
 * 3. The line's major axis is x when |XB - XA| >= |YB - YA| (45 degrees is x-major), else y;
 *    call u that coordinate and v the other. A point (U, V) is inside the diamond of the cell
 *    at (u, v) when |U - u| + |V - v| < 1/2, or when U == u and V - v == 1/2: the diamond is
 *    open but for its corner at + 1/2 along the minor axis (below the sample point for an
 *    x-major line, right of it for a y-major one). For a cell, with u its major coordinate,
 *    U* that u clamped to [min(uA, uB), max(uA, uB)], t* = (U* - uA) / (uB - uA) and
 *    V* = vA + t* * (vB - vA) (the point of the segment nearest the cell's diamond), the cell
 *    is drawn when (U*, V*) is inside its diamond and B is not, in single precision, in
 *    exactly that order (the sum |U - u| + |V - v| is |X - x| + |Y - y|).
 *    Ties: a line that only touches a diamond's edges or its other corners does not draw the
 *    cell, and an end there counts as outside; a line exactly halfway between two rows draws
 *    the upper one where it is x-major, halfway between two columns the left one where it is
 *    y-major. Hence a line from one sample point to another draws the first and not the last,
 *    and one cell a column (x-major) or a row (y-major); segments joined end to end draw
 *    their shared point once and leave no gap; a segment whose ends project to the same point
 *    draws nothing. A NaN or infinite projected end, or ends so far apart that XB - XA or
 *    YB - YA is not finite, draw nothing.
 * 4. With qA = 1 / z'A and qB = 1 / z'B, a drawn cell's inverse depth is q = qA + t * (qB - qA)
 *    with t = (u - uA) / (uB - uA) at the cell's own major coordinate u (linear on the screen,
 *    so perspective-correct). */

/* Draws l without the depth test: it reads and writes no depth, and needs no depth buffer.
 * The near plane is zq_depth_near's, as above. No effect without a context. Allocates
 * nothing; any float input is safe. */
ZQ_API void zq_line_draw(zq_line l);

/* Draws l with the depth test: a drawn cell whose q + bias >= its stored depth takes the low
 * 8 bits of l.value, and its depth becomes q + bias (in single precision; a NaN never passes,
 * ties go to the later line, a NaN bias draws nothing). A small positive bias lets edges drawn
 * over their own faces win. No effect without a context or without a depth buffer. Allocates
 * nothing; any float input is safe. */
ZQ_API void zq_line_draw_depth(zq_line l, float bias);

/* Draws a point: p, as given, transformed by the current transform to (x', y', z'); skipped
 * when z' <= 0 (near plane 0) or z' < zn (near plane zn > 0), or NaN; projected as above to
 * (X, Y), it falls in the cell at column floorf(X + 0.5f), row floorf(Y + 0.5f), if that is on
 * the buffer. The cell takes the low 8 bits of value when q = 1 / z' >= its stored depth, and
 * its depth becomes q (a NaN never passes; ties go to the later point). No effect without a
 * context or without a depth buffer. Allocates nothing; any float input is safe. */
ZQ_API void zq_point_draw_depth(zq_vec3 p, int32_t value);

/* ---- Meshes ----------------------------------------------------------------------------- */

/* An indexed triangle mesh, read by zq_mesh_draw and never kept. */
typedef struct zq_mesh {
    int32_t vertex_count;
    const float *positions; /* x, y, z per vertex */
    const float *shades;    /* one per vertex, or null: every triangle flat at its value */
    int32_t triangle_count;
    const int32_t *indices; /* three per triangle, counter-clockwise for the visible side */
    const int32_t *values;  /* one per triangle */
    int32_t levels;         /* as in zq_triangle_draw_smooth; ignored when shades is null */
} zq_mesh;

/* Draws every triangle of the mesh in order, exactly (every cell and every depth bit) as
 * zq_triangle_draw_smooth would with its corners' positions, its value and its corners'
 * shades, or, when shades is null, as zq_triangle_draw_depth would with its value. Each
 * vertex is transformed once, and triangles facing away or off the buffer are dropped before
 * any work on their cells. Returns 0; or -1, with nothing drawn, without a context or depth
 * buffer, for a null mesh, a negative count, null positions, indices or values with triangles
 * to draw, shades with levels outside 1 to 256, or any index outside 0 to vertex_count - 1
 * (all are checked before anything is drawn). Its working memory is kept from call to call:
 * after the first call at given vertex and triangle counts, a call allocates nothing (should memory
 * run out, the triangles are drawn one by one instead, with the same result). */
ZQ_API int zq_mesh_draw(const zq_mesh *mesh);

/* Indexed lines, read by zq_lines_draw and never kept: a wireframe, or a model made of
 * segments. */
typedef struct zq_lines {
    int32_t vertex_count;
    const float *positions; /* x, y, z per vertex */
    int32_t line_count;
    const int32_t *indices; /* two per line: its ends a and b */
    const int32_t *values;  /* one per line */
    float bias;             /* as in zq_line_draw_depth, for every line */
} zq_lines;

/* Draws every line in order, exactly (every cell and every depth bit) as zq_line_draw_depth
 * would with its ends' positions, its value and the bias. Each vertex is transformed once.
 * Returns 0; or -1, with nothing drawn, without a context or depth buffer, for a null lines, a
 * negative count, null positions, indices or values with lines to draw, or any index outside
 * 0 to vertex_count - 1 (all are checked before anything is drawn). Its working memory is
 * taken for the call and released before it returns; should memory run out, the lines are
 * drawn one by one instead, with the same result. */
ZQ_API int zq_lines_draw(const zq_lines *lines);

/* Points, read by zq_points_draw and never kept: a point cloud. */
typedef struct zq_points {
    int32_t count;
    const float *positions; /* x, y, z per point */
    const int32_t *values;  /* one per point */
} zq_points;

/* Draws every point in order, exactly as zq_point_draw_depth would with its position and
 * value. Returns 0; or -1, with nothing drawn, without a context or depth buffer, for a null
 * points, a negative count, or null positions or values with points to draw. Memory as for
 * zq_lines_draw. */
ZQ_API int zq_points_draw(const zq_points *points);

/* ---- Threads ---------------------------------------------------------------------------- */
/* zq_mesh_draw, zq_lines_draw and zq_points_draw may split their work over several threads;
 * no other call uses them, and the core stays single-caller: one thread at a time calls zq.
 * The cells and depths they leave are identical to the bit whatever the number of threads and
 * however the work is scheduled: the buffer is cut into tiles, each cell belongs to one tile,
 * and each tile draws its triangles (lines, points) in the caller's order, ties going to the
 * later one as with one thread. */

/* Sets how many threads those calls may use, the calling one included: 1 (the default) starts
 * none, 0 means one per processor this process may run on (its affinity mask), and any count
 * is capped at 64. The threads are started by this call, with every signal blocked, and ended
 * by zq_destroy_context; the count is kept, and the next of those calls starts them again (when
 * that fails it draws on the calling thread alone, the same cells and depths, until zq_threads
 * is called again or the context ends). Returns 0, or -1 with nothing changed for a negative
 * n or when the threads cannot be started. Like every call here it is made from one thread at
 * a time: two threads that call it at once start and end the same threads, and may crash. */
ZQ_API int zq_threads(int n);

/* The threads zq_mesh_draw and the other calls draw with: the count zq_threads set (one per
 * processor for 0, at most 64), or 1 when they could not be started. */
ZQ_API int zq_threads_in_use(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQ_H */
