/// @file
/// ConfigureAndWatchThread: configuration from a file that is reloaded
/// whenever it changes.
#ifndef SORVANE_CONFIGUREANDWATCHTHREAD_H
#define SORVANE_CONFIGUREANDWATCHTHREAD_H

#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/sharedobject.h>

namespace sorvane {

class ConfigurationWatchDogThread;

/// Configures the default hierarchy from a file once, at construction, then
/// keeps a background thread that looks at the file's modification time
/// every interval (whole seconds, at least one). When the file has become
/// newer than the configuration in force, the thread holds the whole
/// hierarchy (a HierarchyLocker), resets it and configures it again from the
/// file; logging threads wait meanwhile and never see half a configuration.
///
/// The object is a handle: its destructor asks the thread to stop and
/// returns at once. The thread reads that request once per turn, before it
/// sleeps: the turn under way finishes its sleep, looks at the file (and
/// reloads it if it has changed, so that a change written before that sleep
/// ends still takes effect), and then the thread ends, with its own state.
/// Only when the library is being unloaded does the thread end at once,
/// without that last look. Not copyable.
class SORVANE_EXPORT ConfigureAndWatchThread {
 public:
  /// Configures from propertyFile now, then checks it every millis milliseconds (taken in
  /// whole seconds, at least one) on a thread of its own.
  ConfigureAndWatchThread(const std::string& propertyFile, unsigned int millis = 60 * 1000);
  virtual ~ConfigureAndWatchThread();
  ConfigureAndWatchThread(const ConfigureAndWatchThread&) = delete;
  ConfigureAndWatchThread& operator=(const ConfigureAndWatchThread&) = delete;

 private:
  helpers::SharedObjectPtr<ConfigurationWatchDogThread> watcher;
};

}  // namespace sorvane

#endif  // SORVANE_CONFIGUREANDWATCHTHREAD_H
