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
#include <cstdint>

#include "platform/platform.h"

namespace sorvane {
namespace platform {
namespace shared {

struct SharedHold {
  std::atomic<int> holders{0};         // threads holding the mutex shared
  std::atomic<bool> exclusive{false};  // an exclusive holder has, or waits for, the mutex
  // Set once, with the system lock held, before the mutex is first held
  // shared. Until then an exclusive holder, which has the system lock and
  // so knows no shared holder can be inside or arrive, skips the protocol
  // above: most mutexes (an appender's own, say) are never held shared, and
  // their exclusive locks then cost the system lock alone.
  std::atomic<bool> everShared{false};
};

// The mutexes the calling thread holds through mutexLockShared, innermost
// last, each marked with how it was taken: shared, or as one more hold of a
// mutex the thread holds exclusively. A thread that already holds a mutex
// shared takes it again without looking at `exclusive`: an exclusive holder
// waiting for it to leave would otherwise wait for ever. Holds are released
// in reverse order (they are scoped), so a stack suffices; nesting is
// shallow (logging from inside an appender). Holds beyond the capacity are
// counted only; their kind is then told by asking for the owner.
struct ThreadHolds {
  static const unsigned capacity = 8;
  std::uintptr_t entries[capacity];  // the mutex's address, low bit set when exclusive
  unsigned size;
  unsigned overflow;

  bool contains(const void* mutex) const {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(mutex);
    for (unsigned i = 0; i < size; ++i) {
      if (entries[i] == key) return true;
    }
    return false;
  }
  void push(const void* mutex, bool exclusive) {
    if (size < capacity) {
      entries[size++] = reinterpret_cast<std::uintptr_t>(mutex) | (exclusive ? 1u : 0u);
    } else {
      ++overflow;
    }
  }
};

inline ThreadHolds& threadHolds() {
  static thread_local ThreadHolds holds SORVANE_FAST_TLS = {{}, 0, 0};
  return holds;
}

// After the system lock is taken: marks the hold exclusive and waits for the
// shared holders to leave. waitAgain gives up the time slice and returns
// true, or returns false when no other thread can run any more (a Windows
// process past ExitProcess, whose other threads were ended wherever they
// were): a count left by such a thread is then ignored.
template <class WaitAgain>
inline void drainSharedHolders(SharedHold& hold, WaitAgain waitAgain) {
  if (!hold.everShared.load(std::memory_order_relaxed)) return;
  hold.exclusive.store(true, std::memory_order_seq_cst);
  while (hold.holders.load(std::memory_order_seq_cst) != 0) {
    if (!waitAgain()) return;
  }
}

// Before the system lock is released.
inline void endExclusive(SharedHold& hold) {
  if (hold.everShared.load(std::memory_order_relaxed)) {
    hold.exclusive.store(false, std::memory_order_release);
  }
}

// Takes a shared hold and returns true; or returns false, having taken
// nothing, when the calling thread holds the mutex exclusively (isOwner),
// and the caller then counts one more exclusive hold. waitForExclusive blocks
// until the current exclusive holder is done (it takes and releases the
// system lock). markShared sets everShared with the system lock held.
template <class IsOwner, class WaitForExclusive, class MarkShared>
inline bool lockShared(SharedHold& hold, const void* mutex, IsOwner isOwner,
                       WaitForExclusive waitForExclusive, MarkShared markShared) {
  ThreadHolds& holds = threadHolds();
  if (holds.size != 0 && holds.contains(mutex)) {
    hold.holders.fetch_add(1, std::memory_order_seq_cst);
    holds.push(mutex, false);
    return true;
  }
  if (!hold.everShared.load(std::memory_order_acquire)) {
    if (isOwner()) {
      holds.push(mutex, true);
      return false;
    }
    markShared();
  }
  for (;;) {
    hold.holders.fetch_add(1, std::memory_order_seq_cst);
    if (!hold.exclusive.load(std::memory_order_seq_cst)) break;
    hold.holders.fetch_sub(1, std::memory_order_release);
    if (isOwner()) {
      holds.push(mutex, true);
      return false;
    }
    waitForExclusive();
  }
  holds.push(mutex, false);
  return true;
}

// Releases the innermost hold taken by lockShared and returns true; or
// returns false, releasing nothing, when that hold was one more exclusive
// hold, which the caller then releases.
template <class IsOwner>
inline bool unlockShared(SharedHold& hold, IsOwner isOwner) {
  ThreadHolds& holds = threadHolds();
  bool exclusive;
  if (holds.overflow > 0) {
    // A thread cannot take exclusively what it holds shared: if it owns
    // the mutex now, it owned it when it took this hold.
    --holds.overflow;
    exclusive = isOwner();
  } else {
    exclusive = (holds.entries[--holds.size] & 1u) != 0;
  }
  if (exclusive) return false;
  hold.holders.fetch_sub(1, std::memory_order_release);
  return true;
}

}  // namespace shared
}  // namespace platform
}  // namespace sorvane

#endif  // SORVANE_SRC_PLATFORM_SHAREDHOLD_H
