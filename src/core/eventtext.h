// The text of one event as a layout writes it: a growable in-memory stream
// buffer, reused from event to event so that formatting allocates nothing
// once it has grown to the size of the events. Appenders format into one
// before the text goes to its destination, which also tells them its exact
// length. Internal to the library.
#ifndef SORVANE_SRC_CORE_EVENTTEXT_H
#define SORVANE_SRC_CORE_EVENTTEXT_H

#include <cstddef>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <typeinfo>
#include <vector>

#include "platform/platform.h"

namespace sorvane {
namespace detail {

// Not thread-safe: one owner at a time (an appender under its lock, or the
// thread that leased it, see ThreadEventText).
class EventText : public std::streambuf {
 public:
  EventText();
  ~EventText() override;

  EventText(const EventText&) = delete;
  EventText& operator=(const EventText&) = delete;

  // Empties the buffer for the next event, with the stream's state as new;
  // a buffer grown far beyond the usual size by one huge event is given
  // back.
  void restart() {
    if (storage.size() > keptCapacity) shrink();
    setp(storage.data(), storage.data() + storage.size());
    if (!out.good()) out.clear();
  }

  std::ostream& stream() { return out; }
  const char* data() const { return pbase(); }
  std::size_t size() const { return static_cast<std::size_t>(pptr() - pbase()); }

  // What sputn does, without the virtual call: layouts that know they write
  // into an EventText (PatternLayout does) call these directly.
  void append(const char* text, std::size_t count) {
    if (static_cast<std::size_t>(epptr() - pptr()) < count) reserve(count);
    char* const to = pptr();
    // Most pieces of a line are a few characters long, and a message or a
    // timestamp a few dozen: copied with two fixed-size moves that may
    // overlap (or, below 4, the first, middle and last character), instead
    // of a call to memcpy.
    if (count <= 16) {
      if (count >= 8) {
        std::memcpy(to, text, 8);
        std::memcpy(to + count - 8, text + count - 8, 8);
      } else if (count >= 4) {
        std::memcpy(to, text, 4);
        std::memcpy(to + count - 4, text + count - 4, 4);
      } else if (count != 0) {
        const char first = text[0];
        const char middle = text[count / 2];
        const char last = text[count - 1];
        to[0] = first;
        to[count / 2] = middle;
        to[count - 1] = last;
      }
    } else if (count <= 32) {
      std::memcpy(to, text, 16);
      std::memcpy(to + count - 16, text + count - 16, 16);
    } else if (count <= 64) {
      std::memcpy(to, text, 32);
      std::memcpy(to + count - 32, text + count - 32, 32);
    } else {
      std::memcpy(to, text, count);
    }
    advance(count);
  }
  void append(char c) {
    if (pptr() == epptr()) reserve(1);
    *pptr() = c;
    pbump(1);
  }

  // Widening and cutting in place, for a field written from position
  // `from` to the end: keeps only its last `keep` characters; inserts
  // `count` blanks at its start; appends `count` blanks.
  void keepLast(std::size_t from, std::size_t keep) {
    char* const field = pbase() + from;
    const std::size_t length = size() - from;
    std::memmove(field, field + (length - keep), keep);
    setp(pbase(), epptr());
    advance(from + keep);
  }
  void insertBlanks(std::size_t from, std::size_t count) {
    if (static_cast<std::size_t>(epptr() - pptr()) < count) reserve(count);
    char* const field = pbase() + from;
    std::memmove(field + count, field, size() - from);
    std::memset(field, ' ', count);
    advance(count);
  }
  void appendBlanks(std::size_t count) {
    if (static_cast<std::size_t>(epptr() - pptr()) < count) reserve(count);
    std::memset(pptr(), ' ', count);
    advance(count);
  }

  // The EventText whose own stream output is, or null when output writes
  // elsewhere (or to an EventText through another stream).
  static EventText* of(std::ostream& output) {
    std::streambuf* const buffer = output.rdbuf();
    // An exact type test: cheaper than dynamic_cast, and nothing derives
    // from EventText.
    if (buffer == nullptr || typeid(*buffer) != typeid(EventText)) return nullptr;
    EventText* const text = static_cast<EventText*>(buffer);
    return &text->out == &output ? text : nullptr;
  }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  static constexpr std::size_t initialCapacity = 512;
  static constexpr std::size_t keptCapacity = 64 * 1024;

  void shrink();
  // Makes room for extra more characters, keeping what is written.
  void reserve(std::size_t extra);
  // pbump takes an int; an event of more than 2 GiB is moved in steps.
  void advance(std::size_t count) {
    const std::size_t step = 1u << 30;
    while (__builtin_expect(count > step, 0)) {
      pbump(static_cast<int>(step));
      count -= step;
    }
    pbump(static_cast<int>(count));
  }

  std::vector<char> storage;
  std::ostream out;
};

// The calling thread's lease state, reached through a trivially
// destructible slot (plain thread-local storage, without the wrapper call of
// a C++ thread_local declared in another file): once the thread's clean-up
// has freed the buffer (for the main thread, before static objects are
// destroyed at exit), text reads null and freed true, and a late event is
// formatted under the appender's lock instead.
struct ThreadTextSlot {
  EventText* text;
  bool freed;
  bool leased;
  // text is offered to this appender's append for this event.
  const void* offerOwner;
  const void* offerEvent;
};
extern __thread ThreadTextSlot threadTextSlot SORVANE_FAST_TLS;

// The calling thread's own EventText, for formatting outside an appender's
// lock. A lease holds it for one event; while it is held (a layout that logs
// from inside formatAndAppend, say), a second lease on the same thread gets
// none, as does a thread whose storage has already been torn down at exit.
class ThreadEventText {
 public:
  ThreadEventText() : text(nullptr) {
    ThreadTextSlot& mine = threadTextSlot;
    if (mine.leased) return;
    if (mine.text == nullptr && !makeText()) return;
    mine.leased = true;
    text = mine.text;
  }
  ~ThreadEventText() {
    if (text == nullptr) return;
    ThreadTextSlot& mine = threadTextSlot;
    mine.leased = false;
    mine.offerOwner = nullptr;
    mine.offerEvent = nullptr;
  }

  ThreadEventText(const ThreadEventText&) = delete;
  ThreadEventText& operator=(const ThreadEventText&) = delete;

  // The leased buffer, or null when none was free.
  EventText* get() const { return text; }

  // Marks the leased text as the formatted text of event for owner (an
  // appender), until the lease ends. (While a lease is held no other lease
  // on the thread gets the buffer, so offers never nest.)
  void offer(const void* owner, const void* event) {
    ThreadTextSlot& mine = threadTextSlot;
    mine.offerOwner = owner;
    mine.offerEvent = event;
  }
  // The text offered on the calling thread for exactly this owner and
  // event, or null.
  static const EventText* offered(const void* owner, const void* event) {
    const ThreadTextSlot& mine = threadTextSlot;
    if (mine.offerOwner != owner || mine.offerEvent != event) return nullptr;
    return mine.text;
  }

 private:
  // The thread's first lease: makes its buffer and arranges for its
  // deletion at thread exit; false after that clean-up has run.
  static bool makeText();

  EventText* text;
};

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_CORE_EVENTTEXT_H
