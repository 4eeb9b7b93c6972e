/*
 * Supplies the Clock interface with the system's current time in UTC.
 */
#pragma once

#include "Platform/Clock.h"

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
