/*
 * Queues work from any thread and runs it on the thread that drives the loop. A post adds to a
 * locked queue and then writes to an eventfd, which ends the poll the loop sleeps in. The run
 * methods share one cycle: run what is queued, check whether to stop, sleep until a post, the
 * watched descriptor or the deadline. Work therefore runs only while one of them is being called.
 */
#include "MainLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace trevlinctl {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(double seconds) {
    // At most a billion seconds (about 31 years), which the clock can still add.
    seconds = std::clamp(seconds, 0.0, 1e9);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

/// Milliseconds left until `deadline`, rounded up, at most `most`.
int millisecondsUntil(Clock::time_point deadline, int most) {
    // Rounded up so that 0.3 ms left becomes a sleep of 1 ms; rounded down it would be 0, and the
    // loop would spin until the deadline.
    const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp(std::ceil(left), 0.0, static_cast<double>(most)));
}

}  // namespace

MainLoop::Queue::Queue() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake < 0) throw std::runtime_error("trevlinctl: no eventfd for the main loop");
}

MainLoop::Queue::~Queue() { ::close(wake); }

void MainLoop::Queue::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> g(lock);
        // The item is queued before the wake-up is written, so a loop that wakes finds it.
        items.push_back(std::move(work));
    }
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the descriptor readable.
    [[maybe_unused]] ssize_t written = ::write(wake, &one, sizeof one);
}

MainLoop::MainLoop() : queue_(std::make_shared<Queue>()) {}

trevlin::MainThreadHook MainLoop::hook() const {
    return [q = queue_](std::function<void()> work) { q->post(std::move(work)); };
}

void MainLoop::runPosted() {
    Queue& q = *queue_;
    uint64_t count = 0;
    // Drained before the queue is looked at: a post that comes later leaves the descriptor
    // readable again. Drained afterwards, it could swallow the wake-up of an item just added.
    [[maybe_unused]] ssize_t drained = ::read(q.wake, &count, sizeof count);
    std::unique_lock<std::mutex> lk(q.lock);
    while (!q.items.empty()) {
        auto work = std::move(q.items.front());
        q.items.pop_front();
        // Work runs without the lock, so it may post more without deadlock; what it posts runs in
        // this same pass.
        lk.unlock();
        work();
        lk.lock();
    }
}

bool MainLoop::wait(int fd, int milliseconds) {
    pollfd fds[2] = {{queue_->wake, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, milliseconds);
    // A hang-up or error counts as readable. An interrupted poll returns -1 and so gives false,
    // and the callers go round again.
    return n > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void MainLoop::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

bool MainLoop::runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = deadlineIn(seconds);
    for (;;) {
        runPosted();
        // Checked before the deadline, so a condition met during the last sleep still counts, and
        // even zero seconds gives it one look.
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        wait(-1, millisecondsUntil(deadline, 50));
    }
}

bool MainLoop::runUntilReadable(int fd, double seconds) {
    const auto deadline = deadlineIn(seconds);
    for (;;) {
        runPosted();
        if (Clock::now() >= deadline) return wait(fd, 0);
        // The cap of 1 << 30 ms is about 12 days and keeps the value within an int; a longer wait
        // just goes round again.
        if (wait(fd, millisecondsUntil(deadline, 1 << 30))) {
            runPosted();
            return true;
        }
    }
}

}  // namespace trevlinctl
