#pragma once

#include "Platform/Clock.h"

#include <chrono>

// A clock that stands still until the test moves it.
class FakeClock : public Clock {
public:
    QDateTime now() const override { return current; }
    void advance(std::chrono::milliseconds by) { current = current.addMSecs(by.count()); }

    QDateTime current = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};
