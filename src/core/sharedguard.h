// A scoped shared hold of a library mutex (see platform::mutexLockShared):
// many threads may hold one at once, and an exclusive lock of the same mutex
// (thread::Guard) waits for all of them. The logging path holds a logger's
// appender list this way, so that threads logging through one logger append
// side by side while attaching, detaching and reloading still exclude them.
// Internal to the library.
#ifndef SORVANE_SRC_CORE_SHAREDGUARD_H
#define SORVANE_SRC_CORE_SHAREDGUARD_H

#include <sorvane/helpers/mutex.h>

#include "platform/platform.h"

namespace sorvane {
namespace thread {

class SharedGuard {
 public:
  explicit SharedGuard(MutexType m) : mutex(m) { platform::mutexLockShared(mutex); }
  ~SharedGuard() { platform::mutexUnlockShared(mutex); }

  SharedGuard(const SharedGuard&) = delete;
  SharedGuard& operator=(const SharedGuard&) = delete;

 private:
  MutexType mutex;
};

}  // namespace thread
}  // namespace sorvane

#endif  // SORVANE_SRC_CORE_SHAREDGUARD_H
