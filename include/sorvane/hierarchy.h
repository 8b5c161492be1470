/// @file
/// Hierarchy: the repository of named loggers and their tree.
#ifndef SORVANE_HIERARCHY_H
#define SORVANE_HIERARCHY_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/mutex.h>
#include <sorvane/logger.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggerfactory.h>

namespace sorvane {

class HierarchyLocker;

/// Creates loggers by dotted name on first request and links each below its
/// nearest existing ancestor, whatever the order of creation: for an
/// ancestor that does not exist yet, the loggers created below it wait in a
/// list and are moved below it when it is created. The root logger tops the
/// tree. The hierarchy also holds a disable threshold (calls at or below it
/// are refused everywhere), the one-time warning about a tree without
/// appenders, and the logger factory.
///
/// Thread-safe. The hierarchy's lock guards the name map, the waiting lists
/// and parent links; logging never takes it. The threshold is read without
/// a lock.
class SORVANE_EXPORT Hierarchy : public helpers::LogLogUser {
 public:
  /// Disables nothing (only calls at NOT_SET_LOG_LEVEL fall below it).
  static const LogLevel DISABLE_OFF;
  /// Disables nothing, and disable() requests are ignored while it is set.
  static const LogLevel DISABLE_OVERRIDE;

  Hierarchy();
  ~Hierarchy() override;
  Hierarchy(const Hierarchy&) = delete;
  Hierarchy& operator=(const Hierarchy&) = delete;

  /// Forgets every logger (not the root); appenders stay open and attached.
  virtual void clear();
  /// Whether a logger of exactly this name was created (the root and names
  /// with only waiting children do not count).
  virtual bool exists(const std::string& name);

  /// Drops every call at ll or below, whatever the loggers' levels; ignored while the
  /// threshold is DISABLE_OVERRIDE.
  virtual void disable(LogLevel ll);
  /// As disable(LogLevel), with the level named (a name no level has gives NOT_SET_LOG_LEVEL,
  /// which disables nothing).
  virtual void disable(const std::string& loglevelStr);
  /// disable(FATAL_LOG_LEVEL): every call is dropped.
  virtual void disableAll();
  /// disable(DEBUG_LOG_LEVEL).
  virtual void disableDebug();
  /// disable(INFO_LOG_LEVEL).
  virtual void disableInfo();
  /// Back to DISABLE_OFF, also from DISABLE_OVERRIDE.
  virtual void enableAll();

  /// The logger of that name, made by factory and linked into the tree when it does not
  /// exist yet; the same logger for the same name ever after.
  virtual Logger getInstance(const std::string& name, spi::LoggerFactory& factory);
  /// As getInstance(name, factory) with the hierarchy's own logger factory.
  virtual Logger getInstance(const std::string& name);
  /// Every created logger except the root, in byte order of the names.
  virtual std::vector<Logger> getCurrentLoggers();
  /// Whether calls at level are dropped by the threshold.
  virtual bool isDisabled(LogLevel level);
  /// The root logger, which always exists.
  virtual Logger getRoot() const;
  /// Root at DEBUG, threshold off, every appender closed and detached, every
  /// other logger without level and with additivity on.
  virtual void resetConfiguration();
  /// Takes ownership; a null factory is ignored.
  virtual void setLoggerFactory(std::unique_ptr<spi::LoggerFactory> factory);
  /// The logger factory; owned by the hierarchy.
  virtual spi::LoggerFactory* getLoggerFactory();
  /// Closes and detaches every appender of every logger, the root included.
  virtual void shutdown();

 private:
  typedef std::vector<Logger> PendingList;

  /// Caller holds hierarchyMutex.
  virtual Logger getInstanceImpl(const std::string& name, spi::LoggerFactory& factory);
  /// Caller holds hierarchyMutex.
  virtual void initializeLoggerList(std::vector<Logger>& list) const;
  void updateParents(const Logger& logger);
  void updateChildren(PendingList& children, const Logger& logger);
  /// Stores the threshold and starts a new level generation.
  void setDisableLevel(LogLevel ll);

  thread::MutexType hierarchyMutex;
  std::unique_ptr<spi::LoggerFactory> loggerFactory;
  /// Names without a logger yet, each with the loggers created below it.
  std::map<std::string, PendingList> pendingChildren;  ///< guarded by hierarchyMutex
  std::map<std::string, Logger> loggers;               ///< guarded by hierarchyMutex
  std::uint64_t loggersMade;  ///< loggers made so far; guarded by hierarchyMutex
  Logger root;
  /// Both read by every logging call without a lock.
  std::atomic<LogLevel> disableLevel;
  std::atomic<bool> noAppenderWarningIssued;
  /// Advanced after every change of a logger's level or parent link; logger
  /// implementations cache their effective level per generation. Starts at
  /// 1: a cache entry of generation 0 is empty. The threshold's changes
  /// advance it as well.
  std::atomic<std::uint32_t> levelGeneration;
  /// Odd while a HierarchyLocker holds every appender list, and advanced
  /// again when it lets go. A logging walk passes a logger with no appenders
  /// without holding its list only when this was even and unchanged around
  /// its look at the list's count and the additivity flag, so that it never
  /// sees the middle of a reload.
  std::atomic<std::uint32_t> reconfigurations;

  friend class spi::LoggerImpl;
  friend class HierarchyLocker;
};

}  // namespace sorvane

#endif  // SORVANE_HIERARCHY_H
