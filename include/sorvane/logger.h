/// @file
/// Logger: the handle through which an application logs; TraceLogger and
/// DefaultLoggerFactory.
#ifndef SORVANE_LOGGER_H
#define SORVANE_LOGGER_H

#include <memory>
#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/appenderattachable.h>
#include <sorvane/spi/loggerfactory.h>
#include <sorvane/spi/loggerimpl.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

class Hierarchy;

/// A small value that refers to a shared logger implementation. Obtain one
/// from Logger::getInstance(name) (or a Hierarchy) and copy it freely: copies
/// share the implementation. A disabled call costs the level test and
/// nothing else.
///
/// Thread-safe: one Logger may be used from any number of threads. Every
/// instance operation of an empty handle (which the library creates only
/// transiently) throws helpers::NullPointerException.
class SORVANE_EXPORT Logger : public spi::AppenderAttachable {
 public:
  /// The process-wide default hierarchy, created on first use.
  static Hierarchy& getDefaultHierarchy();
  /// The logger of that name in the default hierarchy, created on first use.
  static Logger getInstance(const std::string& name);
  /// The logger of that name in the default hierarchy, made by factory when new.
  static Logger getInstance(const std::string& name, spi::LoggerFactory& factory);
  /// The root logger of the default hierarchy.
  static Logger getRoot();
  /// Whether a logger of exactly that name was created in the default hierarchy.
  static bool exists(const std::string& name);
  /// Every logger of the default hierarchy except the root, in byte order of the names.
  static std::vector<Logger> getCurrentLoggers();
  /// Closes and detaches every appender of the default hierarchy.
  static void shutdown();

  ///@{
  /// Copies refer to the same logger.
  Logger(const Logger& rhs);
  Logger& operator=(const Logger& rhs);
  ///@}
  ~Logger() override;

  /// Logs at FATAL_LOG_LEVEL, without file and with line -1, when assertionVal
  /// is false.
  void assertion(bool assertionVal, const std::string& msg) const;

  /// The enabled test, then the event to every appender on the walk.
  void log(LogLevel ll, const std::string& message, const char* file = nullptr,
           int line = -1) const {
    spi::LoggerImpl* target = impl.get();
    if (target == nullptr) validateFailed(__LINE__);
    if (target->refusesQuickly(ll)) return;
    target->log(ll, message, file, line);
  }
  /// As log, without the level test.
  void forcedLog(LogLevel ll, const std::string& message, const char* file = nullptr,
                 int line = -1) const;
  /// Hands an event to the appenders of this logger and of its ancestors, up to the first
  /// logger whose additivity is false; no level test.
  void callAppenders(const spi::InternalLoggingEvent& event) const;
  /// Closes every appender attached to this logger (they stay attached).
  void closeNestedAppenders() const;

  /// Whether a call at ll would be logged: the hierarchy's threshold and the effective
  /// level. Cheap: a few atomic loads while the effective level is cached.
  bool isEnabledFor(LogLevel ll) const {
    const spi::LoggerImpl* target = impl.get();
    if (target == nullptr) validateFailed(__LINE__);
    return !target->refusesQuickly(ll) && target->isEnabledFor(ll);
  }

  /// The effective level: the first level set on the way from this logger to the root.
  LogLevel getChainedLogLevel() const;
  /// The level set on this logger itself; NOT_SET_LOG_LEVEL when it inherits.
  LogLevel getLogLevel() const;
  /// Stores any value, NOT_SET_LOG_LEVEL and the root included.
  void setLogLevel(LogLevel ll) const;
  /// The hierarchy the logger belongs to.
  Hierarchy& getHierarchy() const;
  /// The dotted name ("root" for the root).
  std::string getName() const;
  /// Whether events also go to the ancestors' appenders (true at start).
  bool getAdditivity() const;
  /// Sets the additivity; read without a lock by logging threads.
  void setAdditivity(bool additive) const;

  /// The nearest existing ancestor; for the root, an error report and the
  /// root itself.
  Logger getParent() const;

  void addAppender(SharedAppenderPtr newAppender) override;
  std::vector<SharedAppenderPtr> getAllAppenders() override;
  SharedAppenderPtr getAppender(const std::string& name) override;
  void removeAllAppenders() override;
  void removeAppender(const std::string& name) override;
  void removeAppender(SharedAppenderPtr appender) override;

  /// The implementation, for extensions and tests; may be null.
  spi::LoggerImpl* getImpl() const { return impl.get(); }

 private:
  explicit Logger(const helpers::SharedObjectPtr<spi::LoggerImpl>& ptr);
  explicit Logger(spi::LoggerImpl* ptr);

  spi::LoggerImpl& validate(int line) const;
  [[noreturn]] static void validateFailed(int line);

  helpers::SharedObjectPtr<spi::LoggerImpl> impl;

  friend class Hierarchy;
  friend class DefaultLoggerFactory;
};

/// The factory a hierarchy uses unless told otherwise: a plain LoggerImpl.
class SORVANE_EXPORT DefaultLoggerFactory : public spi::LoggerFactory {
 public:
  Logger makeNewLoggerInstance(const std::string& name, Hierarchy& h) override;
};

/// Traces a scope: logs "ENTER: message" at TRACE_LOG_LEVEL on construction
/// and "EXIT:  message" on destruction, each when the logger is enabled for
/// TRACE at that moment. file is borrowed, not copied. Thread-compatible.
class SORVANE_EXPORT TraceLogger {
 public:
  /// Logs "ENTER: msg" through l now, with the file and line given.
  TraceLogger(const Logger& l, const std::string& msg, const char* fileName = nullptr,
              int lineNumber = -1);
  ///@{
  /// Copying also copies the pending "EXIT:" line; each copy logs it once.
  TraceLogger(const TraceLogger&) = default;
  TraceLogger& operator=(const TraceLogger&) = default;
  ///@}
  ~TraceLogger();

 private:
  Logger logger;
  std::string message;
  const char* file;
  int line;
};

}  // namespace sorvane

#endif  // SORVANE_LOGGER_H
