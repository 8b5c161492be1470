// Keeps an appender's layout alive while threads format events with it
// outside the appender's lock. Internal to the library.
//
// The appender publishes the layout that may be used that way (or none);
// a formatting thread registers as a reader before it reads the published
// layout and leaves when its text is made. Replacing the layout publishes
// the new one and then waits until every reader that may still see the old
// one has left, so that the old one can be deleted.
//
// Readers register in one of two counters, chosen by the epoch: publishing
// moves the epoch on and waits only for the counter of the old epoch, which
// no new reader enters, so a steady stream of events cannot hold a
// replacement off for ever. A reader checks, after counting itself, that the
// epoch is still the one it chose; otherwise it may have counted itself where
// nobody waits any more, and it tries again.
#ifndef SORVANE_SRC_APPENDERS_LAYOUTREADERS_H
#define SORVANE_SRC_APPENDERS_LAYOUTREADERS_H

#include <atomic>

namespace sorvane {

class Layout;

namespace detail {

// Thread-safe. publish and publishOnly are called with the appender's lock
// held (so that publishers are serialised), readers take no lock.
class alignas(64) LayoutReaders {
 public:
  LayoutReaders() : published(nullptr), epoch(0) {
    readers[0].store(0, std::memory_order_relaxed);
    readers[1].store(0, std::memory_order_relaxed);
  }

  LayoutReaders(const LayoutReaders&) = delete;
  LayoutReaders& operator=(const LayoutReaders&) = delete;

  // One formatting thread's registration, for the extent of a scope.
  class Reader {
   public:
    explicit Reader(LayoutReaders& owner) : readers(owner) {
      for (;;) {
        seenEpoch = readers.epoch.load(std::memory_order_seq_cst);
        std::atomic<unsigned>& counter = readers.readers[seenEpoch & 1u];
        counter.fetch_add(1, std::memory_order_seq_cst);
        if (readers.epoch.load(std::memory_order_seq_cst) == seenEpoch) break;
        counter.fetch_sub(1, std::memory_order_release);
      }
      current = readers.published.load(std::memory_order_seq_cst);
    }
    ~Reader() { readers.readers[seenEpoch & 1u].fetch_sub(1, std::memory_order_release); }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The published layout, alive until this reader is gone; null when
    // events must be formatted under the appender's lock.
    Layout* layout() const { return current; }
    // The epoch seen: when the appender's epoch() still equals it under the
    // lock, no layout has been published since, and the text was made by
    // the appender's current layout.
    unsigned epochSeen() const { return seenEpoch; }

   private:
    LayoutReaders& readers;
    unsigned seenEpoch;
    Layout* current;
  };

  // Makes next (possibly null) the layout readers see, and returns once no
  // reader can still be using the one published before.
  void publish(Layout* next);
  // publish in two steps, for a caller that must not wait while it holds
  // the appender's lock: publishOnly makes next the layout readers see and
  // returns the epoch it ended, whose readers waitForReadersOf waits for.
  unsigned publishOnly(Layout* next);
  void waitForReadersOf(unsigned old);

  unsigned currentEpoch() const { return epoch.load(std::memory_order_seq_cst); }

 private:
  // Read by every event, written only by publish; the counters, which every
  // event writes, are on a cache line of their own, so that reading the
  // epoch under the appender's lock does not wait for another core's count.
  std::atomic<Layout*> published;
  std::atomic<unsigned> epoch;
  alignas(64) std::atomic<unsigned> readers[2];
};

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_LAYOUTREADERS_H
