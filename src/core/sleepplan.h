// How helpers::sleep splits a long wait into waits whose millisecond count
// fits 32 bits. Internal; shared by the implementation and its tests.
#ifndef SORVANE_SRC_SLEEPPLAN_H
#define SORVANE_SRC_SLEEPPLAN_H

namespace sorvane {
namespace detail {

// The longest single wait, in seconds: 4294966000 milliseconds.
const unsigned long maxSleepSeconds = 4294966;

// Calls wait(milliseconds) once per wait that sleep(seconds, nanoseconds)
// makes: one wait for up to maxSleepSeconds, otherwise seconds /
// maxSleepSeconds full waits and one for the rest. The nanoseconds are
// rounded down to whole milliseconds.
template <class Wait>
void planSleep(unsigned long seconds, unsigned long nanoseconds, Wait wait) {
  const unsigned long extraMilliseconds = nanoseconds / 1000000;
  if (seconds <= maxSleepSeconds) {
    wait(seconds * 1000 + extraMilliseconds);
    return;
  }
  for (unsigned long i = 0; i < seconds / maxSleepSeconds; ++i) wait(maxSleepSeconds * 1000);
  wait((seconds % maxSleepSeconds) * 1000 + extraMilliseconds);
}

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_SLEEPPLAN_H
