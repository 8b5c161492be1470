// Points on the steady clock for delays and time-outs read from a
// configuration. Internal.
#ifndef SORVANE_SRC_CORE_DEADLINE_H
#define SORVANE_SRC_CORE_DEADLINE_H

#include <chrono>

namespace sorvane {
namespace detail {

// The steady clock counts nanoseconds in 64 bits, some 292 years, while a
// 64-bit long of milliseconds reaches far beyond: adding such a value to
// now() overflows (undefined, and in practice a point in the past). Longer
// delays are held at this, which no running program reaches.
const long long longestDelayMilliseconds = 100LL * 365 * 24 * 3600 * 1000;

// now() plus milliseconds: 0 or less is now, and more than
// longestDelayMilliseconds is that.
inline std::chrono::steady_clock::time_point steadyDeadline(long milliseconds) {
  long long held = milliseconds < 0 ? 0 : milliseconds;
  if (held > longestDelayMilliseconds) held = longestDelayMilliseconds;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(held);
}

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_CORE_DEADLINE_H
