/// @file
/// AsyncAppender: hands events to a background thread that delivers them to
/// the appenders attached to it.
#ifndef SORVANE_ASYNCAPPENDER_H
#define SORVANE_ASYNCAPPENDER_H

#include <memory>
#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/appenderattachableimpl.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/spi/appenderattachable.h>

namespace sorvane {

/// A destination that never makes the logging thread wait on another one.
/// doAppend checks the closed state, the threshold and the filters like every
/// appender, copies the event into a bounded queue of preallocated slots and
/// returns; one worker thread per AsyncAppender gives each event, in the
/// order it was accepted, to every attached appender through its doAppend.
/// The copy is taken at the call: message, logger name, level, time, thread
/// name, nested context, file and line are those of the call, and nothing of
/// the caller's event is read after doAppend returns. An event whose strings
/// fit the slot's preallocated room (384 bytes of message, logger name,
/// context, thread name and file together, say 256 of message, name and
/// context) costs the caller no allocation; a longer one allocates the first
/// time its slot needs the room. The caller copies raw bytes; the worker
/// turns them into the event it delivers. The layout of the AsyncAppender
/// itself is not used.
///
/// When the queue is full, a Blocking appender (the default) makes the caller
/// wait for room; a non-blocking one drops the event and counts it
/// (getDroppedCount). After a gap, the worker first delivers one WARN event
/// of the logger "sorvane.AsyncAppender" whose message begins
/// "N events dropped" ("1 event dropped"), then the next accepted event; a
/// gap at the end is reported before flush and close return.
///
/// Whenever the worker finds the queue empty for a moment (about a
/// millisecond) it flushes the attached appenders, so buffered files reach
/// the operating system shortly after a pause while writing at a buffered
/// file's pace under load. For 20 ms after the queue went empty the worker
/// looks for new events every 50 microseconds; only then does it sleep until
/// a caller wakes it. A burst after a short pause then costs its first call
/// no system call, and an idle application still has an idle worker.
///
/// close() stops accepting, lets the worker deliver what is queued for at
/// most ShutdownTimeout, stops it and closes the attached appenders. If an
/// attached appender does not return within that time, close returns anyway
/// (within ShutdownTimeout plus a tenth): the events not yet begun are
/// counted as dropped and reported as an error through the diagnostic
/// channel. The stuck appender's lock is held by the stuck call, so close
/// cannot close it; the worker thread stays inside that call, and when the
/// call returns the worker delivers nothing more, closes that appender,
/// releases its references and ends. The other attached appenders are closed
/// by close itself. The hierarchy's shutdown, resetConfiguration, a watchdog
/// reload and library unload close every attached AsyncAppender before any
/// other appender. At process exit without shutdown the events still queued
/// are delivered by the exiting thread.
///
/// Configuration ("sorvane::AsyncAppender"): BufferSize, Blocking,
/// ShutdownTimeout, and AppenderRef, a comma-separated list of appenders of
/// the same file to attach (handled by the property configurator).
///
/// Ownership: holds one reference to each attached appender, like a logger.
/// Thread-safe: doAppend, flush, close and the attachment operations may be
/// called from any thread; set BufferSize, Blocking and ShutdownTimeout
/// before the appender receives events.
class SORVANE_EXPORT AsyncAppender : public Appender, public spi::AppenderAttachable {
 public:
  /// BufferSize 8192, Blocking, ShutdownTimeout 5000 ms; no appender attached.
  AsyncAppender();
  /// Reads the Appender keys and "BufferSize", "Blocking", "ShutdownTimeout".
  explicit AsyncAppender(const helpers::Properties& properties);
  AsyncAppender(const AsyncAppender&) = delete;
  AsyncAppender& operator=(const AsyncAppender&) = delete;

  /// Stops accepting, drains the queue within ShutdownTimeout, stops the
  /// worker and closes the attached appenders (see the class comment for an
  /// appender that does not return). Later calls do nothing.
  void close() override;

  /// Returns once every event accepted before the call has been delivered
  /// (with the report of a gap before it) and the attached appenders have
  /// been flushed, or after ShutdownTimeout, whichever comes first.
  void flush() override;

  /// Adds an appender to deliver to; an empty pointer is refused with a
  /// warning, an appender already attached is not added again.
  void addAppender(SharedAppenderPtr newAppender) override;
  /// A copy of the list of attached appenders.
  std::vector<SharedAppenderPtr> getAllAppenders() override;
  /// The first attached appender with exactly this name, or an empty pointer.
  SharedAppenderPtr getAppender(const std::string& name) override;
  /// Detaches every appender; events already queued go to the appenders
  /// attached when the worker delivers them.
  void removeAllAppenders() override;
  /// Detaches the first appender with exactly this name.
  void removeAppender(const std::string& name) override;
  /// Detaches the appender; an empty pointer is refused with a warning.
  void removeAppender(SharedAppenderPtr appender) override;

  /// Events the queue can hold besides the one being delivered; at least 1.
  /// Takes effect before the first event only (later calls are ignored with
  /// a warning).
  void setBufferSize(int size);
  /// Events the queue can hold.
  int getBufferSize() const;
  /// true: a caller waits for room; false: an event that finds the queue
  /// full is dropped and counted.
  void setBlocking(bool blocking);
  /// Whether a caller waits for room.
  bool getBlocking() const;
  /// How long close waits for the queue to drain, and flush at most, in
  /// milliseconds; negative values count as 0.
  void setShutdownTimeout(long milliseconds);
  /// How long close and flush wait, in milliseconds.
  long getShutdownTimeout() const;

  /// Events dropped so far: refused because the queue was full, or still
  /// queued when close gave up waiting.
  unsigned long getDroppedCount() const;

  /// The internal queue and worker state; declared here so that library
  /// internals can name it.
  struct Queue;

 protected:
  ~AsyncAppender() override;

  /// Copies the event into the queue; called by doAppend with the lock held,
  /// which makes the calling threads enter the queue one at a time.
  void append(const spi::InternalLoggingEvent& event) override;

 private:
  friend struct AsyncAppenderAccess;  // the library's own drain and unload code

  void startWorker();
  /// Hands the worker the current list of attached appenders.
  void publishAttached();

  helpers::AppenderAttachableImpl attached;
  /// Shared with the worker thread, which may outlive this object when an
  /// attached appender never returns.
  std::shared_ptr<Queue> queue;
};

}  // namespace sorvane

#endif  // SORVANE_ASYNCAPPENDER_H
