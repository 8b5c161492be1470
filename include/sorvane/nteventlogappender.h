/// @file
/// NTEventLogAppender: writes events to the operating system's log (the
/// Windows event log; the system log on Linux).
#ifndef SORVANE_NTEVENTLOGAPPENDER_H
#define SORVANE_NTEVENTLOGAPPENDER_H

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/spi/loggingevent.h>

#include <string>

namespace sorvane {

/// Writes each event as one entry of an event source: the layout's whole
/// text, line end included, is the entry's text; its event type and category
/// come from the level (getEventType, getEventCategory), and its event
/// identifier is always 4096.
///
/// On Windows the constructor registers the source under
/// `HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source>`
/// when that key does not exist yet (an existing key is never changed), then
/// opens it with RegisterEventSourceA on the "server" computer; entries carry
/// the process user's security identifier. On Linux the entries go to the
/// system log instead: one BSD-syslog datagram per event (facility user, the
/// source as tag, the process id, severity err/warning/info by event type) to
/// the local log socket, or over UDP to "server" given as host[:port]
/// (default port 514).
///
/// A missing source is reported with a warning. A source or log name longer
/// than 255 characters or holding a backslash or a control character is
/// refused with a warning: such a name would address another registry key or
/// break the syslog line. A refused or unopenable appender warns "NT EventLog not
/// opened." for every event it is given.
///
/// Properties (besides those of every appender): "server", "log" (default
/// "Application"), "source" (required). Registered as
/// "sorvane::NTEventLogAppender".
///
/// Thread-safe, as every appender: append and close run under the appender's
/// lock. Not copyable: it owns the open event source and the copy of the
/// user's security identifier.
class SORVANE_EXPORT NTEventLogAppender : public Appender {
 public:
  /// Writes to the event log log on computer server (empty: this one) as source.
  NTEventLogAppender(const std::string& server, const std::string& log, const std::string& source);
  /// Reads "server", "log" and "source", besides the keys of every appender.
  explicit NTEventLogAppender(helpers::Properties properties);
  NTEventLogAppender(const NTEventLogAppender&) = delete;
  NTEventLogAppender& operator=(const NTEventLogAppender&) = delete;

  /// Closes the event source; later events warn "NT EventLog not opened."
  void close() override;

 protected:
  ~NTEventLogAppender() override;

  /// Reports one event; called by doAppend with the appender's lock held.
  /// A failed report goes to the error handler as "Cannot report event in NT
  /// EventLog.".
  void append(const spi::InternalLoggingEvent& event) override;

  /// The event type of an entry: 2 (warning) for WARN, 1 (error) for ERROR
  /// and FATAL, 4 (information) for every other level. Override to change it.
  virtual unsigned short getEventType(const spi::InternalLoggingEvent& event);
  /// The category of an entry: 1 for FATAL, 2 for ERROR, 3 for WARN, 4 for
  /// INFO, 5 for every other level. Override to change it.
  virtual unsigned short getEventCategory(const spi::InternalLoggingEvent& event);

  /// Checks the names, obtains the user's identifier, registers and opens the
  /// source. Runs in the constructors, before the appender is shared.
  void init();
  /// Registers the source under its log (the registry key on Windows, the
  /// process's own table on Linux) the first time only.
  void addRegistryInfo();

  /// Configuration, fixed after construction.
  std::string server;
  std::string log;  ///< the event log's name ("Application" when empty)
  std::string source;  ///< the source the entries carry
  /// The open event source, null while not open. Guarded by objectMutex.
  void* eventLogHandle;
  /// Owned copy of the process user's security identifier, from the process
  /// heap; null when not available (always on Linux). Read under objectMutex,
  /// released by the destructor.
  void* userSid;
};

}  // namespace sorvane

#endif  // SORVANE_NTEVENTLOGAPPENDER_H
