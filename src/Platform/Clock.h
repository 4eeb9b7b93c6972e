#pragma once

#include <QDateTime>

// Wall-clock time, injected wherever a rule compares times.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};
