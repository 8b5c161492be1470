/// @file
/// Re-entrant mutexes and the scoped lock that every lock in sorvane uses.
#ifndef SORVANE_HELPERS_MUTEX_H
#define SORVANE_HELPERS_MUTEX_H

#include <sorvane/config.h>

namespace sorvane {
namespace thread {

/// An opaque re-entrant lock: the thread that holds it may lock it again and
/// must unlock it as many times. Its representation belongs to the platform.
struct Mutex;
/// The handle of a mutex, as createNewMutex returns it.
typedef Mutex* MutexType;

/// Creates a new, unlocked re-entrant mutex. The caller owns it and frees it
/// with deleteMutex. Thread-safe.
SORVANE_EXPORT MutexType createNewMutex();

/// Destroys a mutex made by createNewMutex. No thread may hold it or wait for
/// it. A null argument does nothing.
SORVANE_EXPORT void deleteMutex(MutexType mutex);

/// Holds a mutex for the extent of a scope: locks it on construction and
/// unlocks it on destruction. Not copyable; the mutex is borrowed and must
/// outlive the guard.
class SORVANE_EXPORT Guard {
 public:
  /// Locks mutex, waiting as long as it takes.
  explicit Guard(MutexType mutex);
  ~Guard();

  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  MutexType mutex;
};

}  // namespace thread
}  // namespace sorvane

#endif  // SORVANE_HELPERS_MUTEX_H
