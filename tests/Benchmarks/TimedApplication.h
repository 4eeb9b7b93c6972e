#pragma once

#include "Support/FakeWorkspace.h"

#include <chrono>
#include <functional>

// The target application of a benchmark's dictations: it notes when the
// insertion service first asks for it.
class TimedApplication : public FakeRunningApplication {
public:
    using FakeRunningApplication::FakeRunningApplication;
    bool activate() override
    {
        activatedAt = std::chrono::steady_clock::now();
        if (onActivate)
            onActivate();
        return FakeRunningApplication::activate();
    }
    std::chrono::steady_clock::time_point activatedAt;
    std::function<void()> onActivate;
};
