#include <sorvane/helpers/loglog.h>

#include <iostream>

namespace sorvane {
namespace helpers {

SharedObjectPtr<LogLog> LogLog::getLogLog() {
  // Created by the first call (the library's load hook makes it) and kept
  // for the life of the process: the channel must work for reports made
  // while the process exits, after static objects are being destroyed.
  static const SharedObjectPtr<LogLog>* const instance = new SharedObjectPtr<LogLog>(new LogLog);
  return *instance;
}

LogLog::LogLog()
    : mutex(thread::createNewMutex()),
      internalDebugging(false),
      quietMode(false),
      debugPrefix("sorvane: "),
      warnPrefix("sorvane:WARN "),
      errorPrefix("sorvane:ERROR ") {}

LogLog::~LogLog() { thread::deleteMutex(mutex); }

void LogLog::setInternalDebugging(bool enabled) {
  internalDebugging.store(enabled, std::memory_order_relaxed);
}

void LogLog::setQuietMode(bool enabled) { quietMode.store(enabled, std::memory_order_relaxed); }

void LogLog::debug(const std::string& message) {
  if (!internalDebugging.load(std::memory_order_relaxed)) return;
  write(false, debugPrefix, message);
}

void LogLog::warn(const std::string& message) { write(true, warnPrefix, message); }

void LogLog::error(const std::string& message) { write(true, errorPrefix, message); }

void LogLog::write(bool toStandardError, const std::string& prefix, const std::string& message) {
  if (quietMode.load(std::memory_order_relaxed)) return;
  try {
    thread::Guard guard(mutex);
    std::ostream& out = toStandardError ? std::cerr : std::cout;
    out << prefix << message << std::endl;
  } catch (...) {
    // Best effort: a failing standard stream is reported nowhere.
  }
}

LogLogUser::LogLogUser() : logLogHolder(new SharedObjectPtr<LogLog>(LogLog::getLogLog())) {}

LogLogUser::LogLogUser(const LogLogUser& rhs)
    : logLogHolder(new SharedObjectPtr<LogLog>(*rhs.logLogHolder)) {}

LogLogUser& LogLogUser::operator=(const LogLogUser& rhs) {
  if (this != &rhs) {
    SharedObjectPtr<LogLog>* replacement = new SharedObjectPtr<LogLog>(*rhs.logLogHolder);
    delete logLogHolder;
    logLogHolder = replacement;
  }
  return *this;
}

LogLogUser::~LogLogUser() { delete logLogHolder; }

LogLog& LogLogUser::getLogLog() const { return **logLogHolder; }

}  // namespace helpers
}  // namespace sorvane
