#pragma once

#include <QElapsedTimer>
#include <QTest>

// Waits for a condition while the event loop runs, up to a time limit.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}
