// The real Linux platform, except that the front app is whatever the test
// activates: a test-only stand-in for the desktop, which a machine without
// an X server cannot provide.
#pragma once

#include "LinuxPlatform.h"

#include <functional>
#include <mutex>

namespace trevlin::test {

class FrontDrivenLinuxPlatform : public LinuxPlatform {
public:
    FrontApp startFrontTracking(std::function<void(FrontApp)> onChange) override {
        std::lock_guard<std::mutex> g(lock_);
        onChange_ = std::move(onChange);
        return FrontApp::none();
    }
    std::string frontUnknownReason() override { return {}; }
    /// Delivers an activation of `pid` as the desktop would.
    void activate(Pid pid) {
        std::function<void(FrontApp)> cb;
        {
            std::lock_guard<std::mutex> g(lock_);
            cb = onChange_;
        }
        if (cb) cb(FrontApp::of(pid));
    }

private:
    std::mutex lock_;
    std::function<void(FrontApp)> onChange_;
};

}  // namespace trevlin::test
