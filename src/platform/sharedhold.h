// Shared holding of the platform's re-entrant mutex, common to posix/ and
// win32/. Each platform's Mutex embeds a SharedHold next to its system lock
// and calls these helpers from mutexLock, mutexUnlock, mutexLockShared and
// mutexUnlockShared (platform.h states the contract).
//
// The protocol: a shared holder announces itself in `holders`, then looks at
// `exclusive`; an exclusive holder takes the system lock, sets `exclusive`,
// then waits until `holders` is 0. Both sides use sequentially consistent
// operations, so at least one of them sees the other: either the shared
// holder sees `exclusive` and backs off (it waits on the system lock, then
// tries again), or the exclusive holder sees it counted and waits for it to
// leave.
#ifndef SORVANE_SRC_PLATFORM_SHAREDHOLD_H
#define SORVANE_SRC_PLATFORM_SHAREDHOLD_H

#include <atomic>

namespace sorvane {
namespace platform {
namespace shared {

struct SharedHold {
  std::atomic<int> holders{0};         // threads holding the mutex shared
  std::atomic<bool> exclusive{false};  // an exclusive holder has, or waits for, the mutex
};

// The mutexes the calling thread holds shared, innermost last. A thread that
// already holds a mutex shared takes it again without looking at
// `exclusive`: an exclusive holder waiting for it to leave would otherwise
// wait for ever. Holds are released in reverse order (they are scoped), so a
// stack suffices; nesting is shallow (logging from inside an appender).
struct ThreadHolds {
  static const unsigned capacity = 16;
  const void* mutexes[capacity];
  unsigned size;
  unsigned overflow;  // holds beyond capacity, not recorded

  bool contains(const void* mutex) const {
    for (unsigned i = 0; i < size; ++i) {
      if (mutexes[i] == mutex) return true;
    }
    return false;
  }
  void push(const void* mutex) {
    if (size < capacity) {
      mutexes[size++] = mutex;
    } else {
      ++overflow;
    }
  }
  void pop() {
    if (overflow > 0) {
      --overflow;
    } else if (size > 0) {
      --size;
    }
  }
};

inline ThreadHolds& threadHolds() {
  static thread_local ThreadHolds holds = {{}, 0, 0};
  return holds;
}

// After the system lock is taken: marks the hold exclusive and waits for the
// shared holders to leave. yield gives up the time slice.
template <class Yield>
inline void drainSharedHolders(SharedHold& hold, Yield yield) {
  hold.exclusive.store(true, std::memory_order_seq_cst);
  while (hold.holders.load(std::memory_order_seq_cst) != 0) yield();
}

// Before the system lock is released.
inline void endExclusive(SharedHold& hold) {
  hold.exclusive.store(false, std::memory_order_release);
}

// A shared hold by a thread that does not hold the mutex exclusively.
// waitForExclusive blocks until the current exclusive holder is done (it
// takes and releases the system lock).
template <class WaitForExclusive>
inline void lockShared(SharedHold& hold, const void* mutex, WaitForExclusive waitForExclusive) {
  ThreadHolds& holds = threadHolds();
  if (holds.size != 0 && holds.contains(mutex)) {
    hold.holders.fetch_add(1, std::memory_order_seq_cst);
    holds.push(mutex);
    return;
  }
  for (;;) {
    hold.holders.fetch_add(1, std::memory_order_seq_cst);
    if (!hold.exclusive.load(std::memory_order_seq_cst)) break;
    hold.holders.fetch_sub(1, std::memory_order_release);
    waitForExclusive();
  }
  holds.push(mutex);
}

inline void unlockShared(SharedHold& hold) {
  threadHolds().pop();
  hold.holders.fetch_sub(1, std::memory_order_release);
}

}  // namespace shared
}  // namespace platform
}  // namespace sorvane

#endif  // SORVANE_SRC_PLATFORM_SHAREDHOLD_H
