// The worker threads of the mesh call: a fixed pool woken for each job, and zq_threads.
//
// One caller at a time (the core is single-caller), so jobs never overlap and the pool is only
// resized between them. The pool's state is one word: the jobs posted so far, the workers that
// joined the current one and have not left it, and a flag the caller holds while it writes the
// next job, which it does only once every worker has left the last (so that none takes a chunk
// number of the next job for the one it read). A worker joins by one compare-and-swap of that
// word, never taking a lock while it watches for work; only sleeping and waking take the lock.
// The caller takes chunks itself beside the workers and waits until every chunk is done (the
// count of chunks done orders what they wrote before whatever the caller does next), not for
// every worker: one the system has not run yet joins the job when it wakes, finds no chunk left
// and leaves again.
//
// Each thread of a job starts on its own share of the chunks, the same share of every job of
// the same size: the mesh call's steps cut its vertices and triangles alike, so a thread reads
// mostly what it wrote itself in the step before, and in the frame before, from its own cache.
// A thread whose share is done takes what is left of the others'. A job may take fewer threads
// than run (the mesh call takes no more than the processors): the workers it leaves out are not
// woken, and sleep on until a job takes them.
#include "zq_threads.hpp"

#include <zq.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace zq {
namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wakes[max_threads]; // each worker's own: a job for it, or workers to end

struct Job {
    ChunkTask task;
    void *context;
    int64_t chunks;
    int shares; // the threads the chunks are shared out among
};

// Only the caller changes these.
int threads_set = 1;       // what zq_threads asked for, resolved and capped
bool start_failed = false; // the workers could not be started: jobs run on the caller
int worker_count = 0;      // running workers, numbered 1 to worker_count
int processors_given = 1;  // the processors this process could run on when they were started
pthread_t workers[max_threads];
uint64_t start_generation[max_threads]; // the job count when each worker was started
int worker_numbers[max_threads];        // what each worker is started with: its own number
int failing_start = -1;                 // the test seam: starts left before one fails

// Written by the caller while it holds the posting flag, with no worker in a job.
Job job{};

// A thread's share of the current job's chunks: the next one to take, and the end.
struct alignas(64) Share {
    std::atomic<int64_t> next{0};
    int64_t end = 0;
};
Share shares[max_threads];

// The pool's state: jobs posted in the bits from generation_unit up, the workers in the current
// job below posting_flag.
constexpr uint64_t one_worker = 1;
constexpr uint64_t posting_flag = uint64_t{1} << 8;
constexpr uint64_t generation_unit = uint64_t{1} << 16;
std::atomic<uint64_t> state{0};

uint64_t generation_of(uint64_t s) {
    return s / generation_unit;
}
uint64_t workers_in(uint64_t s) {
    return s % posting_flag;
}

std::atomic<int> workers_wanted{0}; // a worker numbered above it ends
std::atomic<int> job_threads{1};    // the current job's threads: workers numbered below it join
std::atomic<uint64_t> asleep{0};    // bit k: worker k is asleep, or about to be

// How long a thread watches for what it waits on before it sleeps (or, for the caller, yields).
constexpr int watches_before_sleeping = 16000;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::atomic<int64_t> chunks_done{0};

void take_chunks(const Job &j, int thread) {
    for (int k = 0; k < j.shares; ++k) {
        Share &share = shares[(thread + k) % j.shares];
        for (;;) {
            const int64_t chunk = share.next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= share.end) break;
            j.task(j.context, chunk, thread);
            chunks_done.fetch_add(1, std::memory_order_release);
        }
    }
}

// The caller, its own chunks taken, waits for those the workers are still running.
void wait_for_chunks(int64_t chunks) {
    for (int spins = 0; chunks_done.load(std::memory_order_acquire) < chunks; ++spins) {
        if (spins < watches_before_sleeping)
            pause_a_moment();
        else
            sched_yield(); // a worker the system took off its processor holds a chunk
    }
}

// Whether a worker that last joined job `seen` has a job to join in state s.
bool job_to_join(uint64_t s, uint64_t seen) {
    return generation_of(s) != seen && (s & posting_flag) == 0;
}

bool worker_wanted(int id) {
    return id <= workers_wanted.load(std::memory_order_acquire);
}

// A worker waits for a job it has not seen: it watches for a while (the mesh call posts its
// steps one after the other, and a worker awake takes the next without the wait for the system
// to wake it), then sleeps until the caller wakes it; one left out of the last job sleeps at once.
// Returns the state it saw.
uint64_t wait_for_job(uint64_t seen, int id, bool watch) {
    for (int i = watch ? watches_before_sleeping : 0; i > 0; --i) {
        const uint64_t s = state.load(std::memory_order_acquire);
        if (job_to_join(s, seen) || !worker_wanted(id)) return s;
        pause_a_moment();
    }
    pthread_mutex_lock(&lock);
    // Marked before the state is read again: a caller that posts after this read finds the
    // sleeper and wakes it.
    const uint64_t bit = uint64_t{1} << id;
    asleep.fetch_or(bit, std::memory_order_seq_cst);
    uint64_t s = state.load(std::memory_order_seq_cst);
    while (!job_to_join(s, seen) && worker_wanted(id)) {
        pthread_cond_wait(&wakes[id], &lock);
        s = state.load(std::memory_order_seq_cst);
    }
    asleep.fetch_and(~bit, std::memory_order_relaxed);
    pthread_mutex_unlock(&lock);
    return s;
}

void *work(void *number) {
    const int id = *static_cast<const int *>(number);
    uint64_t seen = start_generation[id];
    bool left_out = false;
    for (;;) {
        uint64_t s = wait_for_job(seen, id, !left_out);
        if (!worker_wanted(id)) break;
        if (!job_to_join(s, seen)) continue;
        // A count read for the next job, being written, excludes no more than a missed job, and
        // joining fails then: the caller holds the state's flag while it writes.
        left_out = id >= job_threads.load(std::memory_order_relaxed);
        if (left_out) {
            seen = generation_of(s);
            continue;
        }
        // Joining holds the job as it is: the caller writes the next only with no worker in.
        if (!state.compare_exchange_weak(s, s + one_worker, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            continue;
        seen = generation_of(s);
        take_chunks(job, id);
        state.fetch_sub(one_worker, std::memory_order_release);
    }
    return nullptr;
}

// The caller takes the posting flag once every worker has left the last job.
void hold_posting() {
    uint64_t s = state.load(std::memory_order_relaxed);
    for (int spins = 0;; ++spins) {
        if (workers_in(s) == 0 &&
            state.compare_exchange_weak(s, s | posting_flag, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return;
        if (spins < watches_before_sleeping)
            pause_a_moment();
        else
            sched_yield(); // a worker the system took off its processor is leaving
        s = state.load(std::memory_order_relaxed);
    }
}

// Publishes the job written under the posting flag and wakes the workers asleep that it takes
// (those numbered below `threads`): the others sleep on.
void post_job(int threads) {
    const uint64_t s = state.load(std::memory_order_relaxed);
    state.store((generation_of(s) + 1) * generation_unit, std::memory_order_seq_cst);
    const uint64_t taken = threads < 64 ? (uint64_t{1} << threads) - 1 : ~uint64_t{0};
    uint64_t waking = asleep.load(std::memory_order_seq_cst) & taken;
    if (waking == 0) return;
    pthread_mutex_lock(&lock);
    for (; waking != 0; waking &= waking - 1) pthread_cond_signal(&wakes[__builtin_ctzll(waking)]);
    pthread_mutex_unlock(&lock);
}

// Workers take no signals: a program's handlers and the system calls they interrupt stay on
// the program's own threads.
bool start_worker(int id) {
    if (failing_start == 0) {
        failing_start = -1;
        return false;
    }
    if (failing_start > 0) --failing_start;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    start_generation[id] = generation_of(state.load(std::memory_order_relaxed));
    worker_numbers[id] = id;
    pthread_cond_init(&wakes[id], nullptr);
    const bool started = pthread_create(&workers[id], nullptr, work, &worker_numbers[id]) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void want_workers(int count) {
    pthread_mutex_lock(&lock);
    workers_wanted.store(count, std::memory_order_release);
    for (int id = 1; id <= worker_count; ++id) pthread_cond_signal(&wakes[id]);
    pthread_mutex_unlock(&lock);
}

void keep_workers(int count) {
    want_workers(count);
    for (; worker_count > count; --worker_count) pthread_join(workers[worker_count], nullptr);
}

int processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
#else
    // Without processor affinity (WebAssembly, other systems), all the system says it has.
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
#endif
}

// Starts or ends workers until `count` run. When one cannot be started, those started here end
// again and false is returned.
bool set_workers(int count) {
    processors_given = processors();
    if (count <= worker_count) {
        keep_workers(count);
        return true;
    }
    const int before = worker_count;
    want_workers(count);
    while (worker_count < count) {
        if (!start_worker(worker_count + 1)) {
            keep_workers(before);
            return false;
        }
        ++worker_count;
    }
    return true;
}

} // namespace

int threads_in_use() {
    return start_failed ? 1 : threads_set;
}

int ensure_threads() {
    if (!start_failed && worker_count < threads_set - 1 && !set_workers(threads_set - 1))
        start_failed = true;
    return threads_in_use();
}

void end_threads() {
    keep_workers(0);
    start_failed = false;
}

int threads_for_jobs() {
    return std::min(threads_in_use(), processors_given);
}

void run_chunks(int64_t chunks, ChunkTask task, void *context, int most_threads) {
    const int threads = std::min(most_threads, worker_count + 1);
    if (threads <= 1 || chunks <= 1) {
        for (int64_t chunk = 0; chunk < chunks; ++chunk) task(context, chunk, 0);
        return;
    }
    hold_posting();
    job = {task, context, chunks, threads};
    job_threads.store(threads, std::memory_order_relaxed);
    for (int k = 0; k < threads; ++k) {
        shares[k].next.store(chunks * k / threads, std::memory_order_relaxed);
        shares[k].end = chunks * (k + 1) / threads;
    }
    chunks_done.store(0, std::memory_order_relaxed);
    post_job(threads);
    take_chunks(job, 0);
    wait_for_chunks(chunks);
}

void fail_thread_start_after(int successes) {
    failing_start = successes < 0 ? -1 : successes;
}

int running_workers() {
    return worker_count;
}

} // namespace zq

extern "C" {

int zq_threads(int n) {
    if (n < 0) return -1;
    const int wanted = std::min(n == 0 ? zq::processors() : n, zq::max_threads);
    if (!zq::set_workers(wanted - 1)) return -1;
    zq::threads_set = wanted;
    zq::start_failed = false;
    return 0;
}

int zq_threads_in_use(void) {
    return zq::threads_in_use();
}

} // extern "C"
