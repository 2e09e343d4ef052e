#include "worker_pool.hpp"

#include <algorithm>
#include <csignal>
#include <new>
#include <system_error>

#include <pthread.h>

namespace zqview {

WorkerPool::WorkerPool(int threads) {
    const int wanted = std::max(threads, 1) - 1;
    // Workers take no signals: the program's handlers, and the system calls they interrupt,
    // stay on its own thread. A new thread starts with its creator's mask.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        workers_.reserve(static_cast<size_t>(wanted));
        while (static_cast<int>(workers_.size()) < wanted)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // Fewer workers (no thread, or no memory for one): the caller takes up their share.
    } catch (const std::bad_alloc &) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_) worker.join();
}

// Takes the job's ranges one at a time until none is left; called with the lock held, and
// returns with it held.
void WorkerPool::take_ranges() {
    const size_t ranges = (items_ + per_range_ - 1) / per_range_;
    while (next_range_ < ranges) {
        const size_t begin = next_range_++ * per_range_;
        const size_t end = std::min(begin + per_range_, items_);
        const Task task = task_;
        const void *part = part_;
        lock_.unlock();
        task(part, begin, end);
        lock_.lock();
    }
}

void WorkerPool::work() {
    // No job is posted before the constructor returns: a worker that first takes the lock after
    // the first job was posted still takes that job.
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return ending_ || generation_ != seen; });
        if (ending_) return;
        seen = generation_;
        take_ranges();
        if (--busy_ == 0) finished_.notify_one();
    }
}

void WorkerPool::run(size_t items, size_t per_range, Task task, const void *part) {
    if (items == 0) return;
    if (workers_.empty() || items <= per_range) {
        task(part, 0, items);
        return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    task_ = task;
    part_ = part;
    items_ = items;
    per_range_ = per_range;
    next_range_ = 0;
    busy_ = static_cast<int>(workers_.size());
    ++generation_;
    wake_.notify_all();
    take_ranges();
    finished_.wait(guard, [&] { return busy_ == 0; });
}

} // namespace zqview
