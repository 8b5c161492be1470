#include <sorvane/initializer.h>

#include <atomic>
#include <vector>

#include <sorvane/helpers/loglog.h>
#include <sorvane/logger.h>
#include <sorvane/hierarchy.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/factory.h>

#include "appenders/asyncqueue.h"
#include "appenders/relpdelivery.h"
#include "librarystate.h"

namespace sorvane {

namespace {

// Constant-initialised, so it is valid before any constructor and after
// every destructor of the library has run.
std::atomic<bool> unloading{false};

// ExitDrain objects alive; constant-initialised like unloading.
std::atomic<int> exitDrains{0};

// The library's process-wide objects are created at load and never freed
// (the operating system reclaims them), so that a late call (from another
// library's destructor, a static object's destructor or a detached thread
// at exit) never touches a destroyed object. What destruction must do for
// the application, close and flush every appender, this object does when
// the library is unloaded: it is created last in initializeLibrary, so its
// destructor runs first at unload. Later calls find no appender and are
// dropped silently.
struct LibraryLifetime {
  ~LibraryLifetime() {
    unloading.store(true);
    // What AsyncAppenders queued is delivered first, on this thread, to
    // appenders that are still open.
    detail::closeAllAsyncAppenders();
    Hierarchy& h = Logger::getDefaultHierarchy();
    std::vector<Logger> loggers = h.getCurrentLoggers();
    loggers.push_back(h.getRoot());
    // Detach first, then close: a thread still logging while the process
    // exits then finds no appender, instead of offering its event to one
    // that is already closed.
    for (Logger& logger : loggers) {
      const std::vector<SharedAppenderPtr> appenders = logger.getAllAppenders();
      logger.removeAllAppenders();
      for (const SharedAppenderPtr& appender : appenders) appender.get()->close();
    }
  }
};

void initializeOnce() {
  helpers::LogLog::getLogLog();
  getNDC();
  getLogLevelManager();
  Logger::getRoot();
  registerStandardFactories();
  static LibraryLifetime lifetime;
}

}  // namespace

namespace detail {

bool libraryUnloading() { return unloading.load(std::memory_order_relaxed); }

}  // namespace detail

ExitDrain::ExitDrain() noexcept { exitDrains.fetch_add(1); }

ExitDrain::~ExitDrain() {
  if (exitDrains.fetch_sub(1) == 1 && !unloading.load()) {
    // AsyncAppenders first: what they deliver may go to a RELP appender.
    detail::retireAsyncWorkers();
    detail::flushAllRelpDeliveries();
  }
}

void initializeLibrary() {
  // Thread-safe static initialisation makes this once-only; the first call
  // comes from the library's load hook.
  static const bool initialized = (initializeOnce(), true);
  (void)initialized;
}

}  // namespace sorvane
