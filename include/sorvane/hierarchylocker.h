/// @file
/// HierarchyLocker: holds a whole hierarchy still while its configuration is
/// replaced.
#ifndef SORVANE_HIERARCHYLOCKER_H
#define SORVANE_HIERARCHYLOCKER_H

#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/mutex.h>
#include <sorvane/hierarchy.h>
#include <sorvane/logger.h>

namespace sorvane {

/// Locks the hierarchy and the appender list of every logger that exists at
/// construction (in ascending name order), and then the root's, until
/// destruction, so that other threads wait in getInstance and in every
/// append to those loggers and to the root. The locker's own thread keeps
/// full use of the hierarchy (the locks are re-entrant) and uses the
/// operations below to rebuild the configuration.
///
/// A scoped object: construct and destroy it in the same thread.
class SORVANE_EXPORT HierarchyLocker {
 public:
  /// Takes the hierarchy's lock, then the list locks of all its loggers in name order.
  explicit HierarchyLocker(Hierarchy& h);
  ~HierarchyLocker();
  HierarchyLocker(const HierarchyLocker&) = delete;
  HierarchyLocker& operator=(const HierarchyLocker&) = delete;

  /// Resets levels, additivity and appenders (a DISABLE_OVERRIDE threshold
  /// stays), one logger after the other.
  void resetConfiguration();
  ///@{
  /// As Hierarchy::getInstance, under the locks already held; a logger made now is not
  /// locked.
  Logger getInstance(const std::string& name);
  Logger getInstance(const std::string& name, spi::LoggerFactory& factory);
  ///@}
  /// Attaches an appender to a logger, also to one whose list this locker
  /// holds.
  void addAppender(Logger& logger, SharedAppenderPtr& appender);

 private:
  Hierarchy& hierarchy;
  thread::Guard hierarchyGuard;
  std::vector<Logger> lockedLoggers;  ///< each one's list lock is held
};

}  // namespace sorvane

#endif  // SORVANE_HIERARCHYLOCKER_H
