// A small pool of worker threads for the jobs of one call.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace Ko::Tesu::Kest::detail {

/// A fixed number of workers that run submitted tasks in order. Destroying
/// the pool drops the tasks not yet started (their futures report a broken
/// promise) and waits for the running ones, so nothing a task refers to may
/// end before the pool.
class TaskPool {
public:
    /// `numThreads` workers, at least one.
    explicit TaskPool(unsigned numThreads) {
        if (numThreads == 0) numThreads = 1;
        workers_.reserve(numThreads);
        try {
            for (unsigned i = 0; i < numThreads; ++i) workers_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~TaskPool() { stop(); }
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    /// The number of workers for `jobs` jobs: at most the hardware's threads.
    static unsigned threadsFor(std::size_t jobs) {
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        return unsigned(std::min<std::size_t>(hw, std::max<std::size_t>(jobs, 1)));
    }

    std::future<void> submit(std::function<void()> task) {
        std::packaged_task<void()> t(std::move(task));
        std::future<void> f = t.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(t));
        }
        wake_.notify_one();
        return f;
    }

private:
    void work() {
        while (true) {
            std::packaged_task<void()> t;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                t = std::move(queue_.front());
                queue_.pop_front();
            }
            t(); // an exception is stored in the task's future
        }
    }
    void stop() {
        std::deque<std::packaged_task<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        wake_.notify_all();
        for (std::thread& w : workers_)
            if (w.joinable()) w.join();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace Ko::Tesu::Kest::detail
