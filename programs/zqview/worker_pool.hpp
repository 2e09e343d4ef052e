// A small pool of worker threads for the viewer's per-frame work beside the core's mesh call:
// started once, woken for each job, ended with the pool.
#ifndef ZQVIEW_WORKER_POOL_HPP
#define ZQVIEW_WORKER_POOL_HPP

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zqview {

class WorkerPool {
  public:
    // A pool that works on threads threads, the caller's among them (threads - 1 workers, at
    // least none). Workers that cannot be started (no thread, or no memory) are done without:
    // the caller does their part. Throws nothing.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // The threads that work on a job, the caller's included.
    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls part(begin, end) for ranges that together cover 0 to items once, and returns when
    // all are done: ranges of at most per_range items shared by the workers and the caller, or
    // one range of them all on the caller alone when there are no workers or no more items.
    // The ranges run in no particular order: each must touch only its own items. One caller at
    // a time.
    template <class Part>
    void for_ranges(size_t items, size_t per_range, const Part &part) {
        run(items, per_range == 0 ? 1 : per_range, &call<Part>, &part);
    }

  private:
    using Task = void (*)(const void *part, size_t begin, size_t end);
    template <class Part>
    static void call(const void *part, size_t begin, size_t end) {
        (*static_cast<const Part *>(part))(begin, end);
    }
    void run(size_t items, size_t per_range, Task task, const void *part);
    void work();
    void take_ranges();

    std::mutex lock_;
    std::condition_variable wake_;     // a new job, or the end
    std::condition_variable finished_; // the last worker is done with the job
    uint64_t generation_ = 0;          // jobs posted so far
    bool ending_ = false;
    int busy_ = 0; // workers not done with the job
    Task task_ = nullptr;
    const void *part_ = nullptr;
    size_t items_ = 0;
    size_t per_range_ = 1;
    size_t next_range_ = 0; // the next range's number
    std::vector<std::thread> workers_;
};

// part(begin, end) over 0 to items in ranges of per_range, on pool, or on the caller alone
// without one.
template <class Part>
void for_ranges(WorkerPool *pool, size_t items, size_t per_range, const Part &part) {
    if (pool != nullptr)
        pool->for_ranges(items, per_range, part);
    else if (items > 0)
        part(size_t{0}, items);
}

} // namespace zqview

#endif
