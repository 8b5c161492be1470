/// @file
/// A test seam of the library's wall clock, for tests of time-dependent
/// behaviour such as calendar rollover. Not for use in applications: it is
/// neither installed nor part of the API reference, and is reached only
/// from the source tree.
#ifndef SORVANE_HELPERS_TESTCLOCK_H
#define SORVANE_HELPERS_TESTCLOCK_H

#include <sorvane/config.h>
#include <sorvane/helpers/timehelper.h>

namespace sorvane {
namespace helpers {

/// Stops the library's wall clock at now: until clearWallClockForTesting is
/// called, Time::gettimeofday() (and so the time of every new event) returns
/// now, at millisecond resolution (the microseconds are cut to whole
/// milliseconds). Process-wide; safe to call while other threads log, but a
/// test that sets it owns the clock and must clear it when done.
SORVANE_EXPORT void setWallClockForTesting(const Time& now);

/// Lets the wall clock run from the system clock again.
SORVANE_EXPORT void clearWallClockForTesting();

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_TESTCLOCK_H
