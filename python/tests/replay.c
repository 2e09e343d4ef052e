/* Replays drawing commands read from standard input through the C API, writing the cells, depths
 * and encoded frames they ask for to standard output: the Python tests send the same commands to
 * the module and to this program, and compare the bytes. One command a line, its numbers after
 * it (floats in any form strtof reads, hexadecimal ones exactly):
 *   context W H | resize W H | clear | depth | near Z | threads N | push | pop
 *   identity | translates X Y Z (and translatea, translatem, scales, scalea) | rotate_x A
 *     (and rotate_y, rotate_z, rotatelocal_x, _y, _z): on the current transform
 *   multiply M0 .. M15 | triangle AX AY AZ BX BY BZ CX CY CZ VALUE | triangle_depth (the same)
 *   triangle_smooth (the same) S0 S1 S2 LEVELS | vertices N X0 Y0 Z0 ...
 *   line AX AY AZ BX BY BZ VALUE | line_depth (the same) BIAS | point_depth X Y Z VALUE
 *   mesh V T LEVELS SHADED, then 3V positions, V shades when SHADED is 1, 3T indices, T values
 *   cells | depths | encode MODE COLOURS
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zqnc.h>

static float read_float(void) {
    char text[64];
    if (scanf("%63s", text) != 1) exit(2);
    return strtof(text, NULL);
}

static int read_int(void) {
    int value;
    if (scanf("%d", &value) != 1) exit(2);
    return value;
}

static float *read_floats(int n) {
    float *values = malloc(sizeof(float) * (size_t)(n > 0 ? n : 1));
    if (values == NULL) exit(3);
    for (int i = 0; i < n; i++) values[i] = read_float();
    return values;
}

static int32_t *read_ints(int n) {
    int32_t *values = malloc(sizeof(int32_t) * (size_t)(n > 0 ? n : 1));
    if (values == NULL) exit(3);
    for (int i = 0; i < n; i++) values[i] = read_int();
    return values;
}

static zq_tri read_triangle(void) {
    zq_tri t;
    float *corners = read_floats(9);
    t.a = (zq_vec3){corners[0], corners[1], corners[2]};
    t.b = (zq_vec3){corners[3], corners[4], corners[5]};
    t.c = (zq_vec3){corners[6], corners[7], corners[8]};
    free(corners);
    t.value = read_int();
    return t;
}

static void draw_mesh(void) {
    zq_mesh mesh;
    mesh.vertex_count = read_int();
    mesh.triangle_count = read_int();
    mesh.levels = read_int();
    const int shaded = read_int();
    float *positions = read_floats(3 * mesh.vertex_count);
    float *shades = shaded ? read_floats(mesh.vertex_count) : NULL;
    int32_t *indices = read_ints(3 * mesh.triangle_count);
    int32_t *values = read_ints(mesh.triangle_count);
    mesh.positions = positions;
    mesh.shades = shades;
    mesh.indices = indices;
    mesh.values = values;
    if (zq_mesh_draw(&mesh) != 0) exit(4);
    free(positions);
    free(shades);
    free(indices);
    free(values);
}

static void write_encoded(void) {
    const zqnc_mode mode = (zqnc_mode)read_int();
    const zqnc_colours colours = (zqnc_colours)read_int();
    const zqnc_picture picture = {zq_screen, zq_w, zq_h, mode, colours, NULL};
    char *bytes = NULL;
    size_t length = 0;
    if (zqnc_encode_alloc(&picture, &bytes, &length) != ZQNC_ENCODE_OK) exit(5);
    fwrite(bytes, 1, length, stdout);
    free(bytes);
}

typedef void matrix_xyz(float *m, float x, float y, float z);
typedef void matrix_angle(float *m, float angle);

static const struct {
    const char *name;
    matrix_xyz *apply;
} xyz_operations[] = {{"translates", zq_matrix_translates},
                      {"translatea", zq_matrix_translatea},
                      {"translatem", zq_matrix_translatem},
                      {"scales", zq_matrix_scales},
                      {"scalea", zq_matrix_scalea}};

static const struct {
    const char *name;
    matrix_angle *apply;
} angle_operations[] = {
    {"rotate_x", zq_matrix_rotate_x},           {"rotate_y", zq_matrix_rotate_y},
    {"rotate_z", zq_matrix_rotate_z},           {"rotatelocal_x", zq_matrix_rotatelocal_x},
    {"rotatelocal_y", zq_matrix_rotatelocal_y}, {"rotatelocal_z", zq_matrix_rotatelocal_z}};

/* Runs a matrix operation on the current transform; 0 when name is none. */
static int matrix_operation(const char *name) {
    for (size_t i = 0; i < sizeof xyz_operations / sizeof xyz_operations[0]; i++)
        if (strcmp(name, xyz_operations[i].name) == 0) {
            const float x = read_float();
            const float y = read_float();
            const float z = read_float();
            xyz_operations[i].apply(zq_matrix_current(), x, y, z);
            return 1;
        }
    for (size_t i = 0; i < sizeof angle_operations / sizeof angle_operations[0]; i++)
        if (strcmp(name, angle_operations[i].name) == 0) {
            angle_operations[i].apply(zq_matrix_current(), read_float());
            return 1;
        }
    if (strcmp(name, "identity") == 0) {
        zq_matrix_identity(zq_matrix_current());
        return 1;
    }
    return 0;
}

static void open_context(void) {
    zq_w = read_int();
    zq_h = read_int();
    /* A zq.Context starts with its cells cleared. */
    if (zq_create_context() != 0) exit(3);
    zq_buffer_clear();
}

static void resize_context(void) {
    zq_w = read_int();
    zq_h = read_int();
    if (zq_resize_context() != 0) exit(3);
}

static void enable_depth(void) {
    if (zq_depth_enable() != 0) exit(3);
}

static void set_near(void) {
    if (zq_depth_near(read_float()) != 0) exit(4);
}

static void set_threads(void) {
    if (zq_threads(read_int()) != 0) exit(4);
}

static void multiply(void) {
    float *m = read_floats(16);
    zq_matrix_globalmult(m);
    free(m);
}

static void draw_triangle(void) {
    zq_triangle_draw(read_triangle());
}

static void draw_triangle_depth(void) {
    zq_triangle_draw_depth(read_triangle());
}

static zq_line read_line(void) {
    zq_line l;
    float *ends = read_floats(6);
    l.a = (zq_vec3){ends[0], ends[1], ends[2]};
    l.b = (zq_vec3){ends[3], ends[4], ends[5]};
    free(ends);
    l.value = read_int();
    return l;
}

static void draw_line(void) {
    zq_line_draw(read_line());
}

static void draw_line_depth(void) {
    const zq_line l = read_line();
    zq_line_draw_depth(l, read_float());
}

static void draw_point_depth(void) {
    float *p = read_floats(3);
    const zq_vec3 point = {p[0], p[1], p[2]};
    free(p);
    zq_point_draw_depth(point, read_int());
}

static void draw_triangle_smooth(void) {
    const zq_tri t = read_triangle();
    float *shades = read_floats(3);
    zq_triangle_draw_smooth(t, shades, read_int());
    free(shades);
}

static void draw_vertices(void) {
    const int n = read_int();
    float *vertices = read_floats(3 * n);
    zq_vertex_draw(n, vertices);
    free(vertices);
}

static void write_cells(void) {
    fwrite(zq_screen, 1, (size_t)zq_w * (size_t)zq_h, stdout);
}

static void write_depths(void) {
    fwrite(zq_depth_buffer(), sizeof(float), (size_t)zq_w * (size_t)zq_h, stdout);
}

static const struct {
    const char *name;
    void (*run)(void);
} commands[] = {{"context", open_context},
                {"resize", resize_context},
                {"clear", zq_buffer_clear},
                {"depth", enable_depth},
                {"near", set_near},
                {"threads", set_threads},
                {"push", zq_matrix_push},
                {"pop", zq_matrix_pop},
                {"multiply", multiply},
                {"triangle", draw_triangle},
                {"triangle_depth", draw_triangle_depth},
                {"triangle_smooth", draw_triangle_smooth},
                {"vertices", draw_vertices},
                {"line", draw_line},
                {"line_depth", draw_line_depth},
                {"point_depth", draw_point_depth},
                {"mesh", draw_mesh},
                {"cells", write_cells},
                {"depths", write_depths},
                {"encode", write_encoded}};

static void run(const char *command) {
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; i++)
        if (strcmp(command, commands[i].name) == 0) {
            commands[i].run();
            return;
        }
    if (!matrix_operation(command)) {
        fprintf(stderr, "replay: unknown command %s\n", command);
        exit(2);
    }
}

int main(void) {
    char command[32];
    while (scanf("%31s", command) == 1) run(command);
    zq_destroy_context();
    return fflush(stdout) == 0 ? 0 : 1;
}
