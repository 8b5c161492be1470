/// @file
/// Log levels: the LogLevel type, its named constants, and the manager that
/// converts between levels and names.
#ifndef SORVANE_LOGLEVEL_H
#define SORVANE_LOGLEVEL_H

#include <string>

#include <sorvane/config.h>

namespace sorvane {

/// A severity; a larger value is more severe. Values between the named ones
/// are valid levels without a name of their own.
typedef int LogLevel;

const LogLevel OFF_LOG_LEVEL = 60000;  ///< above every level: lets nothing through
const LogLevel FATAL_LOG_LEVEL = 50000;  ///< the application cannot go on
const LogLevel ERROR_LOG_LEVEL = 40000;  ///< an operation failed
const LogLevel WARN_LOG_LEVEL = 30000;  ///< something unexpected that the application survives
const LogLevel INFO_LOG_LEVEL = 20000;  ///< the normal course of events
const LogLevel DEBUG_LOG_LEVEL = 10000;  ///< detail for developers
const LogLevel TRACE_LOG_LEVEL = 0;  ///< the finest detail
const LogLevel ALL_LOG_LEVEL = TRACE_LOG_LEVEL;  ///< the least level: lets everything through
/// No level of its own (for a logger), or a name that was not recognised.
const LogLevel NOT_SET_LOG_LEVEL = -1;

/// A level-to-name function: the empty string means "no name for this level".
typedef std::string (*LogLevelToStringMethod)(LogLevel);
/// A name-to-level function: NOT_SET_LOG_LEVEL means "unknown name".
typedef LogLevel (*StringToLogLevelMethod)(const std::string&);

/// Converts levels to names and back through two chains of functions. The
/// built-in functions come first in each chain, so pushed functions add names
/// for new levels but never rename a built-in level or rebind a built-in name.
///
/// Thread-safe: conversions may run in any number of threads, also while a
/// function is being pushed; push at start-up so that every conversion sees
/// the application's names. The manager owns the chain nodes, not the
/// functions.
class SORVANE_EXPORT LogLevelManager {
 public:
  LogLevelManager();
  ~LogLevelManager();
  LogLevelManager(const LogLevelManager&) = delete;
  LogLevelManager& operator=(const LogLevelManager&) = delete;

  /// The first non-empty name the chain gives, or "UNKNOWN".
  std::string toString(LogLevel level) const;
  /// The first level the chain knows for name, or NOT_SET_LOG_LEVEL.
  /// The built-in names are not case-sensitive and are not trimmed.
  LogLevel fromString(const std::string& name) const;

  /// Appends a function to the level-to-name chain, after those already there.
  void pushToStringMethod(LogLevelToStringMethod method);
  /// Appends a function to the name-to-level chain, after those already there.
  void pushFromStringMethod(StringToLogLevelMethod method);

 private:
  struct ToStringNode;
  struct FromStringNode;
  ToStringNode* toStringChain;      ///< owned; the list only grows
  FromStringNode* fromStringChain;  ///< owned; the list only grows
};

/// The process-wide manager, created on first use.
SORVANE_EXPORT LogLevelManager& getLogLevelManager();

}  // namespace sorvane

#endif  // SORVANE_LOGLEVEL_H
