/*
 * Implements Logger as a thin handle on a shared LoggerImpl, so copies of a handle act on the same
 * level, appenders and additivity. The static functions work on one default Hierarchy, while the
 * forwarding members pass through validate first, which reports an empty handle instead of
 * dereferencing null. DefaultLoggerFactory creates the LoggerImpl behind a new handle, and
 * TraceLogger brackets its own lifetime with an ENTER and an EXIT event.
 */
#include <sorvane/logger.h>

#include <sorvane/helpers/nullpointerexception.h>
#include <sorvane/hierarchy.h>

namespace sorvane {

Hierarchy& Logger::getDefaultHierarchy() {
  // Kept for the life of the process: at unload its appenders are closed
  // (see initializeLibrary), but loggers held by the application stay
  // valid, so a late call is dropped instead of touching a destroyed tree.
  static Hierarchy* const defaultHierarchy = new Hierarchy;
  return *defaultHierarchy;
}

Logger Logger::getInstance(const std::string& name) {
  return getDefaultHierarchy().getInstance(name);
}

Logger Logger::getInstance(const std::string& name, spi::LoggerFactory& factory) {
  return getDefaultHierarchy().getInstance(name, factory);
}

Logger Logger::getRoot() { return getDefaultHierarchy().getRoot(); }

bool Logger::exists(const std::string& name) { return getDefaultHierarchy().exists(name); }

std::vector<Logger> Logger::getCurrentLoggers() {
  return getDefaultHierarchy().getCurrentLoggers();
}

void Logger::shutdown() { getDefaultHierarchy().shutdown(); }

Logger::Logger(const helpers::SharedObjectPtr<spi::LoggerImpl>& ptr) : impl(ptr) {}

// getParent passes a pointer that others already own, so the reference count has to belong to the
// LoggerImpl, not to the handle.
Logger::Logger(spi::LoggerImpl* ptr) : impl(ptr) {}

Logger::Logger(const Logger& rhs) : spi::AppenderAttachable(rhs), impl(rhs.impl) {}

Logger& Logger::operator=(const Logger& rhs) {
  impl = rhs.impl;
  return *this;
}

Logger::~Logger() = default;

void Logger::validateFailed(int line) {
  helpers::LogLog::getLogLog()->error(
      "Logger::validate()- Internal sorvane error: NullPointerException");
  helpers::raiseNullPointer("src/logger.cpp", line);
}

// The line is the caller's __LINE__, so the failure tells which forwarding method met the empty
// handle. validateFailed must not return, because target is dereferenced right after it. The
// result adds no reference count: the handle must stay alive while it is used.
spi::LoggerImpl& Logger::validate(int line) const {
  spi::LoggerImpl* target = impl.get();
  if (target == nullptr) validateFailed(line);
  return *target;
}

void Logger::assertion(bool assertionVal, const std::string& msg) const {
  if (!assertionVal) log(FATAL_LOG_LEVEL, msg, nullptr, -1);
}

void Logger::forcedLog(LogLevel ll, const std::string& message, const char* file,
                       int line) const {
  validate(__LINE__).forcedLog(ll, message, file, line);
}

void Logger::callAppenders(const spi::InternalLoggingEvent& event) const {
  validate(__LINE__).callAppenders(event);
}

void Logger::closeNestedAppenders() const { validate(__LINE__).closeNestedAppenders(); }

LogLevel Logger::getChainedLogLevel() const { return validate(__LINE__).getChainedLogLevel(); }

LogLevel Logger::getLogLevel() const { return validate(__LINE__).getLogLevel(); }

void Logger::setLogLevel(LogLevel ll) const { validate(__LINE__).setLogLevel(ll); }

Hierarchy& Logger::getHierarchy() const { return validate(__LINE__).getHierarchy(); }

std::string Logger::getName() const { return validate(__LINE__).getName(); }

bool Logger::getAdditivity() const { return validate(__LINE__).getAdditivity(); }

// With false, the walk in LoggerImpl::callAppenders ends after this logger's own appenders, so
// those of its parents do not get the event.
void Logger::setAdditivity(bool additive) const { validate(__LINE__).setAdditivity(additive); }

Logger Logger::getParent() const {
  spi::LoggerImpl& self = validate(__LINE__);
  // The atomic link, not the owning pointer, which the hierarchy may be
  // replacing under its lock at this moment.
  spi::LoggerImpl* parent = self.getParentImpl();
  if (parent != nullptr) return Logger(parent);
  self.getLogLog().error("********* This logger has no parent: " + self.getName());
  // A logger without a parent answers with itself, so code that climbs the tree cannot wait for an
  // empty handle to stop.
  return *this;
}

void Logger::addAppender(SharedAppenderPtr newAppender) {
  validate(__LINE__).addAppender(newAppender);
}

std::vector<SharedAppenderPtr> Logger::getAllAppenders() {
  return validate(__LINE__).getAllAppenders();
}

SharedAppenderPtr Logger::getAppender(const std::string& name) {
  return validate(__LINE__).getAppender(name);
}

void Logger::removeAllAppenders() { validate(__LINE__).removeAllAppenders(); }

void Logger::removeAppender(const std::string& name) { validate(__LINE__).removeAppender(name); }

void Logger::removeAppender(SharedAppenderPtr appender) {
  validate(__LINE__).removeAppender(appender);
}

Logger DefaultLoggerFactory::makeNewLoggerInstance(const std::string& name, Hierarchy& h) {
  // The new LoggerImpl has neither a level nor a parent yet; until one of them supplies a level,
  // getChainedLogLevel throws.
  return Logger(new spi::LoggerImpl(name, h));
}

// The file name is kept as a pointer and used again by the destructor, so the string must outlive
// this object.
TraceLogger::TraceLogger(const Logger& l, const std::string& msg, const char* fileName,
                         int lineNumber)
    : logger(l), message(msg), file(fileName), line(lineNumber) {
  if (logger.isEnabledFor(TRACE_LOG_LEVEL)) {
    logger.forcedLog(TRACE_LOG_LEVEL, "ENTER: " + message, file, line);
  }
}

TraceLogger::~TraceLogger() {
  // A destructor must not throw: a failure here (an empty handle, a chain
  // without level) would end the process.
  try {
    // Tested anew, so a level changed in between can give an ENTER without an EXIT, or the
    // reverse.
    if (logger.isEnabledFor(TRACE_LOG_LEVEL)) {
      logger.forcedLog(TRACE_LOG_LEVEL, "EXIT:  " + message, file, line);
    }
  } catch (...) {
  }
}

}  // namespace sorvane
