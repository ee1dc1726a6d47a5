// A plain main-thread loop for a command-line tool: work the engine posts to
// the main thread is queued and run while the tool waits.
#pragma once

#include "MainThread.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace trevlinctl {

class MainLoop {
public:
    MainLoop();
    /// Queued work that never ran is dropped.
    ~MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /// The engine's main-thread hook: posts work to this loop.
    trevlin::MainThreadHook hook() const;

    /// Runs posted work until `seconds` have passed.
    void runFor(double seconds);
    /// Runs posted work until `done()` holds or `seconds` have passed;
    /// returns whether `done()` held. `done()` is looked at after posted
    /// work and at least every 50 ms.
    bool runUntil(const std::function<bool()>& done, double seconds);
    /// Runs posted work until `fd` can be read or `seconds` have passed;
    /// returns whether it can be read. Sleeps between posts: a tool that
    /// waits for a signal this way costs nothing while nothing happens.
    bool runUntilReadable(int fd, double seconds);

private:
    /// Shared with the hook, so that work another thread posts while the
    /// loop is going away lands in a queue that still exists. A post makes
    /// `wake` readable.
    struct Queue {
        Queue();
        ~Queue();
        std::mutex lock;
        std::deque<std::function<void()>> items;
        int wake = -1;
        void post(std::function<void()> work);
    };
    /// Runs what is queued now.
    void runPosted();
    /// Waits until a post, `fd` (when not negative) is readable, or
    /// `milliseconds` have passed; returns whether `fd` is readable.
    bool wait(int fd, int milliseconds);

    std::shared_ptr<Queue> queue_;
};

}  // namespace trevlinctl
