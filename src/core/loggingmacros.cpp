#include <sorvane/loggingmacros.h>

#include <streambuf>

namespace sorvane {
namespace detail {

namespace {

// A stream buffer that appends into a std::string the caller can read
// without a copy.
class StringBuffer : public std::streambuf {
 public:
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<std::string::size_type>(n));
    return n;
  }
};

}  // namespace

struct ThreadMessage {
  ThreadMessage() : stream(&buffer), defaultFlags(stream.flags()) {}

  // Ready for a new message: empty text and the stream's formatting state
  // as new, whatever the previous message did to it.
  void reset() {
    buffer.text.clear();
    stream.clear();
    stream.flags(defaultFlags);
    stream.precision(6);
    stream.width(0);
    stream.fill(' ');
  }

  StringBuffer buffer;
  std::ostream stream;
  const std::ios_base::fmtflags defaultFlags;
  bool inUse = false;
};

namespace {

// Each thread's reusable message, reached through a trivially destructible
// pointer: once the thread's own clean-up has freed it (for the main thread,
// before static objects are destroyed at exit), the pointer reads null and
// a late macro falls back to a message of its own instead of touching a
// destroyed object.
thread_local ThreadMessage* threadMessagePtr = nullptr;
thread_local bool threadMessageFreed = false;

struct ThreadMessageOwner {
  ~ThreadMessageOwner() {
    delete threadMessagePtr;
    threadMessagePtr = nullptr;
    threadMessageFreed = true;
  }
};

ThreadMessage* threadMessage() {
  if (threadMessagePtr == nullptr && !threadMessageFreed) {
    thread_local ThreadMessageOwner owner;
    threadMessagePtr = new ThreadMessage;
  }
  return threadMessagePtr;
}

}  // namespace

MessageBuilder::MessageBuilder() : message(threadMessage()), owned(false) {
  if (message == nullptr || message->inUse) {
    message = new ThreadMessage;
    owned = true;
  }
  message->inUse = true;
  message->reset();
}

MessageBuilder::MessageBuilder(TextOnly) : message(threadMessage()), owned(false) {
  if (message == nullptr || message->inUse) {
    message = new ThreadMessage;
    owned = true;
  }
  message->inUse = true;
  // The stream is not used by this message: whoever uses it next resets it.
  message->buffer.text.clear();
}

MessageBuilder::~MessageBuilder() {
  if (owned) {
    delete message;
  } else {
    message->inUse = false;
    // Do not let one huge message pin its memory for the thread's life.
    if (message->buffer.text.capacity() > 4096) std::string().swap(message->buffer.text);
  }
}

std::ostream& MessageBuilder::stream() { return message->stream; }

const std::string& MessageBuilder::str() { return message->buffer.text; }

std::string& MessageBuilder::text() { return message->buffer.text; }

}  // namespace detail
}  // namespace sorvane
