/// @file
/// The library's internal diagnostic channel (LogLog) and the mix-in through
/// which components reach it (LogLogUser).
#ifndef SORVANE_HELPERS_LOGLOG_H
#define SORVANE_HELPERS_LOGLOG_H

#include <atomic>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/sharedobject.h>

namespace sorvane {

class ConsoleAppender;

namespace helpers {

/// Where sorvane reports its own problems: a bad configuration line, a file
/// that cannot be opened, a thread body that threw. Problems are reported here
/// and never thrown at the application while it logs.
///
/// Each report is one line: a prefix, the message, a newline and a flush.
/// debug goes to standard output with "sorvane: ", only while internal
/// debugging is on; warn and error go to standard error with "sorvane:WARN "
/// and "sorvane:ERROR ". Quiet mode silences all three. By convention a
/// message names its origin first ("Class::operation()- text").
///
/// There is one instance per process, obtained through getLogLog().
/// Thread-safe: reports are serialised by the channel's own lock, so lines
/// from different threads never interleave; the flags may be changed at any
/// time from any thread.
class SORVANE_EXPORT LogLog : public SharedObject {
 public:
  /// A new holder of the process's single instance.
  static SharedObjectPtr<LogLog> getLogLog();

  /// Whether debug reports are written (off at start).
  void setInternalDebugging(bool enabled);
  /// Whether every report is suppressed, warnings and errors included (off at start).
  void setQuietMode(bool enabled);

  ///@{
  /// Never throw; output is best effort.
  void debug(const std::string& message);
  void warn(const std::string& message);
  void error(const std::string& message);
  ///@}

  LogLog(const LogLog&) = delete;
  LogLog& operator=(const LogLog&) = delete;

 protected:
  ~LogLog() override;

 private:
  LogLog();
  void write(bool toStandardError, const std::string& prefix, const std::string& message);

  /// Serialises output; distinct from objectMutex. Console appenders hold it
  /// around their writes too.
  thread::MutexType mutex;

  friend class sorvane::ConsoleAppender;
  std::atomic<bool> internalDebugging;
  std::atomic<bool> quietMode;
  const std::string debugPrefix;
  const std::string warnPrefix;
  const std::string errorPrefix;
};

/// Mix-in for classes that report through the diagnostic channel. Each
/// LogLogUser holds one reference to the process's LogLog for its lifetime;
/// copies share the same instance. Thread-compatible.
class SORVANE_EXPORT LogLogUser {
 public:
  LogLogUser();
  ///@{
  /// Copies share the one channel: each holds its own reference to it.
  LogLogUser(const LogLogUser& rhs);
  LogLogUser& operator=(const LogLogUser& rhs);
  ///@}
  virtual ~LogLogUser();

  /// The diagnostic channel; throws std::runtime_error("NullPointer") if this
  /// holder is empty.
  LogLog& getLogLog() const;

 private:
  SharedObjectPtr<LogLog>* logLogHolder;  ///< owned
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_LOGLOG_H
