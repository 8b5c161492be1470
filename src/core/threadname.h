// Internal companion of getCurrentThreadName (<sorvane/helpers/threads.h>).
#ifndef SORVANE_SRC_CORE_THREADNAME_H
#define SORVANE_SRC_CORE_THREADNAME_H

#include <cstddef>
#include <string>

#include <sorvane/spi/loggingevent.h>

namespace sorvane {
namespace thread {

// Stores the calling thread's name in target, reusing its storage: what
// getCurrentThreadName returns, without a temporary string.
void assignCurrentThreadName(std::string& target);

// The calling thread's name as getCurrentThreadName gives it, in storage of
// the thread's own that stays valid until the thread ends; its length in
// *length.
const char* currentThreadNameText(std::size_t* length);

}  // namespace thread

namespace spi {

// What a layout writing an event on the thread that made it needs to write
// the thread's name without filling the event's copy: while the event has
// not filled its thread text, that text is, by definition, the calling
// thread's name (getThread fills it from the thread that asks).
class EventThreadAccess {
 public:
  // The event's fixed thread text, or null when it is not filled yet.
  static const std::string* filledThread(const InternalLoggingEvent& event) {
    return event.threadFilled ? &event.thread : nullptr;
  }
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SRC_CORE_THREADNAME_H
