#include "net/relpsender.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace sorvane {
namespace net {

namespace {

// How long one wait for answers lasts when there is nothing else to do:
// answers end it at once, so this only bounds how late a stop is seen.
const long kAnswerWait = 20;
// The longest wait for the answer to the session's offer.
const long kMinOfferWait = 2000;
// The shortest pause between connection attempts: a reconnection delay of
// 0 must not turn a collector that is down into a busy loop.
const long kMinRetryPause = 50;

}  // namespace

RelpSender::RelpSender(const RelpSettings& settings, std::unique_ptr<RecordQueue> queue,
                       std::unique_ptr<ByteStream> stream, Reporter reporter)
    : settings_(settings),
      report_(std::move(reporter)),
      session_(std::move(stream)),
      queue_(std::move(queue)) {
  offeredCount_ = queue_->size();
}

RelpSender::~RelpSender() = default;

RelpSender::Offered RelpSender::offer(const char* data, std::size_t size) {
  Offered result{false, std::string()};
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return result;
  switch (queue_->push(data, size)) {
    case RecordQueue::PushResult::Stored:
      result.stored = true;
      ++offeredCount_;
      if (fullDrops_ > 0) {
        result.report = std::to_string(fullDrops_) + " events dropped: the RELP queue was full";
        fullDrops_ = 0;
      }
      failedReported_ = false;
      if (idle_) work_.notify_one();
      break;
    case RecordQueue::PushResult::Full:
      ++fullDrops_;
      break;
    case RecordQueue::PushResult::Failed:
      ++fullDrops_;
      if (!failedReported_) {
        failedReported_ = true;
        result.report = "SyslogAppender: cannot write a message to the spool";
      }
      break;
  }
  return result;
}

bool RelpSender::flush(long timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const unsigned long long target = offeredCount_;
  return answered_.wait_for(lock, std::chrono::milliseconds(timeout < 0 ? 0 : timeout), [&] {
    return answeredCount_ >= target || finished_;
  }) && answeredCount_ >= target;
}

std::size_t RelpSender::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_ ? leftAtEnd_ : queue_->size();
}

std::string RelpSender::takeDropReport() {
  // At exit on Windows the ended sender thread may have left the lock held.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (platform::otherThreadsEndedByExit()) {
    if (!lock.try_lock()) return std::string();
  } else {
    lock.lock();
  }
  if (fullDrops_ == 0) return std::string();
  const std::string report =
      std::to_string(fullDrops_) + " events dropped: the RELP queue was full";
  fullDrops_ = 0;
  return report;
}

std::size_t RelpSender::stop(long timeout) {
  if (platform::otherThreadsEndedByExit()) {
    // The process is exiting and the system has ended the sender thread
    // (Windows): the calling thread delivers in its place, within the same
    // time. Should the thread have been ended while it held the lock,
    // nothing can be touched, and nothing is counted.
    {
      std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock()) return 0;
      if (finished_) return leftAtEnd_;
      stopping_ = true;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    deliver(&deadline);
    std::lock_guard<std::mutex> lock(mutex_);
    return leftAtEnd_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  answered_.wait_for(lock, std::chrono::milliseconds(timeout < 0 ? 0 : timeout),
                     [&] { return finished_ || queue_->size() == 0; });
  quit_ = true;
  work_.notify_all();
  // The thread sees quit_ within one wait for answers, one send or one
  // connection attempt.
  answered_.wait_for(lock, std::chrono::milliseconds(settings_.connectTimeout + 5000),
                     [&] { return finished_ || !isRunning(); });
  return finished_ ? leftAtEnd_ : queue_->size();
}

void RelpSender::fillWindow() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool took = false;
  std::string record;
  while (inFlight_.size() < settings_.window && queue_->take(&record)) {
    inFlight_.push_back(std::move(record));
    record = std::string();
    took = true;
  }
  if (took) queue_->sync();
}

void RelpSender::settle(const std::vector<RelpSession::Answer>& answers) {
  for (const RelpSession::Answer& answer : answers) {
    if (!answer.accepted) {
      report_("SyslogAppender: the collector refused a message: " + answer.text);
    }
  }
  const std::size_t count = std::min(answers.size(), inFlight_.size());
  inFlight_.erase(inFlight_.begin(), inFlight_.begin() + static_cast<std::ptrdiff_t>(count));
  inFlightSent_ -= std::min(inFlightSent_, count);
  std::lock_guard<std::mutex> lock(mutex_);
  queue_->release(count);
  answeredCount_ += count;
  answered_.notify_all();
}

void RelpSender::run() { deliver(nullptr); }

void RelpSender::deliver(const Clock::time_point* deadline) {
  const std::string peer = settings_.host + ":" + std::to_string(settings_.port);
  const long offerWait = std::max(settings_.connectTimeout, kMinOfferWait);
  const std::chrono::milliseconds pause(std::max(settings_.reconnectionDelay, kMinRetryPause));
  std::vector<RelpSession::Answer> answers;
  std::string error;
  bool down = false;  // the last attempt failed: reported once per outage
  std::string downReason;  // what that report said: a new reason is reported too
  Clock::time_point retryAt = Clock::now();

  const auto broke = [&](const std::string& why, bool protocol) {
    report_("SyslogAppender: the RELP session with " + peer + " broke: " + why + "; " +
            std::to_string(inFlight_.size()) + " unacknowledged messages will be sent again");
    inFlightSent_ = 0;
    // A connection that failed is tried again at once; a collector that
    // spoke nonsense is given the reconnection delay.
    retryAt = Clock::now() + (protocol ? pause : std::chrono::milliseconds(0));
  };

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (quit_ || (stopping_ && queue_->size() == 0)) break;
      if (deadline != nullptr && Clock::now() >= *deadline) break;
      const bool nothing = inFlight_.empty() && queue_->untaken() == 0;
      const bool pausing = !session_.isOpen() && Clock::now() < retryAt;
      if ((nothing || pausing) && deadline != nullptr) {
        // Delivering at exit for an ended thread: no condition variable,
        // whose state that thread may have left half-changed.
        lock.unlock();
        platform::sleepMilliseconds(nothing ? 0 : 10);
        continue;
      }
      if (nothing || pausing) {
        idle_ = true;
        if (pausing) {
          work_.wait_until(lock, deadline != nullptr ? std::min(retryAt, *deadline) : retryAt);
        } else {
          work_.wait_for(lock, std::chrono::milliseconds(500));
        }
        idle_ = false;
        continue;
      }
    }
    if (!session_.isOpen()) {
      if (!session_.open(settings_.host, settings_.port, settings_.connectTimeout, offerWait,
                         &error)) {
        // Once per outage, and again when the reason changes: a collector
        // that first hangs up and then presents an untrusted certificate
        // has both said.
        if (!down || error != downReason) {
          report_("SyslogAppender: cannot open a RELP session with " + peer + ": " + error);
          downReason = error;
        }
        down = true;
        retryAt = Clock::now() + pause;
        continue;
      }
      down = false;
      inFlightSent_ = 0;
    }
    fillWindow();
    for (; inFlightSent_ < inFlight_.size(); ++inFlightSent_) {
      const std::string& record = inFlight_[inFlightSent_];
      session_.addSyslog(record.data(), record.size());
    }
    if (!session_.transmit(&error)) {
      broke(error, false);
      continue;
    }
    bool more;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      more = inFlight_.size() < settings_.window && queue_->untaken() > 0;
    }
    answers.clear();
    const bool closedByPeer = !session_.receive(more ? 0 : kAnswerWait, &answers, &error);
    if (!answers.empty()) settle(answers);
    if (closedByPeer) {
      broke(error, session_.peerMisbehaved());
    }
  }
  if (session_.isOpen()) {
    if (inFlight_.empty()) {
      session_.close(1000);
    } else {
      session_.abandon();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The queue goes with the thread, so that a spool's folder is free again
  // once stop() has returned.
  leftAtEnd_ = queue_->size();
  queue_.reset();
  finished_ = true;
  answered_.notify_all();
}

}  // namespace net
}  // namespace sorvane
