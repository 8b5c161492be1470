#include <sorvane/spi/loggerimpl.h>

#include <stdexcept>

#include <sorvane/hierarchy.h>
#include <sorvane/spi/rootlogger.h>

#include "librarystate.h"

namespace sorvane {
namespace spi {

LoggerImpl::LoggerImpl(const std::string& n, Hierarchy& h)
    : name(n),
      logLevel(NOT_SET_LOG_LEVEL),
      parentLink(nullptr),
      additivity(true),
      hierarchy(h) {}

LoggerImpl::~LoggerImpl() = default;

void LoggerImpl::setParent(const helpers::SharedObjectPtr<LoggerImpl>& newParent) {
  // Take the new reference, publish the link, and only then let the old
  // one go (the assignment does the same order).
  parent = newParent;
  parentLink.store(newParent.get(), std::memory_order_release);
}

void LoggerImpl::callAppenders(const InternalLoggingEvent& event) {
  int writes = 0;
  for (const LoggerImpl* c = this; c != nullptr; c = c->getParentImpl()) {
    bool additive;
    {
      // What appendLoopOnAppenders does, with the flag read under the same
      // list lock. A reload holds every list lock while it resets
      // additivity to true and sets it again, so the walk sees the flag of
      // the configuration whose appenders it just used; read after the
      // lock, it could see the reset's true and hand the event to the
      // parent's new appenders as well.
      thread::Guard guard(c->listMutex);
      for (const SharedAppenderPtr& appender : c->appenders) {
        appender.get()->doAppend(event);
        ++writes;
      }
      additive = c->getAdditivity();
    }
    if (!additive) break;
  }
  // After the library's teardown closed every appender, a late call is
  // dropped silently.
  if (writes == 0 && !detail::libraryUnloading() &&
      !hierarchy.noAppenderWarningIssued.exchange(true)) {
    getLogLog().error("No appenders could be found for logger (" + name + ").");
    getLogLog().error("Please initialize the sorvane system properly.");
  }
}

void LoggerImpl::closeNestedAppenders() {
  const std::vector<SharedAppenderPtr> snapshot = getAllAppenders();
  for (const SharedAppenderPtr& appender : snapshot) appender.get()->close();
}

bool LoggerImpl::isEnabledFor(LogLevel ll) const {
  if (hierarchy.disableLevel.load(std::memory_order_relaxed) >= ll) return false;
  return ll >= getChainedLogLevel();
}

void LoggerImpl::log(LogLevel ll, const std::string& message, const char* file, int line) {
  if (isEnabledFor(ll)) forcedLog(ll, message, file, line);
}

LogLevel LoggerImpl::getChainedLogLevel() const {
  for (const LoggerImpl* c = this; c != nullptr; c = c->getParentImpl()) {
    const LogLevel ll = c->logLevel.load(std::memory_order_relaxed);
    if (ll != NOT_SET_LOG_LEVEL) return ll;
  }
  getLogLog().error("LoggerImpl::getChainedLogLevel()- No valid LogLevel found");
  throw std::runtime_error("No valid LogLevel found");
}

Hierarchy& LoggerImpl::getHierarchy() const { return hierarchy; }

void LoggerImpl::forcedLog(LogLevel ll, const std::string& message, const char* file, int line) {
  callAppenders(InternalLoggingEvent(name, ll, message, file, line));
}

RootLogger::RootLogger(Hierarchy& h, LogLevel ll) : LoggerImpl("root", h) { setLogLevel(ll); }

RootLogger::~RootLogger() = default;

LogLevel RootLogger::getChainedLogLevel() const { return logLevel.load(std::memory_order_relaxed); }

void RootLogger::setLogLevel(LogLevel ll) {
  if (ll == NOT_SET_LOG_LEVEL) {
    getLogLog().error("You have tried to set NOT_SET_LOG_LEVEL to root.");
    return;
  }
  LoggerImpl::setLogLevel(ll);
}

LoggerFactory::~LoggerFactory() = default;

}  // namespace spi
}  // namespace sorvane
