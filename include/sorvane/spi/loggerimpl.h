// LoggerImpl: the shared implementation behind Logger handles.
#ifndef SORVANE_SPI_LOGGERIMPL_H
#define SORVANE_SPI_LOGGERIMPL_H

#include <atomic>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/appenderattachableimpl.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

class DefaultLoggerFactory;
class Hierarchy;
class Logger;

namespace spi {

// One named logger: its own level (or none, to inherit), its link to the
// nearest existing ancestor, its additivity flag and its appender list.
// Created by a LoggerFactory on behalf of a Hierarchy, which links it into
// the tree; held by Logger handles, by the hierarchy and by its children.
//
// Thread-safe: any thread may log, test levels and manage appenders. The
// level, additivity and parent link are atomics read without a lock on the
// logging path; the parent link changes only under the hierarchy's lock.
class SORVANE_EXPORT LoggerImpl : public helpers::SharedObject,
                                  public helpers::AppenderAttachableImpl {
 public:
  // Gives the event to this logger's appenders, then its ancestors', until
  // a logger with additivity off; warns once per hierarchy if no appender
  // at all was found.
  virtual void callAppenders(const InternalLoggingEvent& event);
  // Closes (but keeps) every attached appender.
  virtual void closeNestedAppenders();
  virtual bool isEnabledFor(LogLevel ll) const;
  virtual void log(LogLevel ll, const std::string& message, const char* file = nullptr,
                   int line = -1);
  // The first level set on the way from this logger to the root. Throws
  // std::runtime_error("No valid LogLevel found") when there is none.
  virtual LogLevel getChainedLogLevel() const;
  virtual Hierarchy& getHierarchy() const;

  LogLevel getLogLevel() const { return logLevel.load(std::memory_order_relaxed); }
  void setLogLevel(LogLevel ll) { logLevel.store(ll, std::memory_order_relaxed); }
  std::string getName() const { return name; }
  const std::string& getNameRef() const { return name; }
  bool getAdditivity() const { return additivity.load(std::memory_order_relaxed); }
  void setAdditivity(bool additive) { additivity.store(additive, std::memory_order_relaxed); }

  // The nearest existing ancestor, or null for the root.
  LoggerImpl* getParentImpl() const { return parentLink.load(std::memory_order_acquire); }

 protected:
  LoggerImpl(const std::string& name, Hierarchy& h);
  ~LoggerImpl() override;

  virtual void forcedLog(LogLevel ll, const std::string& message, const char* file = nullptr,
                         int line = -1);

  const std::string name;
  std::atomic<LogLevel> logLevel;
  // Owning link, written only under the hierarchy's lock.
  helpers::SharedObjectPtr<LoggerImpl> parent;
  // The same pointer for the logging path. A replaced parent is never freed
  // under a reader: it stays referenced by the map of its hierarchy and by
  // the chain of the logger that replaced it.
  std::atomic<LoggerImpl*> parentLink;
  std::atomic<bool> additivity;
  Hierarchy& hierarchy;

 private:
  // Called by the hierarchy under its lock.
  void setParent(const helpers::SharedObjectPtr<LoggerImpl>& newParent);

  friend class sorvane::Hierarchy;
  friend class sorvane::DefaultLoggerFactory;
  friend class sorvane::Logger;
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_LOGGERIMPL_H
