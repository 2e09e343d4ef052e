// A stress run of the core's worker threads for ThreadSanitizer: jobs of every size, and meshes
// drawn on buffers of every size, at changing thread counts, the context ending and the workers
// starting again between them, every result checked (a mesh's cells and depths against one
// thread's). Usage: threads_stress [seconds]; exits 1 on the first wrong result.
#include "mesh_cases.hpp"
#include "random_cases.hpp"
#include "zq_threads.hpp"

#include <zq.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each chunk adds to its own slots of a shared array, which earlier jobs left at 0.
bool run_job(zq_test::Random &r, std::vector<int64_t> &slots) {
    const auto chunks = static_cast<int64_t>(r.below(200));
    const int64_t per_chunk = 1 + r.below(64);
    const auto used = static_cast<size_t>(chunks * per_chunk);
    if (slots.size() < used) slots.resize(used);
    zq::parallel_for(chunks, [&](int64_t chunk, int) {
        for (int64_t i = chunk * per_chunk; i < (chunk + 1) * per_chunk; ++i)
            slots[static_cast<size_t>(i)] += i + 1;
    });
    for (size_t i = 0; i < used; ++i) {
        if (slots[i] != static_cast<int64_t>(i) + 1) return false;
        slots[i] = 0;
    }
    return true;
}

struct Picture {
    std::vector<int8_t> cells;
    std::vector<float> depths;
    bool operator==(const Picture &o) const {
        return cells == o.cells &&
               std::memcmp(depths.data(), o.depths.data(), depths.size() * sizeof(float)) == 0;
    }
};

Picture drawn(const std::vector<zq_test::Mesh> &meshes) {
    zq_buffer_clear();
    for (const zq_test::Mesh &m : meshes) {
        const zq_mesh view = m.view();
        zq_mesh_draw(&view);
    }
    const auto n = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
    return {std::vector<int8_t>(zq_screen, zq_screen + n),
            std::vector<float>(zq_depth_buffer(), zq_depth_buffer() + n)};
}

// A frame or two of meshes on a new buffer size now and then, against one thread's.
bool draw_meshes(zq_test::Random &r) {
    if (zq_screen == nullptr || r.one_in(4)) {
        zq_w = 1 + r.below(300);
        zq_h = 1 + r.below(200);
        if (zq_create_context() != 0 || zq_depth_enable() != 0) return false;
    }
    const zq_test::Size size{zq_w, zq_h};
    std::vector<zq_test::Mesh> meshes;
    for (int n = 1 + r.below(3); n > 0; --n)
        meshes.push_back(r.one_in(2) ? zq_test::random_mesh(r, size, 0)
                                     : zq_test::tying_mesh(r, size));
    const int threads = zq_threads_in_use();
    zq_threads(1);
    const Picture one = drawn(meshes);
    zq_threads(threads);
    return drawn(meshes) == one && drawn(meshes) == one;
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    zq_test::Random r(20261225);
    std::vector<int64_t> slots;
    long jobs = 0;
    long meshes_drawn = 0;
    while (std::chrono::steady_clock::now() < end) {
        switch (r.below(8)) {
        case 0:
            zq_threads(r.below(10));
            break;
        case 1:
            zq_destroy_context();
            zq::ensure_threads();
            break;
        case 2:
        case 3:
            if (!draw_meshes(r)) {
                std::fprintf(stderr, "threads_stress: a mesh on %d threads, %d x %d, differs\n",
                             zq_threads_in_use(), zq_w, zq_h);
                return 1;
            }
            ++meshes_drawn;
            break;
        default:
            if (!run_job(r, slots)) {
                std::fprintf(stderr, "threads_stress: job %ld ran a chunk other than once\n", jobs);
                return 1;
            }
            ++jobs;
        }
    }
    zq_destroy_context();
    std::printf("threads_stress: %ld jobs, %ld mesh frames\n", jobs, meshes_drawn);
    return 0;
}
