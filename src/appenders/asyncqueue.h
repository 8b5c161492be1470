// The queue and worker state of an AsyncAppender, and the library-internal
// operations on every live AsyncAppender. Internal.
#ifndef SORVANE_SRC_APPENDERS_ASYNCQUEUE_H
#define SORVANE_SRC_APPENDERS_ASYNCQUEUE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/asyncappender.h>
#include <sorvane/logger.h>
#include <sorvane/spi/loggingevent.h>

#include "appenders/eventcapture.h"

namespace sorvane {

typedef std::chrono::steady_clock::time_point AsyncDeadline;

// One preallocated place in the ring, filled by a producer; whoever
// delivers the position turns raw into the queue's delivery event. Slots
// are allocated one by one and not aligned to cache lines: aligned ones
// (512 bytes, a power of two apart) made the worker a third slower back to
// back, likely because their first lines crowd into a few cache sets. What
// a short event writes is well away from the slot's end, so neighbours do
// not share the lines they write.
struct AsyncSlot {
  AsyncSlot() : dropsBefore(0) {}
  // Events dropped just before this one (the gap its delivery first reports).
  std::uint32_t dropsBefore;
  spi::RawEvent raw;
};

// Positions count events from 0 for the appender's whole life and never wrap
// in practice (64 bits). The ring has capacity + 1 slots, so that the slot
// being delivered is not one of the capacity slots producers may fill.
//
// Producers enter one at a time: they call append under the AsyncAppender's
// lock. The deliverer claims a position by moving `taken` forward with a
// compare-and-swap, which frees the queue room at once; `delivered` follows
// when every attached appender has it.
//
// There is one deliverer at a time: whoever holds the delivery token
// (`delivering`). The worker holds it while it delivers a run of events and
// lets it go when the queue is empty or another thread asks to take over. A
// thread that takes over (close at exit, the failure handler, a caller when
// no worker runs) first sets callerDraining, which tells the worker to let
// go and end, then takes the token; from then on only it touches the slots
// and the delivery event. The one exception is a process whose other
// threads the system has already ended (Windows at exit): a token held by a
// dead thread is taken without waiting.
//
// The flags and counters that both sides test without the mutex are atomic
// and sequentially consistent where a lost wake-up would otherwise be
// possible: a producer publishes tail, then reads workerSleeping; the worker
// sets workerSleeping, then reads tail (and the same for taken and
// producerWaiting).
struct AsyncAppender::Queue {
  Queue();

  AsyncSlot& slot(std::uint64_t position) { return *slots[position % slots.size()]; }

  // Configuration: set before the first event.
  std::size_t capacity;
  std::atomic<bool> blocking;
  std::atomic<long> shutdownTimeout;  // milliseconds
  std::string name;                   // for diagnostics; set with the appender's name

  std::vector<std::unique_ptr<AsyncSlot> > slots;  // filled when the worker starts
  std::atomic<bool> started;

  // What the producers write on every call, on a cache line of its own, so
  // that the worker's writes do not take it from them (and the other way).
  alignas(64) std::atomic<std::uint64_t> tail;  // next position a producer fills
  // Drops not yet attached to an event: the count in the low 32 bits, the
  // low 32 bits of the position of the next accepted event above them.
  std::atomic<std::uint64_t> pendingDrops;
  // The last value of taken a producer read; guarded by the appender's lock.
  // The queue has room for at least position - takenSeen events less than
  // capacity, so taken is read again only when that looks full.
  std::uint64_t takenSeen;
  // The index in slots of tail's slot (tail % slots.size()), kept so that a
  // producer needs no division; guarded by the appender's lock.
  std::size_t tailSlot;

  // What the worker writes on every event.
  alignas(64) std::atomic<std::uint64_t> taken;  // positions claimed for delivery
  std::atomic<std::uint64_t> delivered;          // positions delivered
  // The appender the worker is inside, for close to leave alone.
  std::atomic<Appender*> inDelivery;
  // The event being delivered, made from its slot's raw copy. One for the
  // queue: only the holder of the delivery token uses it. Its strings keep
  // their capacity.
  spi::InternalLoggingEvent deliveryEvent;

  alignas(64) std::atomic<unsigned long> dropped;

  std::mutex mutex;                 // guards the fields marked so, and the waits
  std::condition_variable workCv;   // the worker waits for events or requests
  std::condition_variable spaceCv;  // a blocked producer waits for room
  std::condition_variable doneCv;   // flush and close wait for the worker
  std::atomic<bool> workerSleeping;
  std::atomic<bool> producerWaiting;

  // The delivery token: true while a thread delivers. Taken with acquire
  // and given back with release, so that what one deliverer wrote to the
  // slots and the delivery event happens before the next one reads it.
  std::atomic<bool> delivering;
  bool takeDelivery() { return !delivering.exchange(true, std::memory_order_acquire); }
  void releaseDelivery() { delivering.store(false, std::memory_order_release); }

  std::atomic<bool> stopRequested;   // close: drain, then end
  std::atomic<bool> callerDraining;  // another thread delivers from now on
  std::atomic<bool> abandoned;       // close gave up waiting: deliver nothing more
  bool workerEnded;                  // guarded by mutex
  std::uint64_t flushTicket;         // guarded by mutex: the latest flush request
  std::uint64_t flushTarget;         // guarded by mutex: the position it waits for
  std::uint64_t flushServed;         // guarded by mutex: the latest request served
  std::atomic<bool> flushWanted;     // flushTicket > flushServed

  // The attached appenders as the AsyncAppender last saw them; the worker
  // copies them when the generation changes.
  std::vector<SharedAppenderPtr> attached;  // guarded by mutex
  std::atomic<unsigned long> generation;

  // Gives the drops pending at position p to the caller (0 if none there).
  unsigned long takeDropsAt(std::uint64_t p);
  // Wakes a producer waiting for room.
  void wakeProducer();
  // Delivers positions on the calling thread, in place of the worker, until
  // the queue is empty or the deadline passes. Returns true when it emptied
  // the queue. Waits for the delivery token (the worker gives it up at its
  // next event) and takes the queue's mutex only with try_lock, both until
  // the deadline, so that it can run where other threads have died.
  bool drainHere(AsyncDeadline deadline);
  // Hands delivery over to the callers for good: delivers what is queued on
  // this thread and waits (up to the shutdown time-out) for the worker to
  // end; from then on every append delivers on its caller's thread. For the
  // program's exit, while every thread still runs.
  void retireWorker();
};

// The library's own access to an AsyncAppender's queue.
struct AsyncAppenderAccess {
  static AsyncAppender::Queue& queue(AsyncAppender& appender) { return *appender.queue; }
};

namespace detail {

// Closes the AsyncAppenders attached to these loggers (and to nothing but
// AsyncAppenders in between), so that they deliver what they queued before
// the other appenders are closed.
void closeAsyncAppendersOf(const std::vector<Logger>& loggers);

// Closes every live AsyncAppender of the process. For library unload.
void closeAllAsyncAppenders();

// Retires the worker of every live, open AsyncAppender (Queue::retireWorker):
// what they queued is delivered now, and what is logged later is delivered
// by its caller. Called by the program's static destruction (ExitDrain), so
// that no worker is inside an appender when the system ends the threads.
void retireAsyncWorkers();

// Delivers what every live AsyncAppender has queued on the calling thread,
// ending the workers' part, until the deadline; returns true when every
// queue was emptied. Meant for a thread that must not rely on any other
// (the crashing thread, or one at process exit): takes locks only with
// try_lock. The appenders are not closed.
bool drainAllAsyncAppendersHere(AsyncDeadline deadline);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_ASYNCQUEUE_H
