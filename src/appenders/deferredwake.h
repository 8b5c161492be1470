// A wake-up that an appender's append asks for while it holds the
// appender's lock, made by doAppend once the lock is released: the threads
// queued for the lock then do not wait out its system call. An
// AsyncAppender uses it to wake its sleeping worker. Internal to the
// library.
//
// Thread-local, one pending wake per thread. A wake asked for while another
// is pending (an append that logs into another AsyncAppender) makes the
// pending one at once, early rather than never.
#ifndef SORVANE_SRC_APPENDERS_DEFERREDWAKE_H
#define SORVANE_SRC_APPENDERS_DEFERREDWAKE_H

#include "platform/platform.h"

namespace sorvane {
namespace detail {

struct DeferredWake {
  void (*wake)(void* target);  // null: none pending
  void* target;                // kept alive by the appender's caller until doAppend returns
};
extern __thread DeferredWake deferredWake SORVANE_FAST_TLS;

inline void runDeferredWake() {
  DeferredWake& mine = deferredWake;
  if (__builtin_expect(mine.wake == nullptr, 1)) return;
  const DeferredWake pending = mine;
  mine.wake = nullptr;
  pending.wake(pending.target);
}

inline void deferWake(void (*wake)(void*), void* target) {
  runDeferredWake();
  deferredWake.wake = wake;
  deferredWake.target = target;
}

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_DEFERREDWAKE_H
