#include <sorvane/asyncappender.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <thread>

#include <sorvane/helpers/stringhelper.h>
#include <sorvane/helpers/threads.h>
#include <sorvane/helpers/timehelper.h>

#include "appenders/asyncqueue.h"
#include "appenders/deferredwake.h"
#include "appenders/eventcapture.h"
#include "config/propertyvalues.h"
#include "core/deadline.h"
#include "core/librarystate.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

// Room the delivery event gets up front, so that the thread that delivers
// (which turns a slot's raw copy, spi::RawEvent, into that event) does not
// allocate either: 256 bytes of message, logger name and context together,
// and a source path.
const std::size_t kMessageRoom = 160;
const std::size_t kLoggerRoom = 48;
const std::size_t kNdcRoom = 48;
const std::size_t kFileRoom = 96;

// How long the worker lets the queue stay empty before it flushes the
// attached appenders: long enough that a steady stream of events is written
// at a buffered file's pace, short enough that a pause reaches the disk at
// once.
const std::chrono::milliseconds kIdleFlushDelay(1);

// For this long after the queue went empty the worker looks for events
// every kPollInterval instead of sleeping until a producer wakes it: a
// burst after a short pause then costs its first call no system call (the
// wake-up, some microseconds, would be paid by that call). After it the
// worker sleeps until woken, so an idle application has an idle worker.
const std::chrono::milliseconds kPollingPeriod(20);
const std::chrono::microseconds kPollInterval(50);

// The longest a worker or a producer sleeps on a condition variable before
// it looks again by itself. Under ThreadSanitizer a notified worker was seen
// to stay asleep for good (about one run in 700 of a program that fills the
// queue), with the wake made and its flag taken; bounded, such a lost wake
// costs a tenth of a second instead of the program. An idle worker looks at
// its empty queue ten times a second, which costs nothing measurable.
const std::chrono::milliseconds kLongestSleep(100);

const std::uint64_t kLow32 = 0xFFFFFFFFu;

AsyncDeadline deadlineAfter(long milliseconds) { return detail::steadyDeadline(milliseconds); }

std::string droppedText(unsigned long count) {
  return helpers::integerToString(static_cast<long>(count)) +
         (count == 1 ? " event dropped" : " events dropped");
}

// Every live AsyncAppender, for unload and for a thread that must drain them
// all (the failure handler). Never destroyed: appenders may outlive static
// destruction.
struct Registry {
  std::mutex mutex;
  std::vector<AsyncAppender*> live;  // guarded by mutex
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

void deliverTo(const std::vector<SharedAppenderPtr>& targets, const AsyncAppender::Queue& q,
               std::atomic<Appender*>& inDelivery, const spi::InternalLoggingEvent& event) {
  for (const SharedAppenderPtr& target : targets) {
    if (q.abandoned.load()) return;
    inDelivery.store(target.get());
    try {
      target->doAppend(event);
    } catch (...) {
      // An exception from one destination must not end delivery to all.
    }
    inDelivery.store(nullptr);
  }
}

void deliverDropReport(const std::vector<SharedAppenderPtr>& targets, AsyncAppender::Queue& q,
                       unsigned long count) {
  const spi::InternalLoggingEvent report(
      "sorvane.AsyncAppender", WARN_LOG_LEVEL, std::string(),
      droppedText(count) + " by AsyncAppender [" + q.name + "]: the queue was full",
      thread::getCurrentThreadName(), helpers::Time::gettimeofday(), std::string(), 0);
  deliverTo(targets, q, q.inDelivery, report);
}

void flushAll(const std::vector<SharedAppenderPtr>& targets) {
  for (const SharedAppenderPtr& target : targets) {
    try {
      target->flush();
    } catch (...) {
    }
  }
}

// Delivers one claimed position: the gap before it, then the event.
void deliverPosition(AsyncAppender::Queue& q, const std::vector<SharedAppenderPtr>& targets,
                     std::uint64_t position) {
  AsyncSlot& s = q.slot(position);
  if (s.dropsBefore != 0) {
    deliverDropReport(targets, q, s.dropsBefore);
    s.dropsBefore = 0;
  }
  spi::EventCapture::materialize(q.deliveryEvent, s.raw);
  deliverTo(targets, q, q.inDelivery, q.deliveryEvent);
  q.delivered.store(position + 1);
}

// The worker thread: delivers until close asks it to end, or gives up on it,
// or another thread takes over the delivery.
class AsyncWorker : public thread::AbstractThread {
 public:
  explicit AsyncWorker(std::shared_ptr<AsyncAppender::Queue> shared) : queue(std::move(shared)) {}

 protected:
  void run() override;

 private:
  // Where the delivery loop stands between turns.
  struct Progress {
    bool dirty = false;           // delivered something since the last flush
    std::uint64_t knownTail = 0;  // tail as last read: read again once reached
    bool idle = false;            // the queue has been empty since idleSince
    std::chrono::steady_clock::time_point idleSince;
    std::uint64_t position = 0;   // where the queue was found empty
  };
  enum Step { kIdle, kEnd };

  void refreshTargets();
  // Delivers while there are events, with the delivery token held. Returns
  // kIdle when the queue is empty (at.position says where), kEnd when the
  // worker must end (close, abandonment, or a take-over).
  Step deliverWhileHolding(Progress& at);
  // Reports a gap at the end and flushes, then serves the flush requests
  // that wait for no later position.
  void flushAt(std::uint64_t position);
  void end();

  std::shared_ptr<AsyncAppender::Queue> queue;
  std::vector<SharedAppenderPtr> targets;
  unsigned long generation = ~0UL;
};

void AsyncWorker::refreshTargets() {
  AsyncAppender::Queue& q = *queue;
  if (q.generation.load() == generation) return;
  std::vector<SharedAppenderPtr> fresh;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    fresh = q.attached;
    generation = q.generation.load();
  }
  // The old list is released here, outside the lock: a last reference may
  // destroy an appender.
  targets.swap(fresh);
}

void AsyncWorker::flushAt(std::uint64_t position) {
  AsyncAppender::Queue& q = *queue;
  if (const unsigned long gap = q.takeDropsAt(position)) deliverDropReport(targets, q, gap);
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.flushTarget <= position) ticket = q.flushTicket;
  }
  flushAll(targets);
  if (ticket != 0) {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (ticket > q.flushServed) q.flushServed = ticket;
    q.flushWanted.store(q.flushTicket > q.flushServed);
    q.doneCv.notify_all();
  }
}

// Wakes the worker of the queue at queue (see deferWake).
void wakeWorker(void* queue) {
  AsyncAppender::Queue& q = *static_cast<AsyncAppender::Queue*>(queue);
  std::lock_guard<std::mutex> lock(q.mutex);
  q.workCv.notify_one();
}

AsyncWorker::Step AsyncWorker::deliverWhileHolding(Progress& at) {
  AsyncAppender::Queue& q = *queue;
  for (;;) {
    if (q.abandoned.load() || q.callerDraining.load()) return kEnd;
    refreshTargets();
    std::uint64_t position = q.taken.load();
    if (position >= at.knownTail) at.knownTail = q.tail.load();
    if (position < at.knownTail) {
      if (!q.taken.compare_exchange_strong(position, position + 1)) continue;
      q.wakeProducer();
      deliverPosition(q, targets, position);
      at.dirty = true;
      at.idle = false;
      if (q.flushWanted.load()) {
        bool due;
        {
          std::lock_guard<std::mutex> lock(q.mutex);
          due = q.flushTarget <= position + 1;
        }
        if (due) {
          flushAt(position + 1);
          at.dirty = false;
        }
      }
      continue;
    }
    // The queue is empty: a gap at the end is reported now.
    if (const unsigned long gap = q.takeDropsAt(position)) {
      deliverDropReport(targets, q, gap);
      at.dirty = true;
    }
    if (q.flushWanted.load() || (at.dirty && q.stopRequested.load())) {
      flushAt(position);
      at.dirty = false;
    }
    if (q.stopRequested.load()) {
      // tail was read before the stop request was seen: events published
      // just before close asked to stop are still to be delivered.
      if (q.tail.load() == position) return kEnd;
      continue;
    }
    at.position = position;
    return kIdle;
  }
}

void AsyncWorker::run() {
  AsyncAppender::Queue& q = *queue;
  Progress at;
  for (;;) {
    if (q.abandoned.load() || q.callerDraining.load()) break;
    if (!q.takeDelivery()) {
      // Another thread is taking over; it set callerDraining before it took
      // the token, so the next turn ends.
      std::this_thread::yield();
      continue;
    }
    const Step step = deliverWhileHolding(at);
    q.releaseDelivery();
    if (step == kEnd) break;

    const std::uint64_t position = at.position;
    const auto now = std::chrono::steady_clock::now();
    if (!at.idle) {
      at.idle = true;
      at.idleSince = now;
    }
    if (now - at.idleSince < kPollingPeriod) {
      if (at.dirty && now - at.idleSince >= kIdleFlushDelay) {
        flushAll(targets);
        at.dirty = false;
      }
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }

    std::unique_lock<std::mutex> lock(q.mutex);
    q.workerSleeping.store(true);
    const auto ready = [&q, position] {
      return q.tail.load() != position || q.taken.load() != position || q.stopRequested.load() ||
             q.callerDraining.load() || q.abandoned.load() || q.flushWanted.load();
    };
    if (at.dirty) {
      if (!q.workCv.wait_for(lock, kIdleFlushDelay, ready)) {
        q.workerSleeping.store(false);
        lock.unlock();
        flushAll(targets);
        at.dirty = false;
        continue;
      }
    } else {
      q.workCv.wait_for(lock, kLongestSleep, ready);
    }
    q.workerSleeping.store(false);
  }
  end();
}

void AsyncWorker::end() {
  AsyncAppender::Queue& q = *queue;
  if (q.abandoned.load()) {
    // close gave up on us while an appender held us: close it now that it
    // has returned (close could not, its lock was held).
    for (const SharedAppenderPtr& target : targets) {
      if (target->isClosed()) continue;
      try {
        target->close();
      } catch (...) {
      }
    }
  }
  targets.clear();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.workerEnded = true;
  q.doneCv.notify_all();
}

}  // namespace

AsyncAppender::Queue::Queue()
    : capacity(8192),
      blocking(true),
      shutdownTimeout(5000),
      started(false),
      tail(0),
      pendingDrops(0),
      takenSeen(0),
      tailSlot(0),
      taken(0),
      delivered(0),
      inDelivery(nullptr),
      deliveryEvent(std::string(), NOT_SET_LOG_LEVEL, std::string(), std::string(), std::string(),
                    helpers::Time(), std::string(), 0),
      dropped(0),
      workerSleeping(false),
      producerWaiting(false),
      delivering(false),
      stopRequested(false),
      callerDraining(false),
      abandoned(false),
      workerEnded(false),
      flushTicket(0),
      flushTarget(0),
      flushServed(0),
      flushWanted(false),
      generation(0) {
  spi::EventCapture::reserve(deliveryEvent, kMessageRoom, kLoggerRoom, kNdcRoom, kFileRoom);
}

unsigned long AsyncAppender::Queue::takeDropsAt(std::uint64_t p) {
  std::uint64_t pending = pendingDrops.load();
  while ((pending & kLow32) != 0 && (pending >> 32) == (p & kLow32)) {
    if (pendingDrops.compare_exchange_weak(pending, 0)) {
      return static_cast<unsigned long>(pending & kLow32);
    }
  }
  return 0;
}

void AsyncAppender::Queue::wakeProducer() {
  if (!producerWaiting.load()) return;
  std::lock_guard<std::mutex> lock(mutex);
  spaceCv.notify_all();
}

namespace {

// The queue whose events this thread is delivering in drainHere, so that an
// appender that logs back into the same AsyncAppender from there queues its
// event for the loop it is called from, instead of waiting for a token its
// own thread holds.
thread_local const AsyncAppender::Queue* drainingHere = nullptr;

}  // namespace

bool AsyncAppender::Queue::drainHere(AsyncDeadline deadline) {
  if (drainingHere == this) return true;
  callerDraining.store(true);
  const auto expired = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
  std::vector<SharedAppenderPtr> targets;
  for (;;) {
    if (mutex.try_lock()) {
      targets = attached;
      workCv.notify_all();
      mutex.unlock();
      break;
    }
    if (expired()) return false;
    std::this_thread::yield();
  }
  const bool alone = platform::otherThreadsEndedByExit();
  if (alone) {
    // No other thread runs any more; one the system ended may have died
    // holding the token, or inside a delivery, which may or may not have
    // written that event: deliver it again rather than lose it.
    taken.store(delivered.load());
  } else {
    // The worker gives the token up at its next event, having seen
    // callerDraining; other threads draining give it up when done.
    while (!takeDelivery()) {
      if (expired()) return false;
      std::this_thread::yield();
    }
  }
  drainingHere = this;
  bool emptied = false;
  for (;;) {
    std::uint64_t position = taken.load();
    if (position >= tail.load()) {
      emptied = true;
      break;
    }
    if (abandoned.load() || expired()) break;
    if (!taken.compare_exchange_strong(position, position + 1)) continue;
    wakeProducer();
    deliverPosition(*this, targets, position);
  }
  if (emptied) {
    if (const unsigned long gap = takeDropsAt(taken.load())) {
      deliverDropReport(targets, *this, gap);
    }
    flushAll(targets);
  }
  drainingHere = nullptr;
  if (!alone) releaseDelivery();
  return emptied;
}

void AsyncAppender::Queue::retireWorker() {
  callerDraining.store(true);
  if (!started.load()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    workCv.notify_all();
  }
  const AsyncDeadline deadline = deadlineAfter(shutdownTimeout.load());
  if (!drainHere(deadline)) return;
  // The worker ends at its next turn: wait for it, so that the system does
  // not end it at exit in the middle of anything.
  std::unique_lock<std::mutex> lock(mutex);
  doneCv.wait_until(lock, deadline, [this] { return workerEnded; });
}

AsyncAppender::AsyncAppender() : queue(std::make_shared<Queue>()) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().live.push_back(this);
}

AsyncAppender::AsyncAppender(const helpers::Properties& properties)
    : Appender(properties), queue(std::make_shared<Queue>()) {
  // A value that does not parse, or lies out of range, leaves the default.
  const char* const who = "AsyncAppender::ctor()";
  setBufferSize(static_cast<int>(detail::readWholeNumber(
      who, properties, "BufferSize", "a size", 1, 1 << 20, getBufferSize(), getBufferSize())));
  setBlocking(detail::readBoolean(who, properties, "Blocking", getBlocking(), getBlocking()));
  setShutdownTimeout(static_cast<long>(
      detail::readWholeNumber(who, properties, "ShutdownTimeout", "a number of milliseconds", 0,
                              INT_MAX, getShutdownTimeout(), getShutdownTimeout())));
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().live.push_back(this);
}

AsyncAppender::~AsyncAppender() {
  // Leave the registry first: a thread closing every AsyncAppender at unload
  // holds the registry while it closes this one.
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(std::remove(r.live.begin(), r.live.end(), this), r.live.end());
  }
  destructorImpl();
}

void AsyncAppender::startWorker() {
  Queue& q = *queue;
  q.name = name;
  q.slots.reserve(q.capacity + 1);
  for (std::size_t i = 0; i < q.capacity + 1; ++i) q.slots.emplace_back(new AsyncSlot);
  if (q.callerDraining.load()) {
    // The program is exiting (see retireAsyncWorkers): no new thread; the
    // callers deliver.
    std::lock_guard<std::mutex> lock(q.mutex);
    q.workerEnded = true;
    q.started.store(true);
    return;
  }
  helpers::SharedObjectPtr<AsyncWorker> worker(new AsyncWorker(queue));
  worker->start();
  if (!worker->isRunning() && worker->getThreadId() == 0) {
    // No thread could be made: deliver on the callers' threads instead, as
    // a drain that never ends.
    q.callerDraining.store(true);
    std::lock_guard<std::mutex> lock(q.mutex);
    q.workerEnded = true;
  }
  q.started.store(true);
}

void AsyncAppender::append(const spi::InternalLoggingEvent& event) {
  Queue& q = *queue;
  if (!q.started.load(std::memory_order_relaxed)) startWorker();
  const std::uint64_t position = q.tail.load(std::memory_order_relaxed);
  if (position - q.takenSeen >= q.capacity) q.takenSeen = q.taken.load();
  if (position - q.takenSeen >= q.capacity) {
    if (!q.blocking.load(std::memory_order_relaxed)) {
      // Producers enter one at a time; the worker only ever takes the count.
      std::uint64_t pending = q.pendingDrops.load();
      for (;;) {
        const std::uint64_t count = (pending & kLow32) + 1;
        const std::uint64_t next = ((position & kLow32) << 32) | (count & kLow32);
        if (q.pendingDrops.compare_exchange_weak(pending, next)) break;
      }
      q.dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::unique_lock<std::mutex> lock(q.mutex);
    q.producerWaiting.store(true);
    const auto room = [&] {
      return position - q.taken.load() < q.capacity || isClosed() || q.abandoned.load();
    };
    while (!q.spaceCv.wait_for(lock, kLongestSleep, room)) {
    }
    q.producerWaiting.store(false);
    q.takenSeen = q.taken.load();
    if (position - q.takenSeen >= q.capacity) {
      q.dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  AsyncSlot& s = *q.slots[q.tailSlot];
  spi::EventCapture::capture(s.raw, event);
  s.dropsBefore = 0;
  if ((q.pendingDrops.load() & kLow32) != 0) {
    const std::uint64_t pending = q.pendingDrops.exchange(0);
    s.dropsBefore = static_cast<std::uint32_t>(pending & kLow32);
  }
  q.tail.store(position + 1);
  if (++q.tailSlot == q.slots.size()) q.tailSlot = 0;
  if (q.callerDraining.load()) {
    // No worker: this thread delivers what it queued.
    q.drainHere(std::chrono::steady_clock::time_point::max());
  } else if (q.workerSleeping.load() && q.workerSleeping.exchange(false)) {
    // One producer wakes the worker; the others see the flag cleared.
    // Made by doAppend after the appender's lock is released: the other
    // producers need not wait for the system call.
    detail::deferWake(&wakeWorker, &q);
  }
  // The calls after this one fill the next slots, last touched a whole ring
  // ago (by the worker, on another core): the lines a short event writes
  // (the drop count, the plain fields and the first 190 bytes of text) are
  // fetched for writing while the caller goes on. Two slots ahead, because
  // a line takes longer to come from another core (some 220 ns here) than
  // a call in a burst; not when the queue is about full, where that slot
  // is one the worker is about to read, and taking its lines would only
  // slow the worker down.
  if (position + 2 - q.takenSeen >= q.capacity) return;
  const std::size_t ahead = q.tailSlot + 1 == q.slots.size() ? 0 : q.tailSlot + 1;
  const char* const next = reinterpret_cast<const char*>(q.slots[ahead].get());
  for (std::size_t offset = 0; offset < 4 * 64; offset += 64) {
    __builtin_prefetch(next + offset, 1);
  }
}

void AsyncAppender::flush() {
  Queue& q = *queue;
  if (!q.started.load()) {
    for (const SharedAppenderPtr& target : attached.getAllAppenders()) target->flush();
    return;
  }
  const std::uint64_t target = q.tail.load();
  const AsyncDeadline deadline = deadlineAfter(q.shutdownTimeout.load());
  std::unique_lock<std::mutex> lock(q.mutex);
  if (q.workerEnded) return;
  const std::uint64_t ticket = ++q.flushTicket;
  q.flushTarget = std::max(q.flushTarget, target);
  q.flushWanted.store(true);
  q.workCv.notify_one();
  q.doneCv.wait_until(lock, deadline, [&] { return q.flushServed >= ticket || q.workerEnded; });
}

void AsyncAppender::close() {
  Queue& q = *queue;
  // closed doubles as the once-only guard; concurrent closes race harmlessly
  // only on this exchange.
  if (closed.exchange(true)) return;
  {
    // Wake a producer waiting for room: it sees closed and leaves.
    std::lock_guard<std::mutex> lock(q.mutex);
    q.spaceCv.notify_all();
  }
  {
    // Producers already past the closed check are inside append, under this
    // lock; once it is ours, nothing more will be queued.
    thread::Guard guard(objectMutex);
  }
  if (!q.started.load()) {
    for (const SharedAppenderPtr& target : attached.getAllAppenders()) target->close();
    return;
  }
  const long timeout = q.shutdownTimeout.load();
  const AsyncDeadline deadline = deadlineAfter(timeout);
  bool drained;
  if (detail::libraryUnloading() || platform::otherThreadsEndedByExit()) {
    // At exit the worker may be gone (Windows ends it before the library
    // unloads) or may not get to run: this thread delivers the rest.
    drained = q.drainHere(deadline);
  } else {
    std::unique_lock<std::mutex> lock(q.mutex);
    q.stopRequested.store(true);
    q.workCv.notify_one();
    drained = q.doneCv.wait_until(lock, deadline, [&q] { return q.workerEnded; });
  }
  Appender* stuck = nullptr;
  if (!drained) {
    q.abandoned.store(true);
    const std::uint64_t end = q.tail.load();
    const std::uint64_t from = q.taken.exchange(end);
    const unsigned long left = static_cast<unsigned long>(end > from ? end - from : 0) +
                               static_cast<unsigned long>(q.pendingDrops.exchange(0) & kLow32);
    q.dropped.fetch_add(static_cast<unsigned long>(end > from ? end - from : 0));
    stuck = q.inDelivery.load();
    getLogLog().error("AsyncAppender::close()- " + droppedText(left) +
                      ": an appender attached to [" + name + "] did not return within " +
                      helpers::integerToString(timeout) + " ms.");
  }
  for (const SharedAppenderPtr& target : attached.getAllAppenders()) {
    if (target.get() == stuck) continue;
    target->close();
  }
}

void AsyncAppender::addAppender(SharedAppenderPtr newAppender) {
  attached.addAppender(newAppender);
  publishAttached();
}

std::vector<SharedAppenderPtr> AsyncAppender::getAllAppenders() {
  return attached.getAllAppenders();
}

SharedAppenderPtr AsyncAppender::getAppender(const std::string& appenderName) {
  return attached.getAppender(appenderName);
}

void AsyncAppender::removeAllAppenders() {
  attached.removeAllAppenders();
  publishAttached();
}

void AsyncAppender::publishAttached() {
  std::vector<SharedAppenderPtr> fresh = attached.getAllAppenders();
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->attached.swap(fresh);
    queue->generation.fetch_add(1);
  }
  // The previous list goes here, outside the queue's lock.
}

void AsyncAppender::removeAppender(const std::string& appenderName) {
  attached.removeAppender(appenderName);
  publishAttached();
}

void AsyncAppender::removeAppender(SharedAppenderPtr appender) {
  attached.removeAppender(appender);
  publishAttached();
}

void AsyncAppender::setBufferSize(int size) {
  if (queue->started.load()) {
    getLogLog().warn("AsyncAppender::setBufferSize()- [" + name +
                     "] already queues events; the size stays.");
    return;
  }
  queue->capacity = static_cast<std::size_t>(std::max(1, size));
}

int AsyncAppender::getBufferSize() const { return static_cast<int>(queue->capacity); }

void AsyncAppender::setBlocking(bool blocking) { queue->blocking.store(blocking); }

bool AsyncAppender::getBlocking() const { return queue->blocking.load(); }

void AsyncAppender::setShutdownTimeout(long milliseconds) {
  queue->shutdownTimeout.store(std::max(0L, milliseconds));
}

long AsyncAppender::getShutdownTimeout() const { return queue->shutdownTimeout.load(); }

unsigned long AsyncAppender::getDroppedCount() const { return queue->dropped.load(); }

namespace detail {

void closeAsyncAppendersOf(const std::vector<Logger>& loggers) {
  for (Logger logger : loggers) {
    for (const SharedAppenderPtr& appender : logger.getAllAppenders()) {
      if (dynamic_cast<AsyncAppender*>(appender.get()) != nullptr) appender->close();
    }
  }
}

void closeAllAsyncAppenders() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (AsyncAppender* appender : r.live) appender->close();
}

void retireAsyncWorkers() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (AsyncAppender* appender : r.live) {
    if (appender->isClosed()) continue;
    AsyncAppenderAccess::queue(*appender).retireWorker();
  }
}

bool drainAllAsyncAppendersHere(AsyncDeadline deadline) {
  Registry& r = registry();
  while (!r.mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  std::lock_guard<std::mutex> lock(r.mutex, std::adopt_lock);
  bool all = true;
  for (AsyncAppender* appender : r.live) {
    AsyncAppender::Queue& q = AsyncAppenderAccess::queue(*appender);
    if (q.started.load() && !q.drainHere(deadline)) all = false;
  }
  return all;
}

}  // namespace detail
}  // namespace sorvane
