/// @file
/// AppenderAttachableImpl: the list of appenders attached to one logger.
#ifndef SORVANE_HELPERS_APPENDERATTACHABLEIMPL_H
#define SORVANE_HELPERS_APPENDERATTACHABLEIMPL_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/mutex.h>
#include <sorvane/spi/appenderattachable.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

class HierarchyLocker;

namespace helpers {

/// The appenders of one logger, in order of addition, each at most once.
/// Holds one reference to each.
///
/// Thread-safe: every operation takes the list's own re-entrant lock.
/// appendLoopOnAppenders (and a logger's walk) holds it shared across all the
/// appends of one event: events of several threads reach the list's
/// appenders side by side (each appender orders its own writes), and
/// attaching or detaching waits for every append in progress.
class SORVANE_EXPORT AppenderAttachableImpl : public spi::AppenderAttachable,
                                              public helpers::LogLogUser {
 public:
  AppenderAttachableImpl();
  ~AppenderAttachableImpl() override;
  AppenderAttachableImpl(const AppenderAttachableImpl&) = delete;
  AppenderAttachableImpl& operator=(const AppenderAttachableImpl&) = delete;

  /// An empty pointer is refused with a warning; an appender already in the
  /// list is not added again.
  void addAppender(SharedAppenderPtr newAppender) override;
  /// A copy of the list.
  std::vector<SharedAppenderPtr> getAllAppenders() override;
  /// The first appender with exactly this name, or an empty pointer.
  SharedAppenderPtr getAppender(const std::string& name) override;
  void removeAllAppenders() override;
  /// removeAppender(getAppender(name)).
  void removeAppender(const std::string& name) override;
  /// An empty pointer is refused with a warning.
  void removeAppender(SharedAppenderPtr appender) override;

  /// Gives the event to every appender in order, holding the list lock
  /// shared.
  /// Returns the number of appenders called.
  int appendLoopOnAppenders(const spi::InternalLoggingEvent& event) const;

 protected:
  /// Guards appenders; re-entrant; taken around every append to this list.
  thread::MutexType listMutex;
  std::vector<SharedAppenderPtr> appenders;  ///< guarded by listMutex
  /// appenders.size(), written under listMutex and read without it by a
  /// logging walk, which need not hold an empty list.
  std::atomic<std::size_t> appenderCount;

  friend class sorvane::HierarchyLocker;
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_APPENDERATTACHABLEIMPL_H
