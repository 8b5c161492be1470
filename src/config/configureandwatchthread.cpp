#include <sorvane/configureandwatchthread.h>

#include <atomic>
#include <exception>
#include <fstream>

#include <sorvane/configurator.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>
#include <sorvane/hierarchylocker.h>

#include "core/librarystate.h"
#include "platform/platform.h"

namespace sorvane {

// The watchdog: a thread and a configurator of the default hierarchy at
// once. Owned by its handle and by its own thread; deleted when both have
// let go.
class ConfigurationWatchDogThread : public thread::AbstractThread, public PropertyConfigurator {
 public:
  ConfigurationWatchDogThread(const std::string& file, unsigned int millis)
      : PropertyConfigurator(file, Logger::getDefaultHierarchy()),
        intervalSeconds(millis / 1000),
        stopRequested(false),
        knownModTime(helpers::Time::gettimeofday()),
        activeLocker(nullptr) {
    long seconds = 0;
    if (platform::fileModificationTime(configFileName, &seconds)) knownModTime = helpers::Time(seconds);
    if (intervalSeconds == 0) intervalSeconds = 1;
  }

  void requestStop() { stopRequested.store(true, std::memory_order_relaxed); }

 protected:
  ~ConfigurationWatchDogThread() override = default;

  // The stop flag is read once per turn, before the sleep: a stop requested
  // while the thread sleeps lets that turn finish its sleep and look at the
  // file (reloading it if it changed), so that a change written up to the
  // end of the turn is still taken. The first turn begins with start(), so
  // a handle destroyed before this thread got to run still has it. Only
  // the library being unloaded ends the thread at once.
  void run() override {
    do {
      if (!sleepOneInterval()) return;
      lookAtFile();
    } while (!stopRequested.load(std::memory_order_relaxed));
  }

  Logger getLogger(const std::string& name) override {
    return activeLocker != nullptr ? activeLocker->getInstance(name)
                                   : PropertyConfigurator::getLogger(name);
  }

  void addAppender(Logger& logger, SharedAppenderPtr& appender) override {
    if (activeLocker != nullptr) {
      activeLocker->addAppender(logger, appender);
    } else {
      PropertyConfigurator::addAppender(logger, appender);
    }
  }

 private:
  // Sleeps one interval in short slices, so that the library being unloaded
  // ends the thread within a slice: a reload would then touch objects being
  // torn down. False when that happened.
  bool sleepOneInterval() {
    const unsigned long sliceMillis = 50;
    for (unsigned long waited = 0; waited < intervalSeconds * 1000ul; waited += sliceMillis) {
      if (detail::libraryUnloading()) return false;
      helpers::sleepmillis(sliceMillis);
    }
    return !detail::libraryUnloading();
  }

  // Reloads the file when it has become newer than the configuration in force.
  void lookAtFile() {
    long seconds = 0;
    if (!platform::fileModificationTime(configFileName, &seconds)) return;
    if (!(helpers::Time(seconds) > knownModTime)) return;
    try {
      reload(seconds);
    } catch (const std::exception& e) {
      // One bad reload must not end the watching: the next version of the
      // file may be fine.
      getLogLog().error(std::string("ConfigurationWatchDogThread::run()- reload failed: ") +
                        e.what());
    }
  }

  // Reads the file first and creates every logger it names, so that the
  // locker, made afterwards, holds all of them: the reconfiguration then
  // only re-enters list locks it holds, always taken in name order, and
  // never takes a logger's lock while holding those of later names.
  void reload(long modTime) {
    // A file that cannot be read (no permission, a folder put in its place)
    // keeps the configuration in force, rather than resetting it to
    // nothing; it is tried again at the next turn and reported once.
    std::ifstream in(configFileName.c_str(), std::ios::in);
    helpers::Properties fresh;
    if (in.is_open()) fresh = helpers::Properties(in);
    if (!in.is_open() || in.bad()) {
      if (!unreadableReported || unreadableModTime != modTime) {
        getLogLog().warn("ConfigurationWatchDogThread::run()- cannot read " + configFileName +
                         "; the configuration in force stays");
        unreadableReported = true;
        unreadableModTime = modTime;
      }
      return;
    }
    unreadableReported = false;
    configProperties = fresh;
    init();
    for (const char* prefix : {"logger.", "additivity."}) {
      for (const std::string& name : configProperties.getPropertySubset(prefix).propertyNames()) {
        targetHierarchy.getInstance(name);
      }
    }
    HierarchyLocker locker(targetHierarchy);
    struct ActiveLocker {
      HierarchyLocker*& slot;
      ~ActiveLocker() { slot = nullptr; }
    } active{activeLocker};
    activeLocker = &locker;
    locker.resetConfiguration();
    configure();
    long seconds = 0;
    if (platform::fileModificationTime(configFileName, &seconds)) knownModTime = helpers::Time(seconds);
  }

  unsigned long intervalSeconds;
  std::atomic<bool> stopRequested;
  helpers::Time knownModTime;       // used by the watchdog thread only (after start)
  HierarchyLocker* activeLocker;    // set only during a reload, on the watchdog thread
  bool unreadableReported = false;  // watchdog thread only
  long unreadableModTime = 0;       // watchdog thread only
};

ConfigureAndWatchThread::ConfigureAndWatchThread(const std::string& propertyFile,
                                                 unsigned int millis)
    : watcher(new ConfigurationWatchDogThread(propertyFile, millis)) {
  watcher->configure();
  watcher->start();
}

ConfigureAndWatchThread::~ConfigureAndWatchThread() {
  if (watcher.get() != nullptr) watcher->requestStop();
  watcher = nullptr;
}

}  // namespace sorvane
