/// @file
/// The destination contract (Appender) and the error handlers through which
/// an appender reports its own failures.
#ifndef SORVANE_APPENDER_H
#define SORVANE_APPENDER_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include <sorvane/config.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/layout.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/filter.h>
#include <sorvane/spi/loggingevent.h>

namespace sorvane {

namespace detail {
class LayoutReaders;
}

/// Receives an appender's own failures (a write that failed, a file that
/// cannot be opened). Called under the appender's lock.
class SORVANE_EXPORT ErrorHandler {
 public:
  ErrorHandler() = default;
  ///@{
  /// Copyable; the base has no state.
  ErrorHandler(const ErrorHandler&) = default;
  ErrorHandler& operator=(const ErrorHandler&) = default;
  ///@}
  virtual ~ErrorHandler();

  /// Reports one failure of the appender; message says what failed and on which destination.
  virtual void error(const std::string& message) = 0;
};

/// Reports the first error through the diagnostic channel and drops every
/// later one. Install a new handler to re-arm it. Not thread-safe on its own:
/// appenders call it under their lock.
class SORVANE_EXPORT OnlyOnceErrorHandler : public ErrorHandler, public helpers::LogLogUser {
 public:
  OnlyOnceErrorHandler();
  ///@{
  /// Copies the handler with its state (whether the first error has been reported).
  OnlyOnceErrorHandler(const OnlyOnceErrorHandler&) = default;
  OnlyOnceErrorHandler& operator=(const OnlyOnceErrorHandler&) = default;
  ///@}
  ~OnlyOnceErrorHandler() override;

  void error(const std::string& message) override;

 private:
  bool firstError;
};

/// One destination of logging events. The base owns what every destination
/// shares: a name, a level threshold, a filter chain, the layout (owned), the
/// error handler (owned), the closed state and the appender's lock
/// (objectMutex).
///
/// doAppend is the only entry point for events: it takes the lock and drops
/// the event if the appender is closed, below the threshold or denied by the
/// filters; otherwise it calls the concrete append. Locking is taken care of
/// here: append runs with the lock held, and concrete appenders never lock
/// for it.
///
/// An appender that writes its layout's text as it stands (the file
/// appenders) may let doAppend format each event before it takes the lock,
/// on the calling thread, so that threads format side by side and hold the
/// lock only to write: see formatEventsBeforeLock. That happens only when no
/// filter chain is installed and the layout declares itself safe to run
/// concurrently (Layout::canFormatConcurrently); otherwise the event is
/// formatted under the lock, as always. Either way the text is the current
/// layout's, and events reach append in the order they take the lock.
///
/// Appenders are shared objects: create them with new and hold them in
/// SharedObjectPtr<Appender>. Every concrete destructor calls destructorImpl()
/// first, which closes an appender that is still open.
///
/// Thread-safe: doAppend, setLayout and setErrorHandler may be called from any
/// thread. The threshold, name and filter chain are configuration: set them
/// before the appender is shared.
class SORVANE_EXPORT Appender : public helpers::SharedObject, public helpers::LogLogUser {
 public:
  Appender();
  /// Reads "layout" (with its "layout." keys), "Threshold" and the numbered
  /// "filters." keys; each problem is reported through the diagnostic channel.
  explicit Appender(helpers::Properties properties);
  /// Copies with transfer: the layout and the error handler move from source
  /// to the copy (the source keeps neither); the name, threshold and closed
  /// state are copied; the filter chain is shared.
  Appender(Appender& source);
  /// Assigns with the same transfer as the copy constructor.
  Appender& operator=(Appender& source);

  /// The first statement of every concrete destructor: reports the
  /// destruction at debug level and closes the appender if still open.
  void destructorImpl();

  /// Releases the destination. Implementations set closed.
  virtual void close() = 0;

  /// Hands one event to the appender: under the appender's lock, drops it when the appender
  /// is closed (with an error through the diagnostic channel), below the threshold or
  /// denied by the filter chain, and calls append otherwise. Thread-safe.
  void doAppend(const spi::InternalLoggingEvent& event);

  ///@{
  /// The name the appender is known by in configurations and in getAppender.
  virtual std::string getName();
  virtual void setName(const std::string& name);
  ///@}

  /// Takes ownership. A null handler is refused with a warning.
  virtual void setErrorHandler(std::unique_ptr<ErrorHandler> eh);
  /// The error handler; owned by the appender, valid until the next setErrorHandler.
  virtual ErrorHandler* getErrorHandler();

  /// Takes ownership; the previous layout is deleted.
  virtual void setLayout(std::unique_ptr<Layout> layout);
  /// The layout; owned by the appender, valid until the next setLayout.
  virtual Layout* getLayout();

  ///@{
  /// The head of the filter chain (null for none); the chain is shared.
  void setFilter(helpers::SharedObjectPtr<spi::Filter> f) { filter = f; }
  helpers::SharedObjectPtr<spi::Filter> getFilter() const { return filter; }
  ///@}

  ///@{
  /// The least level an event needs to pass; NOT_SET_LOG_LEVEL lets every level pass.
  LogLevel getThreshold() const { return threshold.load(std::memory_order_relaxed); }
  void setThreshold(LogLevel th) { threshold.store(th, std::memory_order_relaxed); }
  ///@}

  /// True when level is set (not NOT_SET_LOG_LEVEL) and at least the threshold.
  bool isAsSevereAsThreshold(LogLevel level) const {
    return level != NOT_SET_LOG_LEVEL && level >= getThreshold();
  }

  /// Whether close has run; a closed appender drops every event.
  bool isClosed() const { return closed.load(std::memory_order_relaxed); }

 protected:
  ~Appender() override;

  /// Writes one event that passed every check; called by doAppend with the
  /// appender's lock held.
  virtual void append(const spi::InternalLoggingEvent& event) = 0;

  /// Lets doAppend format events before it takes the lock (see the class
  /// comment); append then finds the text with getPreformattedText. Call it
  /// from the concrete constructor, before the appender is shared. Replace
  /// the layout only through setLayout afterwards.
  void formatEventsBeforeLock();

  /// In append: true, with the text of event as the current layout wrote it
  /// on the calling thread, when doAppend formatted it before taking the
  /// lock; false when append has to format it itself. The text stays valid
  /// until append returns.
  bool getPreformattedText(const spi::InternalLoggingEvent& event, const char** text,
                           std::size_t* length) const;

 public:
  /// Pushes what the appender has buffered to its destination. Does nothing
  /// here; file appenders flush their stream, AsyncAppender waits for its
  /// queue. Thread-safe.
  virtual void flush();

 protected:
  std::unique_ptr<Layout> layout;  ///< formats the events; owned; replaced under the lock (setLayout)
  std::string name;  ///< see getName
  std::atomic<LogLevel> threshold;  ///< see getThreshold; read without the lock
  helpers::SharedObjectPtr<spi::Filter> filter;  ///< see getFilter
  std::unique_ptr<ErrorHandler> errorHandler;  ///< receives the appender's failures; owned
  /// Written by close (possibly from another thread than the one appending)
  /// and read under the lock by doAppend.
  std::atomic<bool> closed;

 private:
  /// Formats event on the calling thread, then writes it under the lock.
  /// False when it cannot (the layout is not safe, the thread's buffer is in
  /// use): the caller then takes the locked path.
  bool appendFormattedBeforeLock(const spi::InternalLoggingEvent& event);
  void reportClosed();

  /// The layout as threads formatting outside the lock see it; null unless
  /// formatEventsBeforeLock was called. Set before the appender is shared.
  /// (The text formatted before the lock reaches append through the
  /// calling thread's own storage, so that no field of the appender is
  /// written per event outside what append itself writes.)
  std::unique_ptr<detail::LayoutReaders> layoutReaders;
};

/// How appenders are held: a shared, reference-counted pointer.
typedef helpers::SharedObjectPtr<Appender> SharedAppenderPtr;

}  // namespace sorvane

#endif  // SORVANE_APPENDER_H
