/// @file
/// LoggerImpl: the shared implementation behind Logger handles.
#ifndef SORVANE_SPI_LOGGERIMPL_H
#define SORVANE_SPI_LOGGERIMPL_H

#include <atomic>
#include <cstdint>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/appenderattachableimpl.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

class DefaultLoggerFactory;
class Hierarchy;
class HierarchyLocker;
class Logger;

namespace spi {

/// One named logger: its own level (or none, to inherit), its link to the
/// nearest existing ancestor, its additivity flag and its appender list.
/// Created by a LoggerFactory on behalf of a Hierarchy, which links it into
/// the tree; held by Logger handles, by the hierarchy and by its children.
///
/// Thread-safe: any thread may log, test levels and manage appenders. The
/// level, additivity and parent link are atomics read without a lock on the
/// logging path; the parent link changes only under the hierarchy's lock.
class SORVANE_EXPORT LoggerImpl : public helpers::SharedObject,
                                  public helpers::AppenderAttachableImpl {
 public:
  /// Gives the event to this logger's appenders, then its ancestors', until
  /// a logger with additivity off; warns once per hierarchy if no appender
  /// at all was found.
  virtual void callAppenders(const InternalLoggingEvent& event);
  /// Closes (but keeps) every attached appender.
  virtual void closeNestedAppenders();
  /// Whether a call at ll passes the hierarchy's threshold and the effective level.
  virtual bool isEnabledFor(LogLevel ll) const;
  /// Builds and hands an event to callAppenders when isEnabledFor(ll).
  virtual void log(LogLevel ll, const std::string& message, const char* file = nullptr,
                   int line = -1);
  /// The first level set on the way from this logger to the root. Throws
  /// std::runtime_error("No valid LogLevel found") when there is none.
  virtual LogLevel getChainedLogLevel() const;
  /// The hierarchy the logger belongs to.
  virtual Hierarchy& getHierarchy() const;

  ///@{
  /// The level set on this logger; NOT_SET_LOG_LEVEL to inherit. Setting it starts a new
  /// generation of the hierarchy's cached levels.
  LogLevel getLogLevel() const { return logLevel.load(std::memory_order_relaxed); }
  void setLogLevel(LogLevel ll);
  ///@}
  ///@{
  /// The logger's dotted name.
  std::string getName() const { return name; }
  const std::string& getNameRef() const { return name; }
  ///@}
  ///@{
  /// Whether events go on to the ancestors' appenders; read without a lock.
  bool getAdditivity() const { return additivity.load(std::memory_order_relaxed); }
  /// Stored with release for the walk's look without a hold (see
  /// Hierarchy::reconfigurations).
  void setAdditivity(bool additive) { additivity.store(additive, std::memory_order_release); }
  ///@}

  /// The nearest existing ancestor, or null for the root.
  LoggerImpl* getParentImpl() const { return parentLink.load(std::memory_order_acquire); }

  /// True when a call at ll is certainly refused: below the refusal
  /// threshold cached for the current generation (the effective level, or
  /// the hierarchy's threshold above it). Inline, for Logger's disabled
  /// path; false means "ask isEnabledFor". Loggers whose standardLevelTest
  /// is false never cache a threshold, so for them it is always false.
  bool refusesQuickly(LogLevel ll) const {
    const std::uint64_t cached = refusalCache.load(std::memory_order_relaxed);
    return static_cast<std::uint32_t>(cached >> 32) ==
               generationRef->load(std::memory_order_acquire) &&
           ll < static_cast<LogLevel>(static_cast<std::int32_t>(static_cast<std::uint32_t>(cached)));
  }

 protected:
  /// A logger named name, not yet linked; made by a LoggerFactory of hierarchy h.
  LoggerImpl(const std::string& name, Hierarchy& h);
  ~LoggerImpl() override;

  /// As log, without the level test.
  virtual void forcedLog(LogLevel ll, const std::string& message, const char* file = nullptr,
                         int line = -1);

  const std::string name;  ///< the dotted name; "root" for the root
  std::atomic<LogLevel> logLevel;  ///< the level set on this logger, or NOT_SET_LOG_LEVEL
  /// Owning link, written only under the hierarchy's lock.
  helpers::SharedObjectPtr<LoggerImpl> parent;
  /// The same pointer for the logging path. A replaced parent is never freed
  /// under a reader: it stays referenced by the map of its hierarchy and by
  /// the chain of the logger that replaced it.
  std::atomic<LoggerImpl*> parentLink;
  std::atomic<bool> additivity;  ///< see getAdditivity
  Hierarchy& hierarchy;  ///< the hierarchy that links and owns the logger

  /// The effective level as of a generation of the hierarchy's levels and
  /// links: (generation << 32) | level. Any level change or re-linking in
  /// the hierarchy starts a new generation, so a stale entry is never used;
  /// a disabled call then costs two loads and a compare instead of a walk.
  mutable std::atomic<std::uint64_t> chainedLevelCache;
  /// (generation << 32) | the lowest level not refused at that generation:
  /// the effective level, raised above the hierarchy's threshold. Written by
  /// isEnabledFor when it refuses a call, so that the next calls are refused
  /// inline with two loads and a compare. The hierarchy's threshold changes
  /// start a new generation too.
  mutable std::atomic<std::uint64_t> refusalCache;

  /// Whether isEnabledFor is the standard test (threshold, then effective
  /// level), which lets Logger refuse a call inline without calling it. A
  /// subclass that overrides isEnabledFor or getChainedLogLevel with a test
  /// of its own sets it to false in its constructor.
  bool standardLevelTest;

 private:
  /// The hierarchy's level generation, for refusesQuickly.
  const std::atomic<std::uint32_t>* generationRef;
  /// When the hierarchy made this logger (1 for its first), set under the
  /// hierarchy's lock: the order in which a HierarchyLocker takes the
  /// loggers' list locks.
  std::uint64_t creationIndex;

  /// Called by the hierarchy under its lock.
  void setParent(const helpers::SharedObjectPtr<LoggerImpl>& newParent);
  /// getChainedLogLevel, through the cache; generation is the current one,
  /// read by the caller before anything it bases on the result.
  LogLevel cachedChainedLogLevel(std::uint32_t generation) const;
  LogLevel refreshChainedLogLevel(std::uint32_t generation) const;
  /// Caches the refusal threshold for refusesQuickly (standard loggers only).
  void noteRefusal(std::uint32_t generation, long long lowestAllowed) const;

  friend class sorvane::Hierarchy;
  friend class sorvane::DefaultLoggerFactory;
  friend class sorvane::HierarchyLocker;
  friend class sorvane::Logger;
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_LOGGERIMPL_H
