// The process-wide registry of live file appenders, and the reopen request
// that reopenFilesOnSignal raises. Internal to the library; never installed.
#ifndef SORVANE_SRC_FILEAPPENDERREGISTRY_H
#define SORVANE_SRC_FILEAPPENDERREGISTRY_H

#include <atomic>
#include <string>

#include <sorvane/helpers/mutex.h>

namespace sorvane {

class FileAppender;

namespace detail {

// Every FileAppender (and so every rolling one) is in the registry from its
// construction to the start of its destruction. The registry only lists
// them; it owns nothing. Thread-safe.
class FileAppenderRegistry {
 public:
  static void add(FileAppender* appender);
  static void remove(FileAppender* appender);

  // Creates the registry's state ahead of time, so that the crash path
  // allocates nothing for it.
  static void prepare();

  // The crash path: for every live, open file appender, flushes what it
  // holds and writes message after it (through its layout, as a FATAL
  // event), then the stack frames as raw lines when frameCount > 0. Waits at
  // most lockWaitMillis for the registry's lock and for each appender's:
  // one held by another thread is skipped. Not async-signal-safe (the
  // layout and the stream may allocate); see failurehandler.h.
  static void writeFatalRecord(const std::string& message, void* const* frames, int frameCount,
                               unsigned long lockWaitMillis);

  // A reopen requested by signal: requestReopen only increments a counter
  // (async-signal-safe); each file appender compares it at its next event
  // with the value it last saw.
  static void requestReopen();
  static unsigned reopenRequests() { return reopenCounter.load(std::memory_order_relaxed); }

 private:
  // Constant-initialised: valid before any constructor runs; lock-free, so
  // that a signal handler may increment it. Read on every event.
  static std::atomic<unsigned> reopenCounter;
};

// Tries to take mutex for at most waitMillis milliseconds (re-entrant, as
// every library lock). True when taken; the caller unlocks it with
// platform::mutexUnlock. Sleeps in 1 ms steps; usable on the crash path.
bool lockWithin(thread::MutexType mutex, unsigned long waitMillis);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_FILEAPPENDERREGISTRY_H
