// The worker threads of the mesh call: a fixed pool woken for each job, and zq_threads.
//
// One caller at a time (the core is single-caller), so jobs never overlap and the pool is only
// resized between them. The caller posts a job under the lock, takes chunks itself beside the
// workers, and waits until every chunk is done (the count of chunks done orders what they wrote
// before whatever the caller does next), not for every worker: one the system has not run yet
// joins the job when it wakes, finds no chunk left and waits again. A worker that joined a job
// holds the next one back until it has left, so that it never takes a chunk number of the next
// job for the one it read.
#include "zq_threads.hpp"

#include <zq.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>

#include <pthread.h>
#include <sched.h>

namespace zq {
namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake = PTHREAD_COND_INITIALIZER;     // a new job, or workers to end
pthread_cond_t finished = PTHREAD_COND_INITIALIZER; // the workers that joined a job have left it

struct Job {
    ChunkTask task;
    void *context;
    int64_t chunks;
};

// Only the caller changes these.
int threads_set = 1;       // what zq_threads asked for, resolved and capped
bool start_failed = false; // the workers could not be started: jobs run on the caller
int worker_count = 0;      // running workers, numbered 1 to worker_count
pthread_t workers[max_threads];
uint64_t start_generation[max_threads]; // the job count when each worker was started
int worker_numbers[max_threads];        // what each worker is started with: its own number
int failing_start = -1;                 // the test seam: starts left before one fails

// Guarded by the lock.
uint64_t generation = 0; // jobs posted so far
int workers_kept = 0;    // a worker numbered above it ends
int busy = 0;            // workers that joined the current job and have not left it
Job job{};

// How long a thread watches for what it waits on before it sleeps (or, for the caller, yields).
constexpr int watches_before_sleeping = 16000;

std::atomic<int64_t> next_chunk{0};
std::atomic<int64_t> chunks_done{0};

void take_chunks(const Job &j, int worker) {
    for (;;) {
        const int64_t chunk = next_chunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= j.chunks) return;
        j.task(j.context, chunk, worker);
        chunks_done.fetch_add(1, std::memory_order_release);
    }
}

// The caller, its own chunks taken, waits for those the workers are still running.
void wait_for_chunks(int64_t chunks) {
    for (int spins = 0; chunks_done.load(std::memory_order_acquire) < chunks; ++spins) {
        if (spins < watches_before_sleeping) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield(); // a worker the system took off its processor holds a chunk
        }
    }
}

// Jobs posted so far and workers kept, as a worker waiting for the next job watches them for a
// while before it sleeps: the mesh call posts its steps one after the other, and a worker that
// is awake takes the next one without the wait for the system to wake it.
std::atomic<uint64_t> generation_posted{0};
std::atomic<int> workers_wanted{0};

void watch_for_job(uint64_t seen, int id) {
    for (int i = 0; i < watches_before_sleeping; ++i) {
        if (generation_posted.load(std::memory_order_acquire) != seen ||
            workers_wanted.load(std::memory_order_acquire) < id)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

void *work(void *number) {
    const int id = *static_cast<const int *>(number);
    pthread_mutex_lock(&lock);
    uint64_t seen = start_generation[id];
    for (;;) {
        if (generation == seen && id <= workers_kept) {
            pthread_mutex_unlock(&lock);
            watch_for_job(seen, id);
            pthread_mutex_lock(&lock);
        }
        while (generation == seen && id <= workers_kept) pthread_cond_wait(&wake, &lock);
        if (id > workers_kept) break;
        seen = generation;
        const Job j = job;
        ++busy;
        pthread_mutex_unlock(&lock);
        take_chunks(j, id);
        pthread_mutex_lock(&lock);
        if (--busy == 0) pthread_cond_signal(&finished);
    }
    pthread_mutex_unlock(&lock);
    return nullptr;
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
    start_generation[id] = generation;
    worker_numbers[id] = id;
    const bool started = pthread_create(&workers[id], nullptr, work, &worker_numbers[id]) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void keep_workers(int count) {
    pthread_mutex_lock(&lock);
    workers_kept = count;
    workers_wanted.store(count, std::memory_order_release);
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&lock);
    for (; worker_count > count; --worker_count) pthread_join(workers[worker_count], nullptr);
}

// Starts or ends workers until `count` run. When one cannot be started, those started here end
// again and false is returned.
bool set_workers(int count) {
    if (count <= worker_count) {
        keep_workers(count);
        return true;
    }
    const int before = worker_count;
    pthread_mutex_lock(&lock);
    workers_kept = count;
    workers_wanted.store(count, std::memory_order_release);
    pthread_mutex_unlock(&lock);
    while (worker_count < count) {
        if (!start_worker(worker_count + 1)) {
            keep_workers(before);
            return false;
        }
        ++worker_count;
    }
    return true;
}

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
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

void run_chunks(int64_t chunks, ChunkTask task, void *context) {
    if (worker_count == 0 || chunks <= 1) {
        for (int64_t chunk = 0; chunk < chunks; ++chunk) task(context, chunk, 0);
        return;
    }
    pthread_mutex_lock(&lock);
    while (busy > 0) pthread_cond_wait(&finished, &lock);
    job = {task, context, chunks};
    next_chunk.store(0, std::memory_order_relaxed);
    chunks_done.store(0, std::memory_order_relaxed);
    ++generation;
    generation_posted.store(generation, std::memory_order_release);
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&lock);
    take_chunks({task, context, chunks}, 0);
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
