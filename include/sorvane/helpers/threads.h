/// @file
/// Threads: the base class of the library's worker threads, the calling
/// thread's name, and yielding.
#ifndef SORVANE_HELPERS_THREADS_H
#define SORVANE_HELPERS_THREADS_H

#include <atomic>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/sharedobject.h>

namespace sorvane {
namespace thread {

/// The name sorvane records for the calling thread: the decimal text of its
/// operating-system id (the id ps and top show on Linux, GetCurrentThreadId
/// on Windows), without prefix or padding.
SORVANE_EXPORT std::string getCurrentThreadName();

/// Gives up the rest of the calling thread's time slice.
SORVANE_EXPORT void yield();

/// Base of a detached worker thread. Derive, implement run(), create the
/// object with new, hold it in a SharedObjectPtr and call start() once.
///
/// The thread holds its own reference to the object from before it is
/// created until its body has finished, so the object outlives run() even if
/// every other holder lets go. Nothing waits for the thread: a derived class
/// that must stop it polls a flag of its own in run().
///
/// An exception thrown by run() is reported as a warning through the
/// diagnostic channel and ends the thread normally. The thread's nested
/// diagnostic context is removed when run() ends.
///
/// Thread-safe: isRunning and getThreadId may be called from any thread.
class SORVANE_EXPORT AbstractThread : public helpers::SharedObject {
 public:
  AbstractThread();

  /// Starts the thread; isRunning() is true from here until run() ends.
  /// If the system cannot create a thread, the failure is reported as an
  /// error, isRunning() turns false again and the reference meant for the
  /// thread is released (as if its body had ended at once), so keep the
  /// object in a SharedObjectPtr to use it after a failed start.
  virtual void start();

  /// Once false after start(), everything the body did is visible to the caller.
  bool isRunning() const { return running.load(std::memory_order_acquire); }
  /// The operating-system id of the thread; 0 before start().
  unsigned long getThreadId() const { return threadId.load(std::memory_order_relaxed); }

 protected:
  ~AbstractThread() override;

  /// The thread body.
  virtual void run() = 0;

 private:
  friend SORVANE_EXPORT unsigned long threadStartFunc(void* arg);

  std::atomic<bool> running;
  std::atomic<unsigned long> threadId;
};

/// The entry function of every thread started by AbstractThread::start():
/// runs arg's body under a reference of its own, reports what it throws,
/// clears the thread's diagnostic context and returns 0. A null arg is
/// reported as an error.
SORVANE_EXPORT unsigned long threadStartFunc(void* arg);

}  // namespace thread

namespace helpers {

/// Blocks the calling thread for seconds plus nanoseconds, at millisecond
/// resolution (the nanoseconds are rounded down to whole milliseconds).
SORVANE_EXPORT void sleep(unsigned long seconds, unsigned long nanoseconds = 0);
/// sleep(milliseconds / 1000, (milliseconds % 1000) * 1000000).
SORVANE_EXPORT void sleepmillis(unsigned long milliseconds);

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_THREADS_H
