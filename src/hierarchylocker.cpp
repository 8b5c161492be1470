/*
 * Holds a whole hierarchy still while it is reconfigured: the constructor takes the hierarchy
 * mutex, then the list mutex of each logger found, and the destructor releases the list mutexes.
 * Operations that change a locked logger's appenders briefly give up that logger's list mutex,
 * while the hierarchy mutex stays held.
 */
#include <sorvane/hierarchylocker.h>

#include "platform/platform.h"

namespace sorvane {

HierarchyLocker::HierarchyLocker(Hierarchy& h)
    : hierarchy(h), hierarchyGuard(h.hierarchyMutex) {
  hierarchy.initializeLoggerList(lockedLoggers);
  for (const Logger& logger : lockedLoggers) platform::mutexLock(logger.getImpl()->listMutex);
}

HierarchyLocker::~HierarchyLocker() {
  for (const Logger& logger : lockedLoggers) platform::mutexUnlock(logger.getImpl()->listMutex);
  lockedLoggers.clear();
}

void HierarchyLocker::resetConfiguration() {
  Logger root = hierarchy.getRoot();
  hierarchy.disable(Hierarchy::DISABLE_OFF);
  root.setLogLevel(DEBUG_LOG_LEVEL);
  root.closeNestedAppenders();
  root.removeAllAppenders();
  for (Logger& logger : lockedLoggers) {
    thread::MutexType listMutex = logger.getImpl()->listMutex;
    platform::mutexUnlock(listMutex);
    logger.closeNestedAppenders();
    logger.removeAllAppenders();
    // Taken again so that the destructor's unlock finds it held.
    platform::mutexLock(listMutex);
    logger.setLogLevel(NOT_SET_LOG_LEVEL);
    logger.setAdditivity(true);
  }
}

// Calls getInstanceImpl directly because hierarchyMutex is already held. A logger created here
// does not join lockedLoggers.
Logger HierarchyLocker::getInstance(const std::string& name) {
  return hierarchy.getInstanceImpl(name, *hierarchy.getLoggerFactory());
}

Logger HierarchyLocker::getInstance(const std::string& name, spi::LoggerFactory& factory) {
  return hierarchy.getInstanceImpl(name, factory);
}

void HierarchyLocker::addAppender(Logger& logger, SharedAppenderPtr& appender) {
  for (const Logger& locked : lockedLoggers) {
    // Handles are matched by implementation; a logger not in the list has no mutex held here and
    // takes the plain call below.
    if (locked.getImpl() == logger.getImpl()) {
      thread::MutexType listMutex = locked.getImpl()->listMutex;
      platform::mutexUnlock(listMutex);
      logger.addAppender(appender);
      platform::mutexLock(listMutex);
      return;
    }
  }
  logger.addAppender(appender);
}

}  // namespace sorvane
