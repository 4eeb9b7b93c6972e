#pragma once

#include <QElapsedTimer>
#include <QTest>

// Waits for a condition while the event loop runs, up to a time limit,
// looking again every `intervalMs`.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs = 10000, int intervalMs = 20)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(intervalMs);
    }
    return true;
}
