#include <sorvane/helpers/testclock.h>

#include <atomic>
#include <climits>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

// The test time in milliseconds since the epoch, or noTestTime. One atomic
// word, so that a reader never sees half of a change.
const long long noTestTime = LLONG_MIN;
std::atomic<long long> testTimeMilliseconds{noTestTime};

}  // namespace

void setWallClockForTesting(long seconds, long milliseconds) {
  testTimeMilliseconds.store(static_cast<long long>(seconds) * 1000 + milliseconds,
                             std::memory_order_relaxed);
}

void clearWallClockForTesting() {
  testTimeMilliseconds.store(noTestTime, std::memory_order_relaxed);
}

bool testWallClock(long* seconds, long* milliseconds) {
  const long long value = testTimeMilliseconds.load(std::memory_order_relaxed);
  if (value == noTestTime) return false;
  long long wholeSeconds = value / 1000;
  long long rest = value % 1000;
  if (rest < 0) {
    rest += 1000;
    --wholeSeconds;
  }
  *seconds = static_cast<long>(wholeSeconds);
  *milliseconds = static_cast<long>(rest);
  return true;
}

}  // namespace platform

namespace helpers {

void setWallClockForTesting(const Time& now) {
  platform::setWallClockForTesting(now.sec(), now.usec() / 1000);
}

void clearWallClockForTesting() { platform::clearWallClockForTesting(); }

}  // namespace helpers
}  // namespace sorvane
