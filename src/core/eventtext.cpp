#include "eventtext.h"

#include <typeinfo>

namespace sorvane {
namespace detail {

EventText::EventText() : storage(initialCapacity), out(this) { restart(); }

EventText::~EventText() = default;

EventText* EventText::of(std::ostream& output) {
  std::streambuf* buffer = output.rdbuf();
  // An exact type test: cheaper than dynamic_cast, and nothing derives from
  // EventText.
  if (buffer != nullptr && typeid(*buffer) == typeid(EventText)) {
    return static_cast<EventText*>(buffer);
  }
  return nullptr;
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
thread_local EventText* threadText = nullptr;
thread_local bool threadTextFreed = false;
thread_local bool threadTextLeased = false;

struct ThreadTextOwner {
  ~ThreadTextOwner() {
    delete threadText;
    threadText = nullptr;
    threadTextFreed = true;
  }
};

}  // namespace

ThreadEventText::ThreadEventText() : text(nullptr) {
  if (threadTextLeased) return;
  if (threadText == nullptr) {
    if (threadTextFreed) return;
    thread_local ThreadTextOwner owner;
    threadText = new EventText;
  }
  threadTextLeased = true;
  text = threadText;
}

ThreadEventText::~ThreadEventText() {
  if (text != nullptr) threadTextLeased = false;
}

}  // namespace detail
}  // namespace sorvane
