/*
 * Grows the character buffer that event text is written into and manages one such buffer per
 * thread. Stream output arrives through overflow and xsputn, which both pass it to append, and
 * append calls reserve when space runs out.
 */
#include "eventtext.h"

#include <typeinfo>

#include "platform/platform.h"

namespace sorvane {
namespace detail {

EventText::EventText() : storage(initialCapacity), out(this) { restart(); }

EventText::~EventText() = default;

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
  // Doubling works because storage is never empty: with 500 of 512 used and 600 more wanted, it
  // goes to 1024, then 2048.
  std::size_t capacity = storage.size() * 2;
  while (capacity - used < extra) capacity *= 2;
  storage.resize(capacity);
  setp(storage.data(), storage.data() + storage.size());
  advance(used);
}

__thread ThreadTextSlot threadTextSlot SORVANE_FAST_TLS = {nullptr, false, false, nullptr, nullptr};

namespace {

struct ThreadTextOwner {
  ~ThreadTextOwner() {
    delete threadTextSlot.text;
    threadTextSlot.text = nullptr;
    threadTextSlot.freed = true;
  }
};

}  // namespace

bool ThreadEventText::makeText() {
  ThreadTextSlot& mine = threadTextSlot;
  if (mine.freed) return false;
  // Built on the first pass only; its destructor frees the buffer when the thread ends.
  thread_local ThreadTextOwner owner;
  mine.text = new EventText;
  return true;
}

}  // namespace detail
}  // namespace sorvane
