// Internal: the core's worker threads, which only the mesh call uses. A fixed pool of up to
// max_threads - 1 workers beside the caller; a job is split into numbered chunks that the
// caller and the workers take until none are left. Nothing is allocated per job.
#pragma once

#include <cstdint>

namespace zq {

constexpr int max_threads = 64;

// The threads a job runs on, the caller included: the count zq_threads set, resolved and
// capped (1 by default), or 1 once the workers could not be started. At least 1.
int threads_in_use();

// Starts the workers threads_in_use() asks for if they are not running (after the context
// ended them); when they cannot be started, jobs run on the caller alone until zq_threads is
// called again or the context ends. Returns threads_in_use().
int ensure_threads();

// Ends every worker (the context's end). The count set stays: the next job starts them again.
void end_threads();

// The most threads a job should run on: threads_in_use(), but no more than the processors this
// process could run on when the workers were started (more would only take turns on them).
int threads_for_jobs();

// Runs body(chunk, worker) once for every chunk in [0, chunks), on the caller (worker 0) and
// the running workers (1 to threads_in_use() - 1), at most most_threads of them (the workers
// numbered below it), and returns when every chunk is done. Each thread starts on its own share
// of the chunks, in increasing order (thread k on the k-th of as many equal ranges as threads,
// the same for every job of as many chunks), then takes what is left of the others'; the chunks
// run at the same time in any order: each must write only what no other chunk reads or writes.
using ChunkTask = void (*)(void *context, int64_t chunk, int worker);
void run_chunks(int64_t chunks, ChunkTask task, void *context, int most_threads);

template <class Body>
void parallel_for(int64_t chunks, const Body &body, int most_threads = max_threads) {
    run_chunks(
        chunks,
        [](void *context, int64_t chunk, int worker) {
            (*static_cast<const Body *>(context))(chunk, worker);
        },
        const_cast<Body *>(&body), // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
        most_threads);
}

// For tests: from now on the first `successes` thread starts succeed and the next one fails
// (then the seam is off again); a negative count turns the seam off.
void fail_thread_start_after(int successes);

// For tests: the workers running now.
int running_workers();

} // namespace zq
