/*
 * Carries finished messages from an appender to a RELP sender thread and brings that thread's
 * reports back to the appender. The constructor picks the queue, a spool or memory, then builds
 * the stream and starts the sender; offer queues messages and close stops the sender and reports
 * what is left. Reports raised on the sender's thread pass through a shared mailbox, since the
 * callback may run only under the owner's lock. Live deliveries are also listed process-wide, so
 * that one call can flush them all at exit.
 */
#include "appenders/relpdelivery.h"

#include <sorvane/helpers/stringhelper.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "net/spool.h"
#include "platform/platform.h"

namespace sorvane {
namespace detail {

namespace {

// Every live RelpDelivery, for the program's exit (flushAllRelpDeliveries).
// Never destroyed: appenders may outlive static destruction.
struct LiveDeliveries {
  std::mutex mutex;
  std::vector<RelpDelivery*> live;  // guarded by mutex
};

LiveDeliveries& liveDeliveries() {
  static LiveDeliveries* instance = new LiveDeliveries;
  return *instance;
}

}  // namespace

namespace {

// A number with an optional KB, MB or GB suffix (in any letter case); 0
// when it is no positive size.
long long parseSize(const std::string& value) {
  // Upper-casing first lets one comparison per suffix cover every letter case. The suffix must
  // follow the digits directly: "10kb" gives 10 * 1024 = 10240, while "10 KB" leaves " KB" and
  // gives 0.
  const std::string upper = helpers::toUpper(value);
  char* end = nullptr;
  const long long number = std::strtoll(upper.c_str(), &end, 10);
  const std::string suffix = end == nullptr ? std::string() : std::string(end);
  long long multiplier = 1;
  if (suffix == "GB") {
    multiplier = 1LL << 30;
  } else if (suffix == "MB") {
    multiplier = 1LL << 20;
  } else if (suffix == "KB") {
    multiplier = 1024;
  } else if (!suffix.empty()) {
    return 0;
  }
  if (number <= 0) return 0;
  // Dividing before multiplying avoids signed overflow: a GB count above 8589934591 becomes
  // LLONG_MAX.
  return number > LLONG_MAX / multiplier ? LLONG_MAX : number * multiplier;
}

}  // namespace

void readRelpProperties(const helpers::Properties& properties, RelpOptions& options,
                        const std::function<void(const std::string&, const std::string&)>& warn) {
  // Leaves *out untouched when the key is missing or its value is rejected, so the default
  // survives. atol stops at the first non-digit, so "12x" counts as 12.
  const auto positive = [&](const char* key, long* out) {
    if (!properties.exists(key)) return;
    const std::string value = properties.getProperty(key);
    const long number = std::atol(value.c_str());
    if (number <= 0) {
      warn(key, value);
    } else {
      *out = number;
    }
  };
  long window = static_cast<long>(options.session.window);
  positive("Window", &window);
  options.session.window = static_cast<std::size_t>(window);
  long queueSize = static_cast<long>(options.queueSize);
  positive("QueueSize", &queueSize);
  options.queueSize = static_cast<std::size_t>(queueSize);
  if (properties.exists("ShutdownTimeout")) {
    const std::string value = properties.getProperty("ShutdownTimeout");
    const long number = std::atol(value.c_str());
    // atol also returns 0 for text without a number, so zero is accepted only when written exactly
    // "0"; "abc" is warned about.
    if (number < 0 || (number == 0 && value != "0")) {
      warn("ShutdownTimeout", value);
    } else {
      options.shutdownTimeout = number;
    }
  }
  if (properties.exists("SpoolDir")) options.spoolDir = properties.getProperty("SpoolDir");
  if (properties.exists("SpoolMaxSize")) {
    const std::string value = properties.getProperty("SpoolMaxSize");
    const long long bytes = parseSize(value);
    if (bytes <= 0) {
      warn("SpoolMaxSize", value);
    } else {
      options.spoolMaxSize = bytes;
    }
  }
  if (properties.exists("SpoolSync")) {
    const std::string value = helpers::toLower(properties.getProperty("SpoolSync"));
    if (value == "true") {
      options.spoolSync = true;
    } else if (value == "false") {
      options.spoolSync = false;
    } else {
      warn("SpoolSync", properties.getProperty("SpoolSync"));
    }
  }
}

RelpDelivery::RelpDelivery(const RelpOptions& options, thread::MutexType ownerLock, Reporter report)
    : options_(options), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->ownerLock = ownerLock;
  mailbox_->report = std::move(report);
  std::unique_ptr<net::RecordQueue> queue;
  if (!options_.spoolDir.empty()) {
    std::string error;
    // Opening may add texts to pending without the mailbox's mutex, because no sender thread
    // exists yet.
    std::unique_ptr<net::Spool> spool = net::Spool::open(
        options_.spoolDir, options_.spoolMaxSize, options_.spoolSync, &mailbox_->pending, &error);
    if (spool) {
      queue = std::move(spool);
      spooled_ = true;
    } else {
      mailbox_->pending.push_back("SyslogAppender: " + error +
                                  "; messages are queued in memory instead");
    }
  }
  // Reached both when no folder is configured and when the spool could not be opened.
  if (!queue) queue.reset(new net::MemoryQueue(options_.queueSize));
  const std::shared_ptr<Mailbox> mailbox = mailbox_;
  // Runs on the sender's thread: the report waits in the mailbox, and is
  // handed over at once when the owner's lock happens to be free.
  const net::RelpSender::Reporter fromSender = [mailbox](const std::string& text) {
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (!mailbox->open) return;
    mailbox->pending.push_back(text);
    if (!platform::mutexTryLock(mailbox->ownerLock)) return;
    std::vector<std::string> reports;
    reports.swap(mailbox->pending);
    for (const std::string& r : reports) mailbox->report(r);
    platform::mutexUnlock(mailbox->ownerLock);
  };
  const long sendTimeout =
      options_.session.connectTimeout > 0 ? options_.session.connectTimeout : 2000;
  std::unique_ptr<net::ByteStream> stream =
      options_.tls ? net::makeTlsStream(sendTimeout, options_.tlsOptions, fromSender)
                   : net::makeTcpStream(sendTimeout);
  sender_ = helpers::SharedObjectPtr<net::RelpSender>(
      new net::RelpSender(options_.session, std::move(queue), std::move(stream), fromSender));
  sender_->start();
  // Listed last, so flushAllRelpDeliveries meets only deliveries whose sender_ is set.
  std::lock_guard<std::mutex> lock(liveDeliveries().mutex);
  liveDeliveries().live.push_back(this);
}

RelpDelivery::~RelpDelivery() {
  {
    // Unlisting comes before close and waits for a running flushAllRelpDeliveries, which holds
    // this mutex throughout and uses the listed pointers.
    std::lock_guard<std::mutex> lock(liveDeliveries().mutex);
    std::vector<RelpDelivery*>& live = liveDeliveries().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  if (!closed_) close();
}

void flushAllRelpDeliveries() {
  std::lock_guard<std::mutex> lock(liveDeliveries().mutex);
  for (RelpDelivery* delivery : liveDeliveries().live) {
    // Deliveries are flushed one after another, so their time-outs can add up: two at the default
    // 5000 may take 10000 in total.
    delivery->sender_->flush(delivery->options_.shutdownTimeout);
  }
}

void RelpDelivery::deliverReports() {
  std::vector<std::string> reports;
  {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    // Swapping keeps the mutex only briefly; the callback then runs without it and does not hold
    // up the sender's thread.
    reports.swap(mailbox_->pending);
  }
  for (const std::string& r : reports) mailbox_->report(r);
}

void RelpDelivery::offer(const std::string& message) {
  // Waiting reports go out before one that this message causes.
  deliverReports();
  const net::RelpSender::Offered offered = sender_->offer(message.data(), message.size());
  if (!offered.report.empty()) mailbox_->report(offered.report);
}

std::size_t RelpDelivery::queued() { return sender_->queued(); }

void RelpDelivery::close() {
  if (closed_) return;
  closed_ = true;
  const std::string drops = sender_->takeDropReport();
  const std::size_t left = sender_->stop(options_.shutdownTimeout);
  {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    // From here on the sender's callback returns before it touches ownerLock or report. What was
    // already pending is handed over just below.
    mailbox_->open = false;
  }
  deliverReports();
  if (!drops.empty()) mailbox_->report(drops);
  if (left == 0) return;
  // A spool keeps unacknowledged events on disk, so they count as kept; those in a memory queue
  // are lost and reported as dropped.
  if (spooled_) {
    mailbox_->report(std::to_string(left) + " events kept in " + options_.spoolDir +
                     " for the next start");
  } else {
    mailbox_->report(std::to_string(left) +
                     " events dropped: the collector did not acknowledge them before close");
  }
}

}  // namespace detail
}  // namespace sorvane
