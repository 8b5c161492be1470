// What SyslogAppender's RELP transport is made of: the queue (in memory or
// the spool), the sender thread, and the way the sender's reports reach the
// appender's error handler. The appender gives it finished messages.
#ifndef SORVANE_SRC_APPENDERS_RELPDELIVERY_H
#define SORVANE_SRC_APPENDERS_RELPDELIVERY_H

#include <sorvane/helpers/mutex.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/helpers/tls.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/relpsender.h"

namespace sorvane {
namespace detail {

struct RelpOptions {
  net::RelpSettings session;
  std::size_t queueSize = 100000;
  std::string spoolDir;  // empty: in memory
  long long spoolMaxSize = 1024LL * 1024 * 1024;
  bool spoolSync = false;
  long shutdownTimeout = 5000;
  bool tls = false;  // RELP over TLS, checked and presented as tlsOptions say
  helpers::TlsClientOptions tlsOptions;
};

// Reads the RELP keys ("Window", "QueueSize", "SpoolDir", "SpoolMaxSize",
// "SpoolSync", "ShutdownTimeout") into options; warn(key, value) for a
// value that is not valid, which leaves the default.
void readRelpProperties(const helpers::Properties& properties, RelpOptions& options,
                        const std::function<void(const std::string&, const std::string&)>& warn);

// Thread-safe where it says so. The owner's lock is the appender's
// objectMutex: report(text) is always called with it held, and the
// sender's thread only ever tries that lock, so that the owner may hold it
// while it waits for the sender.
class RelpDelivery {
 public:
  typedef std::function<void(const std::string&)> Reporter;

  // Opens the spool (if any; a folder that cannot be used is reported and
  // the queue kept in memory instead) and starts the sender thread. Call
  // with ownerLock held.
  RelpDelivery(const RelpOptions& options, thread::MutexType ownerLock, Reporter report);
  ~RelpDelivery();
  RelpDelivery(const RelpDelivery&) = delete;
  RelpDelivery& operator=(const RelpDelivery&) = delete;

  // Queues one message. Call with ownerLock held.
  void offer(const std::string& message);
  // The sender, for a flush made without the owner's lock.
  helpers::SharedObjectPtr<net::RelpSender> sender() const { return sender_; }
  // Hands the reports that wait to the owner. Call with ownerLock held.
  void deliverReports();
  // Waits for the acknowledgements (at most the shutdown time-out), ends
  // the sender and reports what is left. Call once, with ownerLock held.
  void close();
  std::size_t queued();

  friend void flushAllRelpDeliveries();

 private:
  // What the sender's thread reported, until the owner's lock is free.
  struct Mailbox {
    std::mutex mutex;
    std::vector<std::string> pending;  // guarded by mutex
    bool open = true;                  // guarded by mutex
    thread::MutexType ownerLock;
    Reporter report;
  };

  RelpOptions options_;
  std::shared_ptr<Mailbox> mailbox_;
  helpers::SharedObjectPtr<net::RelpSender> sender_;
  bool spooled_ = false;
  bool closed_ = false;
};

// Waits, for each live RelpDelivery, until what it had queued is
// acknowledged (at most its shutdown time-out). Called by the program's
// static destruction (ExitDrain), while the sender threads still run: on
// Windows the system ends them before the library's unload, possibly in the
// middle of a send.
void flushAllRelpDeliveries();

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_RELPDELIVERY_H
