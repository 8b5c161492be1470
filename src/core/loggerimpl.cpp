#include <sorvane/spi/loggerimpl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <sorvane/hierarchy.h>
#include <sorvane/spi/rootlogger.h>

#include "librarystate.h"
#include "sharedguard.h"

namespace sorvane {
namespace spi {

LoggerImpl::LoggerImpl(const std::string& n, Hierarchy& h)
    : name(n),
      logLevel(NOT_SET_LOG_LEVEL),
      parentLink(nullptr),
      additivity(true),
      hierarchy(h),
      chainedLevelCache(0),
      refusalCache(0),
      standardLevelTest(true),
      generationRef(&h.levelGeneration),
      creationIndex(0) {}

LoggerImpl::~LoggerImpl() = default;

void LoggerImpl::setParent(const helpers::SharedObjectPtr<LoggerImpl>& newParent) {
  // Take the new reference, publish the link, and only then let the old
  // one go (the assignment does the same order).
  parent = newParent;
  parentLink.store(newParent.get(), std::memory_order_release);
  hierarchy.levelGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void LoggerImpl::setLogLevel(LogLevel ll) {
  logLevel.store(ll, std::memory_order_relaxed);
  // After the store: a reader that sees the new generation sees the level.
  hierarchy.levelGeneration.fetch_add(1, std::memory_order_acq_rel);
}

inline LogLevel LoggerImpl::cachedChainedLogLevel(std::uint32_t generation) const {
  const std::uint64_t cached = chainedLevelCache.load(std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(cached >> 32) == generation) {
    return static_cast<LogLevel>(static_cast<std::int32_t>(static_cast<std::uint32_t>(cached)));
  }
  return refreshChainedLogLevel(generation);
}

LogLevel LoggerImpl::refreshChainedLogLevel(std::uint32_t generation) const {
  // A walk (through the virtual slot, so overrides apply); it may throw, and
  // then nothing is cached.
  const LogLevel level = getChainedLogLevel();
  chainedLevelCache.store((static_cast<std::uint64_t>(generation) << 32) |
                              static_cast<std::uint32_t>(level),
                          std::memory_order_relaxed);
  return level;
}

void LoggerImpl::callAppenders(const InternalLoggingEvent& event) {
  int writes = 0;
  for (const LoggerImpl* c = this; c != nullptr; c = c->getParentImpl()) {
    bool additive;
    // A logger without appenders is passed without holding its list (two
    // locked instructions less per logger), unless a reload is under way or
    // began meanwhile: see Hierarchy::reconfigurations.
    const std::uint32_t reconfiguration =
        hierarchy.reconfigurations.load(std::memory_order_acquire);
    // Acquire loads, so that the second read of reconfigurations cannot come
    // before them.
    if ((reconfiguration & 1) == 0) {
      additive = c->additivity.load(std::memory_order_acquire);
      if (c->appenderCount.load(std::memory_order_acquire) == 0 &&
          hierarchy.reconfigurations.load(std::memory_order_relaxed) == reconfiguration) {
        if (!additive) break;
        continue;
      }
    }
    {
      // The list is held shared: threads logging through the same logger
      // append side by side (each appender orders its own writes), while
      // attaching, detaching and a reload wait for them. The flag is read
      // under the same hold: a reload holds every list exclusively while it
      // resets additivity to true and sets it again, so the walk sees the
      // flag of the configuration whose appenders it just used; read after
      // the hold, it could see the reset's true and hand the event to the
      // parent's new appenders as well.
      thread::SharedGuard guard(c->listMutex);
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
  // The generation first: a threshold or level that changes after this read
  // also moves the generation on, so what is cached below is never taken for
  // newer than it is.
  const std::uint32_t generation = hierarchy.levelGeneration.load(std::memory_order_acquire);
  const LogLevel disabled = hierarchy.disableLevel.load(std::memory_order_relaxed);
  if (disabled < ll) {
    const LogLevel level = cachedChainedLogLevel(generation);
    if (ll >= level) return true;
    noteRefusal(generation, std::max<long long>(level, static_cast<long long>(disabled) + 1));
    return false;
  }
  noteRefusal(generation, static_cast<long long>(disabled) + 1);
  return false;
}

void LoggerImpl::noteRefusal(std::uint32_t generation, long long lowestAllowed) const {
  if (!standardLevelTest) return;
  const long long most = std::numeric_limits<std::int32_t>::max();
  const std::int32_t threshold = static_cast<std::int32_t>(std::min(lowestAllowed, most));
  refusalCache.store((static_cast<std::uint64_t>(generation) << 32) |
                         static_cast<std::uint32_t>(threshold),
                     std::memory_order_relaxed);
}

namespace {

// The enabled half of log, kept out of line so that a disabled call pays
// for no stack frame built for an event.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void forcedLogOutOfLine(LoggerImpl& logger, LogLevel ll, const std::string& message,
                        const char* file, int line, void (LoggerImpl::*forced)(LogLevel,
                        const std::string&, const char*, int)) {
  (logger.*forced)(ll, message, file, line);
}

}  // namespace

void LoggerImpl::log(LogLevel ll, const std::string& message, const char* file, int line) {
  if (isEnabledFor(ll)) forcedLogOutOfLine(*this, ll, message, file, line, &LoggerImpl::forcedLog);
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
  // The logger's name and the caller's message and file outlive the event.
  callAppenders(InternalLoggingEvent(InternalLoggingEvent::BorrowTag(), name, ll, message, file,
                                     line));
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
