/*
 * Keeps the loggers by name, links each to its nearest existing ancestor, and holds the threshold
 * at or below which levels are disabled. A logger may be made before its ancestors: it then hangs
 * from the closest one present, or from the root, and is noted in pendingChildren under each
 * missing prefix passed on the way, so that it can be moved once that name is created.
 * hierarchyMutex guards both maps, while the threshold is atomic and read without it.
 */
#include <sorvane/hierarchy.h>

#include "appenders/asyncqueue.h"

#include <stdexcept>

#include <sorvane/helpers/loglog.h>
#include <sorvane/spi/rootlogger.h>

#include "config/propertyvalues.h"

namespace sorvane {

const LogLevel Hierarchy::DISABLE_OFF = -1;
// While this value is stored, both disable() overloads change nothing; enableAll and
// resetConfiguration store directly and so end it.
const LogLevel Hierarchy::DISABLE_OVERRIDE = -2;

namespace {

[[noreturn]] void consistencyFailure(const helpers::LogLogUser& user, const char* text) {
  user.getLogLog().error(text);
  throw std::runtime_error(text);
}

}  // namespace

Hierarchy::Hierarchy()
    : hierarchyMutex(thread::createNewMutex()),
      loggerFactory(new DefaultLoggerFactory),
      loggersMade(0),
      root(nullptr),
      disableLevel(DISABLE_OFF),
      noAppenderWarningIssued(false),
      levelGeneration(1),
      reconfigurations(0) {
  root = Logger(new spi::RootLogger(*this, DEBUG_LOG_LEVEL));
}

Hierarchy::~Hierarchy() {
  shutdown();
  {
    // The inner scope ends the guard before the mutex itself is deleted.
    thread::Guard guard(hierarchyMutex);
    root = Logger(nullptr);
    loggers.clear();
    pendingChildren.clear();
  }
  thread::deleteMutex(hierarchyMutex);
}

void Hierarchy::clear() {
  thread::Guard guard(hierarchyMutex);
  pendingChildren.clear();
  loggers.clear();
}

bool Hierarchy::exists(const std::string& name) {
  thread::Guard guard(hierarchyMutex);
  return loggers.find(name) != loggers.end();
}

void Hierarchy::disable(LogLevel ll) {
  if (disableLevel.load(std::memory_order_relaxed) != DISABLE_OVERRIDE) setDisableLevel(ll);
}

void Hierarchy::disable(const std::string& loglevelStr) {
  if (disableLevel.load(std::memory_order_relaxed) != DISABLE_OVERRIDE) {
    const LogLevel level = getLogLevelManager().fromString(loglevelStr);
    if (level == NOT_SET_LOG_LEVEL && !detail::meansNoLevel(loglevelStr)) {
      helpers::LogLog::getLogLog()->warn("Hierarchy::disable()- \"" + loglevelStr +
                                         "\" is not a level; using NOTSET (nothing disabled)");
    }
    setDisableLevel(level);
  }
}

void Hierarchy::setDisableLevel(LogLevel ll) {
  disableLevel.store(ll, std::memory_order_relaxed);
  // After the store: the loggers' cached refusals of the old threshold end.
  levelGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void Hierarchy::disableAll() { disable(FATAL_LOG_LEVEL); }

void Hierarchy::disableDebug() { disable(DEBUG_LOG_LEVEL); }

void Hierarchy::disableInfo() { disable(INFO_LOG_LEVEL); }

void Hierarchy::enableAll() { setDisableLevel(DISABLE_OFF); }

Logger Hierarchy::getInstance(const std::string& name, spi::LoggerFactory& factory) {
  thread::Guard guard(hierarchyMutex);
  return getInstanceImpl(name, factory);
}

Logger Hierarchy::getInstance(const std::string& name) {
  return getInstance(name, *loggerFactory);
}

std::vector<Logger> Hierarchy::getCurrentLoggers() {
  std::vector<Logger> list;
  thread::Guard guard(hierarchyMutex);
  initializeLoggerList(list);
  return list;
}

// The threshold itself counts as disabled: after disableInfo(), INFO and the levels below it are
// refused, and higher ones pass.
bool Hierarchy::isDisabled(LogLevel level) {
  return disableLevel.load(std::memory_order_relaxed) >= level;
}

Logger Hierarchy::getRoot() const { return root; }

void Hierarchy::resetConfiguration() {
  getRoot().setLogLevel(DEBUG_LOG_LEVEL);
  setDisableLevel(DISABLE_OFF);
  shutdown();
  // The loggers stay registered and keep their place in the tree; only their settings go back to
  // the defaults.
  for (const Logger& logger : getCurrentLoggers()) {
    logger.setLogLevel(NOT_SET_LOG_LEVEL);
    logger.setAdditivity(true);
  }
}

void Hierarchy::setLoggerFactory(std::unique_ptr<spi::LoggerFactory> factory) {
  // A null factory is ignored. Otherwise the old one is destroyed here, which ends any pointer
  // getLoggerFactory() gave out.
  if (factory && factory.get() != loggerFactory.get()) loggerFactory = std::move(factory);
}

spi::LoggerFactory* Hierarchy::getLoggerFactory() { return loggerFactory.get(); }

void Hierarchy::shutdown() {
  // Works on a copy of the list, so this method does not hold hierarchyMutex while appenders are
  // closed.
  const std::vector<Logger> list = getCurrentLoggers();
  Logger rootLogger = getRoot();
  // An appender shared by a logger and an AsyncAppender takes what the
  // AsyncAppender still holds before it is closed.
  std::vector<Logger> all = list;
  all.push_back(rootLogger);
  detail::closeAsyncAppendersOf(all);
  rootLogger.closeNestedAppenders();
  rootLogger.removeAllAppenders();
  for (Logger logger : list) {
    logger.closeNestedAppenders();
    logger.removeAllAppenders();
  }
}

// The caller must hold hierarchyMutex. For a name already known the factory is not used.
Logger Hierarchy::getInstanceImpl(const std::string& name, spi::LoggerFactory& factory) {
  const auto found = loggers.find(name);
  if (found != loggers.end()) return found->second;

  Logger logger = factory.makeNewLoggerInstance(name, *this);
  if (!loggers.insert(std::make_pair(name, logger)).second) {
    consistencyFailure(*this, "Hierarchy::getInstanceImpl()- Insert failed");
  }
  // Counts from 1 in order of creation; HierarchyLocker sorts by it to lock the appender lists in
  // one fixed order.
  logger.impl->creationIndex = ++loggersMade;
  const auto pending = pendingChildren.find(name);
  if (pending != pendingChildren.end()) {
    updateChildren(pending->second, logger);
    // The entry is no longer needed: descendants made later find this logger in loggers and stop
    // there.
    if (pendingChildren.erase(name) == 0) {
      consistencyFailure(*this, "Hierarchy::getInstanceImpl()- Delete failed");
    }
  }
  updateParents(logger);
  return logger;
}

void Hierarchy::initializeLoggerList(std::vector<Logger>& list) const {
  for (const auto& entry : loggers) list.push_back(entry.second);
}

// Tries the prefixes from longest to shortest: "a.b.c" looks for "a.b", then "a". The walk ends at
// the first logger found, since that one was itself linked, or noted as pending, further up when
// it was made.
void Hierarchy::updateParents(const Logger& logger) {
  const std::string& name = logger.impl->getNameRef();
  std::string::size_type pos = name.rfind('.');
  while (pos != std::string::npos) {
    const std::string prefix = name.substr(0, pos);
    const auto existing = loggers.find(prefix);
    if (existing != loggers.end()) {
      logger.impl->setParent(existing->second.impl);
      return;
    }
    const auto pending = pendingChildren.find(prefix);
    if (pending != pendingChildren.end()) {
      pending->second.push_back(logger);
    } else if (!pendingChildren.insert(std::make_pair(prefix, PendingList(1, logger))).second) {
      consistencyFailure(*this, "Hierarchy::updateParents()- Insert failed");
    }
    // For a name that starts with a dot, pos - 1 would wrap round to npos and the search would
    // start again from the end, without ever finishing.
    if (pos == 0) break;
    pos = name.rfind('.', pos - 1);
  }
  logger.impl->setParent(root.impl);
}

// Example: "a.b.c" and "a.b" exist when "a" is made. "a.b.c" hangs from "a.b", which lies below
// "a", so it stays; "a.b" hangs from the root and moves. Comparing plain prefixes is enough,
// because the current parent and the new logger are both ancestors of the same child by name.
void Hierarchy::updateChildren(PendingList& children, const Logger& logger) {
  const std::string& newName = logger.impl->getNameRef();
  for (const Logger& child : children) {
    spi::LoggerImpl* current = child.impl->getParentImpl();
    // A child already below a logger that lies below the new one stays. The
    // root is not compared by its name "root": a child hanging from the
    // root always moves below the new logger, whatever that one is called.
    const bool belowNewLogger = current != root.impl.get() &&
                                current->getNameRef().size() > newName.size() &&
                                current->getNameRef().compare(0, newName.size(), newName) == 0;
    if (!belowNewLogger) {
      // The new logger takes over the child's old parent first, so that the child's chain still
      // leads up to the root once it is moved.
      logger.impl->setParent(helpers::SharedObjectPtr<spi::LoggerImpl>(current));
      child.impl->setParent(logger.impl);
    }
  }
}

}  // namespace sorvane
