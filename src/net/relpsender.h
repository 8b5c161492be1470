// The thread that delivers queued messages over RELP: it connects, sends
// the queue's records in order with up to a window of them unanswered,
// takes a record off the queue only once the collector has acknowledged it,
// and after a broken session reconnects and sends every unacknowledged
// record again, in order, before any newer one. It carries opaque byte
// records (the messages, already formatted) and knows nothing of events.
#ifndef SORVANE_SRC_NET_RELPSENDER_H
#define SORVANE_SRC_NET_RELPSENDER_H

#include <sorvane/helpers/threads.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/bytestream.h"
#include "net/recordqueue.h"
#include "net/relpsession.h"

namespace sorvane {
namespace net {

struct RelpSettings {
  std::string host;
  int port = 0;
  long connectTimeout = 2000;
  long reconnectionDelay = 5000;
  std::size_t window = 128;
};

// One thread per sender, shared with nothing else. Create with new, hold in
// a SharedObjectPtr, start() once, and stop() before letting go.
//
// Thread-safe: offer, flush and stop may be called from any thread. The
// reporter is called on the sender's thread, with no lock of the sender
// held; it must not call the sender.
class RelpSender : public thread::AbstractThread {
 public:
  typedef std::function<void(const std::string&)> Reporter;

  RelpSender(const RelpSettings& settings, std::unique_ptr<RecordQueue> queue,
             std::unique_ptr<ByteStream> stream, Reporter reporter);

  // What offer did with one message.
  struct Offered {
    bool stored;
    // A report for the caller to make: the drops that ended with this
    // message, or why it could not be stored. Empty when there is none.
    std::string report;
  };
  // Queues one message; never waits for the collector.
  Offered offer(const char* data, std::size_t size);

  // Waits until every message offered before the call has been answered by
  // the collector, at most timeout milliseconds; whether they were.
  bool flush(long timeout);

  // Waits up to timeout milliseconds for the collector to acknowledge what
  // is queued, then ends the thread (after at most the connect time-out
  // more, should it be connecting just then). Returns how many messages
  // were left unacknowledged. Call once.
  std::size_t stop(long timeout);

  // How many messages are queued (sent or not) and not yet acknowledged.
  std::size_t queued();

  // The report of drops not yet reported ("N events dropped: ..."), which
  // offer would have made with the next stored message; empty when none.
  std::string takeDropReport();

 protected:
  ~RelpSender() override;
  void run() override;

 private:
  typedef std::chrono::steady_clock Clock;

  // The sender's loop: until stop() and an empty queue, quit_, or the
  // deadline (when not null), whichever comes first; then ends the session
  // and releases the queue.
  void deliver(const Clock::time_point* deadline);
  void fillWindow();
  void settle(const std::vector<RelpSession::Answer>& answers);

  const RelpSettings settings_;
  const Reporter report_;
  RelpSession session_;  // the sender thread's only

  // Copies of the records sent and not yet answered, oldest first; the
  // sender thread's only.
  std::deque<std::string> inFlight_;
  std::size_t inFlightSent_ = 0;  // how many of inFlight_ the session has framed

  std::mutex mutex_;
  std::condition_variable work_;      // records arrived, or stop
  std::condition_variable answered_;  // records answered, or the thread ended
  // guarded by mutex_:
  std::unique_ptr<RecordQueue> queue_;
  unsigned long long offeredCount_ = 0;   // records ever queued (with those found at start)
  unsigned long long answeredCount_ = 0;  // records ever taken off the queue
  unsigned long fullDrops_ = 0;           // dropped since the last report
  bool failedReported_ = false;
  bool idle_ = false;          // the thread waits on work_
  bool stopping_ = false;      // stop() was called: deliver, then end
  bool quit_ = false;          // end now
  bool finished_ = false;      // run() has ended, and queue_ is gone
  std::size_t leftAtEnd_ = 0;  // what queue_ held when run() ended
};

}  // namespace net
}  // namespace sorvane

#endif  // SORVANE_SRC_NET_RELPSENDER_H
