#include "eventtext.h"

#include <typeinfo>

#include "platform/platform.h"

namespace sorvane {
namespace detail {

EventText::EventText() : storage(initialCapacity), out(this) { restart(); }

EventText::~EventText() = default;

EventText* EventText::of(std::ostream& output) {
  std::streambuf* buffer = output.rdbuf();
  // An exact type test: cheaper than dynamic_cast, and nothing derives from
  // EventText.
  if (buffer == nullptr || typeid(*buffer) != typeid(EventText)) return nullptr;
  EventText* const text = static_cast<EventText*>(buffer);
  return &text->out == &output ? text : nullptr;
}

std::streambuf::int_type EventText::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  append(traits_type::to_char_type(c));
  return c;
}

std::streamsize EventText::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  append(s, static_cast<std::size_t>(n));
  return n;
}

void EventText::shrink() { std::vector<char>(initialCapacity).swap(storage); }

void EventText::reserve(std::size_t extra) {
  const std::size_t used = size();
  if (storage.size() - used >= extra) return;
  std::size_t capacity = storage.size() * 2;
  while (capacity - used < extra) capacity *= 2;
  storage.resize(capacity);
  setp(storage.data(), storage.data() + storage.size());
  advance(used);
}

namespace {

// Reached through a trivially destructible pointer: once the thread's
// clean-up has freed the buffer (for the main thread, before static objects
// are destroyed at exit), the pointer reads null and a late event is
// formatted under the appender's lock instead.
struct ThreadText {
  EventText* text;
  bool freed;
  bool leased;
  // text is offered to this appender's append for this event.
  const void* offerOwner;
  const void* offerEvent;
};
thread_local ThreadText threadText SORVANE_FAST_TLS = {nullptr, false, false, nullptr, nullptr};

struct ThreadTextOwner {
  ~ThreadTextOwner() {
    delete threadText.text;
    threadText.text = nullptr;
    threadText.freed = true;
  }
};

}  // namespace

ThreadEventText::ThreadEventText() : text(nullptr) {
  ThreadText& mine = threadText;
  if (mine.leased) return;
  if (mine.text == nullptr) {
    if (mine.freed) return;
    thread_local ThreadTextOwner owner;
    mine.text = new EventText;
  }
  mine.leased = true;
  text = mine.text;
}

ThreadEventText::~ThreadEventText() {
  if (text == nullptr) return;
  ThreadText& mine = threadText;
  mine.leased = false;
  mine.offerOwner = nullptr;
  mine.offerEvent = nullptr;
}

void ThreadEventText::offer(const void* owner, const void* event) {
  ThreadText& mine = threadText;
  mine.offerOwner = owner;
  mine.offerEvent = event;
}

const EventText* ThreadEventText::offered(const void* owner, const void* event) {
  const ThreadText& mine = threadText;
  if (mine.offerOwner != owner || mine.offerEvent != event) return nullptr;
  return mine.text;
}

}  // namespace detail
}  // namespace sorvane
