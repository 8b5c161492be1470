#include <sorvane/hierarchylocker.h>

#include <algorithm>
#include <atomic>

#include "appenders/asyncqueue.h"
#include "platform/platform.h"

namespace sorvane {

HierarchyLocker::HierarchyLocker(Hierarchy& h)
    : hierarchy(h), hierarchyGuard(h.hierarchyMutex) {
  hierarchy.initializeLoggerList(lockedLoggers);
  // The lists are taken in the order the loggers were made, the root's
  // first: a logger made under a locker has its list taken (to attach an
  // appender) while the older ones are held, so every locker takes any two
  // lists in the same order. The root's list is held too: a logging thread
  // already past its own logger's list would otherwise reach the root while
  // its appenders are closed, or after they are detached and before the new
  // ones are attached, and its event would be lost.
  std::sort(lockedLoggers.begin(), lockedLoggers.end(), [](const Logger& a, const Logger& b) {
    return a.getImpl()->creationIndex < b.getImpl()->creationIndex;
  });
  platform::mutexLock(hierarchy.getRoot().getImpl()->listMutex);
  for (const Logger& logger : lockedLoggers) platform::mutexLock(logger.getImpl()->listMutex);
  // From here on, walks hold every list, empty or not (see
  // Hierarchy::reconfigurations). The changes made under this locker that a
  // walk reads without a hold (appender counts, additivity) are stored with
  // release: a walk that sees one also sees this mark.
  hierarchy.reconfigurations.fetch_add(1);
}

HierarchyLocker::~HierarchyLocker() {
  hierarchy.reconfigurations.fetch_add(1, std::memory_order_release);
  for (const Logger& logger : lockedLoggers) platform::mutexUnlock(logger.getImpl()->listMutex);
  platform::mutexUnlock(hierarchy.getRoot().getImpl()->listMutex);
  lockedLoggers.clear();
}

void HierarchyLocker::resetConfiguration() {
  Logger root = hierarchy.getRoot();
  hierarchy.disable(Hierarchy::DISABLE_OFF);
  // AsyncAppenders first: what they queued reaches the appenders they share
  // with loggers before those are closed.
  std::vector<Logger> all = lockedLoggers;
  all.push_back(root);
  detail::closeAsyncAppendersOf(all);
  root.setLogLevel(DEBUG_LOG_LEVEL);
  root.closeNestedAppenders();
  root.removeAllAppenders();
  // Each list lock stays held while its appenders are closed and detached
  // (it is re-entrant, so this thread may use the list). Releasing it would
  // let a waiting logging thread hand its event to appenders that are being
  // closed, and re-taking it would invert the locks' name order.
  for (Logger& logger : lockedLoggers) {
    logger.closeNestedAppenders();
    logger.removeAllAppenders();
    logger.setLogLevel(NOT_SET_LOG_LEVEL);
    logger.setAdditivity(true);
  }
}

Logger HierarchyLocker::getInstance(const std::string& name) {
  return hierarchy.getInstanceImpl(name, *hierarchy.getLoggerFactory());
}

Logger HierarchyLocker::getInstance(const std::string& name, spi::LoggerFactory& factory) {
  return hierarchy.getInstanceImpl(name, factory);
}

void HierarchyLocker::addAppender(Logger& logger, SharedAppenderPtr& appender) {
  // A list this locker holds is re-entered, not released and re-taken, for
  // the same reasons as in resetConfiguration.
  logger.addAppender(appender);
}

}  // namespace sorvane
