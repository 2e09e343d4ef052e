// A stress run of the core's worker threads for ThreadSanitizer: jobs of every size at changing
// thread counts, the context ending and the workers starting again between them, every result
// checked. Usage: threads_stress [seconds]; exits 1 on the first wrong result.
#include "random_cases.hpp"
#include "zq_threads.hpp"

#include <zq.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    zq_test::Random r(20261225);
    std::vector<int64_t> slots;
    long jobs = 0;
    while (std::chrono::steady_clock::now() < end) {
        switch (r.below(8)) {
        case 0:
            zq_threads(r.below(10));
            break;
        case 1:
            zq_destroy_context();
            zq::ensure_threads();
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
    std::printf("threads_stress: %ld jobs\n", jobs);
    return 0;
}
