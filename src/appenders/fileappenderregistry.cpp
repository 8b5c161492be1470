#include "fileappenderregistry.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <sorvane/fileappender.h>

#include "platform/platform.h"

namespace sorvane {
namespace detail {

namespace {

struct RegistryState {
  thread::MutexType mutex = platform::mutexCreate();
  std::vector<FileAppender*> appenders;  // guarded by mutex
};

// Never destroyed: appenders may be destroyed by other static destructors
// after this file's would have run, and the crash path may come at any time.
RegistryState& state() {
  static RegistryState* const registry = new RegistryState;
  return *registry;
}

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the reopen counter must be lock-free");

}  // namespace

std::atomic<unsigned> FileAppenderRegistry::reopenCounter{0};

bool lockWithin(thread::MutexType mutex, unsigned long waitMillis) {
  for (unsigned long waited = 0;; ++waited) {
    if (platform::mutexTryLock(mutex)) return true;
    if (waited >= waitMillis) return false;
    platform::sleepMilliseconds(1);
  }
}

void FileAppenderRegistry::add(FileAppender* appender) {
  RegistryState& registry = state();
  thread::Guard guard(registry.mutex);
  registry.appenders.push_back(appender);
}

void FileAppenderRegistry::remove(FileAppender* appender) {
  RegistryState& registry = state();
  thread::Guard guard(registry.mutex);
  auto found = std::find(registry.appenders.begin(), registry.appenders.end(), appender);
  if (found != registry.appenders.end()) registry.appenders.erase(found);
}

void FileAppenderRegistry::prepare() { state(); }

void FileAppenderRegistry::writeFatalRecord(const std::string& message, void* const* frames,
                                            int frameCount, unsigned long lockWaitMillis) {
  RegistryState& registry = state();
  if (!lockWithin(registry.mutex, lockWaitMillis)) return;
  // Holding the registry's lock keeps every listed appender from being
  // destroyed meanwhile (its destructor removes it first).
  for (FileAppender* appender : registry.appenders) {
    appender->writeFatalRecord(message, frames, frameCount, lockWaitMillis);
  }
  platform::mutexUnlock(registry.mutex);
}

void FileAppenderRegistry::requestReopen() { reopenCounter.fetch_add(1, std::memory_order_relaxed); }


}  // namespace detail
}  // namespace sorvane
