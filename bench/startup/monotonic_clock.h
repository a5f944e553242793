#pragma once
// The system-wide monotonic clock in nanoseconds: the same time line in every process, so one
// process can time another's events.

#include <QtGlobal>

#include <ctime>

inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
